import { describe, expect, test } from 'vitest';
import { CSV_BOM } from './csv';
import { loadSampleShop } from './demo';
import { customersCsv, entriesCsv, statementCsv, statementFileName } from './exportCsv';
import { S } from './state';
import { statementOf } from './statement';
import type { Customer } from './types';

/** Reads a file back as RFC 4180 with ";": rows of fields. */
function parse(text: string): string[][] {
  expect(text.startsWith(CSV_BOM)).toBe(true);
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let quoted = false;
  const body = text.slice(1);
  for (let i = 0; i < body.length; i++) {
    const ch = body[i];
    if (quoted) {
      if (ch === '"' && body[i + 1] === '"') {
        field += '"';
        i++;
      } else if (ch === '"') quoted = false;
      else field += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ';') {
      row.push(field);
      field = '';
    } else if (ch === '\r' && body[i + 1] === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
      i++;
    } else field += ch;
  }
  expect(field).toBe('');
  return rows;
}

function tricky(): Customer {
  return {
    id: 'tmp_1720000000000',
    clientId: '6f1c0b1e-0000-4000-8000-000000000001',
    name: 'Ayşə "Xala"; Market',
    phone: '+994 50 123 45 67',
    limit: 1500,
    debt: 1234.5,
    transactions: [
      { id: 11, clientId: 'c-11', type: 'borc', amount: 1300, date: '2026-07-01', note: 'iki\nsətir' },
      { id: 12, clientId: '=2+2', type: 'odenis', amount: 65.5, date: '2026-07-02', note: '=1+1' },
      { id: 13, type: 'borc', amount: 99, date: '2026-07-03', note: '@x', voided: true },
    ],
  };
}

describe('statementCsv', () => {
  test('head lines, one row per entry with the balance after it, the closing balance', () => {
    const rows = parse(statementCsv(statementOf(tricky(), 'Əli; Market', '2026-07-10')));
    expect(rows).toEqual([
      ['Mağaza', 'Əli; Market'],
      ['Müştəri', 'Ayşə "Xala"; Market'],
      ['Telefon', "'+994 50 123 45 67"],
      ['Tarix', '2026-07-10'],
      [''],
      ['Tarix', 'Növ', 'Məbləğ', 'Qalıq', 'Qeyd', 'Silinib'],
      ['2026-07-01', 'Borc', '1300,00', '1300,00', 'iki\nsətir', 'xeyr'],
      ['2026-07-02', 'Ödəniş', '65,50', '1234,50', "'=1+1", 'xeyr'],
      // A voided entry changed no balance: blank, as on the printed statement.
      ['2026-07-03', 'Borc', '99,00', '', "'@x", 'bəli'],
      [''],
      ['Yekun qalıq', '', '', '1234,50'],
    ]);
  });
});

describe('the ledger export', () => {
  test('customers: active then removed, with ids, client ids, amounts and the removal day', () => {
    loadSampleShop();
    const removed = { ...tricky(), deletedAt: '2026-07-09' };
    S.deleted = [removed, { ...tricky(), id: 'x', clientId: '@SUM(A1)', deletedAt: '2026-07-09' }];
    const rows = parse(customersCsv(S));
    expect(rows[0]).toEqual([
      'ID',
      'Client ID',
      'Ad Soyad',
      'Telefon',
      'Limit',
      'Borc',
      'Vəziyyət',
      'Silinmə tarixi',
      'Əməliyyat sayı',
    ]);
    expect(rows).toHaveLength(1 + S.customers.length + 2);
    expect(rows[1]).toEqual(['d1', '', 'Əli Hüseynov', '0501234567', '200,00', '145,00', 'aktiv', '', '4']);
    expect(rows.at(-1)?.slice(0, 2)).toEqual(['x', "'@SUM(A1)"]);
    expect(rows.at(-2)).toEqual([
      'tmp_1720000000000',
      '6f1c0b1e-0000-4000-8000-000000000001',
      'Ayşə "Xala"; Market',
      "'+994 50 123 45 67",
      '1500,00',
      '1234,50',
      'silinib',
      '2026-07-09',
      '3',
    ]);
  });

  test('entries: every entry of every customer, voided ones marked', () => {
    loadSampleShop();
    S.deleted = [{ ...tricky(), deletedAt: '2026-07-09' }];
    const rows = parse(entriesCsv(S));
    const all = [...S.customers, ...S.deleted].reduce((n, c) => n + c.transactions.length, 0);
    expect(rows).toHaveLength(1 + all);
    expect(rows.find((r) => r[0] === 't9')).toEqual([
      't9',
      '',
      'd3',
      'Rəşad Məmmədov',
      '2026-05-20',
      'Borc',
      '150,00',
      'Sement',
      'bəli',
    ]);
    expect(rows.slice(-3).map((r) => [r[0], r[1], r[2], r[7], r[8]])).toEqual([
      ['11', 'c-11', 'tmp_1720000000000', 'iki\nsətir', 'xeyr'],
      ['12', "'=2+2", 'tmp_1720000000000', "'=1+1", 'xeyr'],
      ['13', '', 'tmp_1720000000000', "'@x", 'bəli'],
    ]);
  });
});

describe('statementFileName', () => {
  const day = '2026-07-10';
  function named(c: Pick<Customer, 'id' | 'clientId' | 'name'>): Customer {
    const { clientId: _, ...rest } = tricky();
    return { ...rest, ...c };
  }
  const cases: [string, Pick<Customer, 'id' | 'clientId' | 'name'>, string][] = [
    [
      'a client id gives its first eight digits',
      { id: 4, clientId: '6f1c0b1e-0000-4000-8000-000000000001', name: 'Əli Hüseynov' },
      'cixaris-Əli Hüseynov-6f1c0b1e-2026-07-10',
    ],
    [
      'a customer from before client ids gives its id',
      { id: 'd1', name: 'Əli Hüseynov' },
      'cixaris-Əli Hüseynov-d1-2026-07-10',
    ],
    [
      'a long name is cut to forty letters',
      { id: 9, name: 'Ə'.repeat(60) },
      `cixaris-${'Ə'.repeat(40)}-9-2026-07-10`,
    ],
  ];
  test.each(cases)('%s', (_, c, expected) => {
    expect(statementFileName(statementOf(named(c), 'Market', day))).toBe(expected);
  });

  test('customers whose names reduce alike, or are alike, get different names', () => {
    const names = [
      { id: 1, clientId: 'aaaaaaaa-1', name: 'Əli/Hüseynov' },
      { id: 2, clientId: 'bbbbbbbb-2', name: 'Əli Hüseynov' },
      { id: 3, clientId: 'cccccccc-3', name: 'Əli Hüseynov' },
      { id: 4, name: `${'x'.repeat(60)}1` },
      { id: 5, name: `${'x'.repeat(60)}2` },
    ].map((c) => statementFileName(statementOf(named(c), 'Market', day)));
    // As the host makes them safe: every run of other characters one "-", at most 100 bytes.
    const reduced = names.map((n) =>
      Buffer.from(n.replace(/[^\p{L}\p{N}_]+/gu, '-'))
        .subarray(0, 100)
        .toString(),
    );
    expect(new Set(reduced).size).toBe(names.length);
  });
});
