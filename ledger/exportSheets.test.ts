import { describe, expect, test } from 'vitest';
import { loadSampleShop } from './demo';
import { customersSheet, entriesSheet, type SheetCell, statementSheet } from './exportSheets';
import { S } from './state';
import { statementOf } from './statement';
import type { Customer } from './types';

function tricky(): Customer {
  return {
    id: 'tmp_1',
    clientId: '=2+2',
    name: '=HYPERLINK("x") Ayşə',
    phone: '0501234567',
    limit: 1500,
    debt: 1234.5,
    deletedAt: '2026-07-09',
    transactions: [
      { id: 11, type: 'borc', amount: 1300, date: '2026-07-01', note: '-5' },
      { id: 12, type: 'odenis', amount: 65.5, date: '2026-07-02' },
      { id: 13, type: 'borc', amount: 99, date: '2026-07-03', note: '@x', voided: true },
    ],
  };
}

const t = (value: string): SheetCell => ({ kind: 'text', value });
const n = (value: number): SheetCell => ({ kind: 'amount', value });
const d = (value: string): SheetCell => ({ kind: 'day', value });

describe('the spreadsheet export: every cell typed, typed text kept as it was', () => {
  test('customers: text ids and phones, amounts, the removal day, the entry count', () => {
    loadSampleShop();
    S.deleted = [tricky()];
    const sheet = customersSheet(S);
    expect(sheet.rows).toHaveLength(1 + S.customers.length + 1);
    expect(sheet.rows[1]).toEqual([
      t('d1'),
      null,
      t('Əli Hüseynov'),
      t('0501234567'),
      n(200),
      n(145),
      t('aktiv'),
      null,
      { kind: 'count', value: 4 },
    ]);
    expect(sheet.rows.at(-1)).toEqual([
      t('tmp_1'),
      t('=2+2'),
      t('=HYPERLINK("x") Ayşə'),
      t('0501234567'),
      n(1500),
      n(1234.5),
      t('silinib'),
      d('2026-07-09'),
      { kind: 'count', value: 3 },
    ]);
  });

  test('entries: days, amounts, notes as typed', () => {
    loadSampleShop();
    S.deleted = [tricky()];
    const rows = entriesSheet(S).rows;
    expect(rows.slice(-3)).toEqual([
      [
        t('11'),
        null,
        t('tmp_1'),
        t('=HYPERLINK("x") Ayşə'),
        d('2026-07-01'),
        t('Borc'),
        n(1300),
        t('-5'),
        t('xeyr'),
      ],
      [
        t('12'),
        null,
        t('tmp_1'),
        t('=HYPERLINK("x") Ayşə'),
        d('2026-07-02'),
        t('Ödəniş'),
        n(65.5),
        null,
        t('xeyr'),
      ],
      [
        t('13'),
        null,
        t('tmp_1'),
        t('=HYPERLINK("x") Ayşə'),
        d('2026-07-03'),
        t('Borc'),
        n(99),
        t('@x'),
        t('bəli'),
      ],
    ]);
  });

  test('statement: the head, one row per entry, a voided row without balance, the closing balance', () => {
    const sheet = statementSheet(statementOf(tricky(), 'Market', '2026-07-10'));
    expect(sheet.rows).toEqual([
      [t('Mağaza'), t('Market')],
      [t('Müştəri'), t('=HYPERLINK("x") Ayşə')],
      [t('Telefon'), t('0501234567')],
      [t('Tarix'), d('2026-07-10')],
      [],
      [t('Tarix'), t('Növ'), t('Məbləğ'), t('Qalıq'), t('Qeyd'), t('Silinib')],
      [d('2026-07-01'), t('Borc'), n(1300), n(1300), t('-5'), t('xeyr')],
      [d('2026-07-02'), t('Ödəniş'), n(65.5), n(1234.5), null, t('xeyr')],
      [d('2026-07-03'), t('Borc'), n(99), null, t('@x'), t('bəli')],
      [],
      [t('Yekun qalıq'), null, null, n(1234.5)],
    ]);
    expect(sheet.heads).toEqual([5]);
  });
});
