import { afterEach, describe, expect, it, vi } from 'vitest';
import { debtListText } from './debtList';
import { loadSampleShop } from './demo';
import { recalcDebt } from './risk';
import { S } from './state';
import { customerWith } from './testing';
import type { Customer, Transaction } from './types';

const MOMENT = new Date(2026, 6, 15, 9, 3, 7);

const SAMPLE_TEXT = `TARVELA — BORC SİYAHISI
Tarix: 15.07.2026, 09:03:07
Mağaza: Demo Mağaza
========================================

Əli Hüseynov  |  Tel: 0501234567
   Borc: 145,00 ₼   Limit: 200,00 ₼  [7 gündür ödəniş etməyib]
   2026-07-10  +25,00 ₼  Borc (Su)
   2026-07-08  -50,00 ₼  Ödəniş (Nağd)
   2026-06-28  +50,00 ₼  Borc
   2026-06-20  +120,00 ₼  Borc (Ərzaq)

Nərmin Qasımova  |  Tel: 0557654321
   Borc: 115,00 ₼   Limit: 150,00 ₼  [20 gündür ödəniş etməyib]
   2026-06-25  -45,00 ₼  Ödəniş (Qismən)
   2026-06-10  +60,00 ₼  Borc (Məişət)
   2026-05-20  -20,00 ₼  Ödəniş
   2026-05-15  +120,00 ₼  Borc (Aylıq alış-veriş)

Rəşad Məmmədov  |  Tel: 0709998877
   Borc: 260,00 ₼   Limit: 250,00 ₼  [Yüksək riskli müştəri]
   2026-06-10  -40,00 ₼  Ödəniş (Qismən ödəniş)
   2026-06-05  +300,00 ₼  Borc (Tikinti materialı)

Günel Əliyeva  |  Tel: 0512223344
   Borc: 0,00 ₼   Limit: 100,00 ₼
   2026-07-09  -40,00 ₼  Ödəniş
   2026-07-05  +40,00 ₼  Borc (Çay, şəkər)
   2026-06-15  -80,00 ₼  Ödəniş (Tam ödəniş)
   2026-06-01  +80,00 ₼  Borc

Vaqif Əsgərov  |  Tel: 0771112233
   Borc: 210,00 ₼   Limit: 200,00 ₼  [14 gündür ödəniş etməyib]
   2026-07-06  +60,00 ₼  Borc
   2026-07-03  -30,00 ₼  Ödəniş (İlk ödəniş)
   2026-07-01  +180,00 ₼  Borc (Yay məhsulları)

========================================
CƏMİ BORC: 730,00 ₼
Müştəri sayı: 5`;

function resetLedger(): void {
  S.shopName = 'Tarvela';
  S.customers = [];
  S.deleted = [];
}

afterEach(() => {
  // The demo loader leaves a debt-list write pending; let it run so the next test starts clear.
  if (vi.isFakeTimers()) vi.runOnlyPendingTimers();
  vi.useRealTimers();
  resetLedger();
});

describe('debtListText', () => {
  it('writes the sample shop line for line', () => {
    vi.useFakeTimers();
    loadSampleShop();
    S.deleted = [customerWith(100, [['borc', 10, '2026-07-01']])];
    expect(debtListText(S, MOMENT)).toBe(SAMPLE_TEXT);
  });

  it('says so when there are no customers', () => {
    S.shopName = 'Mağaza';
    expect(debtListText(S, new Date(2026, 0, 2, 23, 59, 59))).toBe(
      [
        'TARVELA — BORC SİYAHISI',
        'Tarix: 02.01.2026, 23:59:59',
        'Mağaza: Mağaza',
        '='.repeat(40),
        '',
        'Heç bir müştəri yoxdur.',
        '='.repeat(40),
        'CƏMİ BORC: 0,00 ₼',
        'Müştəri sayı: 0',
      ].join('\n'),
    );
  });

  it('writes a dash for a missing phone and only two lines for a customer without entries', () => {
    const c = customerWith(50, [], 1);
    c.name = 'Ayan <b>"&"</b>';
    c.phone = '';
    S.customers = [c];
    const lines = debtListText(S, MOMENT).split('\n');
    expect(lines.slice(5, 8)).toEqual(['Ayan <b>"&"</b>  |  Tel: —', '   Borc: 0,00 ₼   Limit: 50,00 ₼', '']);
  });

  it('lists the last five entries newest first and leaves voided ones out without replacing them', () => {
    S.customers = [
      customerWith(1000, [
        ['borc', 1, '2026-07-01'],
        ['borc', 2, '2026-07-02'],
        ['odenis', 1.5, '2026-07-03'],
        ['borc', 4, '2026-07-04', true],
        ['borc', 5, '2026-07-05'],
        ['borc', 6, '2026-07-06'],
        ['borc', 7, '2026-07-07', true],
      ]),
    ];
    const entryLines = debtListText(S, MOMENT)
      .split('\n')
      .filter((l) => /^ {3}\d{4}-/.test(l));
    expect(entryLines).toEqual([
      '   2026-07-06  +6,00 ₼  Borc',
      '   2026-07-05  +5,00 ₼  Borc',
      '   2026-07-03  -1,50 ₼  Ödəniş',
    ]);
  });
});

describe('debtListText kept between builds', () => {
  const copy = (c: Customer): Customer => ({ ...c, transactions: c.transactions.map((t) => ({ ...t })) });
  /** The same ledger in fresh records, so nothing of an earlier build can be reused for it. */
  const fresh = (): typeof S => ({ ...S, customers: S.customers.map(copy) });
  const first = () => S.customers[0] as Customer;

  it.each<[string, () => void, Date?]>([
    [
      'an entry added',
      () => {
        first().transactions.push({ id: 'n', type: 'borc', amount: 3, date: '2026-07-15', note: 'Yeni' });
        recalcDebt(first());
      },
    ],
    [
      'two old entries voided that cancel out in the debt (same count, same debt)',
      () => {
        const txs = first().transactions;
        (txs[0] as Transaction).voided = true;
        (txs[1] as Transaction).voided = true;
        recalcDebt(first());
      },
    ],
    [
      'a name, a phone and a limit edited',
      () => {
        first().name = 'Başqa Ad';
        first().phone = '0559990000';
        first().limit = 1;
      },
    ],
    [
      'the entries replaced by a fresh load of the same count',
      () => {
        first().transactions = first().transactions.map((t) => ({ ...t, note: 'yüklənib' }));
        recalcDebt(first());
      },
    ],
    [
      'a customer removed and the order changed',
      () => {
        S.customers = [...S.customers.slice(2), S.customers[0] as Customer];
      },
    ],
    ['nothing changed, but the day did (ratings count days)', () => {}, new Date(2026, 7, 20, 9, 0, 0)],
  ])('after %s the text equals one built afresh', (_what, change, when = MOMENT) => {
    S.customers = [
      customerWith(
        100,
        [
          ['borc', 10, '2026-05-01'],
          ['odenis', 10, '2026-05-02'],
          ['borc', 40, '2026-05-03'],
        ],
        1,
      ),
      customerWith(200, [['borc', 250, '2026-06-01']], 2),
      customerWith(
        50,
        [
          ['borc', 20, '2026-07-10'],
          ['odenis', 5, '2026-07-11'],
        ],
        3,
      ),
    ];
    debtListText(S, MOMENT);
    change();
    expect(debtListText(S, when)).toBe(debtListText(fresh(), when));
  });
});
