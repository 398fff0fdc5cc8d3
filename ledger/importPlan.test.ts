import { describe, expect, test } from 'vitest';
import { applyChange } from './change';
import { loadSampleShop } from './demo';
import { customersCsv, entriesCsv } from './exportCsv';
import { importChanges } from './importChanges';
import { IMPORT_ERROR, type ImportPlan, LINE_PROBLEM, planImport, SKIP_REASON } from './importPlan';
import { type ImportTable, parseCsv, readFigure } from './importRead';
import { recalcDebt, summarize } from './risk';
import { S } from './state';
import { mStats } from './stats';
import type { LedgerState } from './types';

function empty(): LedgerState {
  return { shopName: 'Boş', customers: [], deleted: [] };
}

function plan(files: Record<string, string>, state: LedgerState = empty()): ImportPlan {
  const r = planImport(
    Object.entries(files).map(([name, text]) => parseCsv(text, name)),
    state,
  );
  if (!r.ok) throw new Error(r.error);
  return r.plan;
}

/** Runs the plan as the import does, through the changes alone. */
function run(p: ImportPlan, state: LedgerState, today = '2026-07-10'): void {
  let n = 0;
  for (const g of p.groups)
    for (const change of importChanges(g, state, { newId: () => `tmp_${++n}`, stamp: () => n, today }))
      applyChange(state, change);
}

function people(state: LedgerState): string[] {
  return [...state.customers, ...state.deleted].map(
    (c) => `${c.name}|${c.phone}|${c.limit}|${c.debt}|${c.deletedAt ?? ''}|${c.transactions.length}`,
  );
}

describe('reading figures', () => {
  test.each([
    ['12,50', 12.5],
    ['12.50', 12.5],
    ['1 234,50', 1234.5],
    ['1.234,50', 1234.5],
    ['1,234.50', 1234.5],
    ['1.234.567', 1234567],
    ['-5,25', -5.25],
    ['40 ₼', 40],
    ['', 0],
    [7.005, 7.01],
  ])('%s reads as %s', (text, value) => {
    const r = readFigure(text);
    expect(r.ok && r.value).toBe(value);
  });

  test.each(['12,5,0', '1.23,4', 'on iki', '12a', '1e5', '999999999999999'])('%s is refused', (text) => {
    expect(readFigure(text).ok).toBe(false);
  });
});

// A shopkeeper's list: each row of the table is a file, what the preview says, and what is added.
const BOM = '\uFEFF';
const LIST_CASES: [
  label: string,
  text: string,
  want: { customers: number; entries: number; unreadable: string[]; skipped?: string[] },
][] = [
  [
    'semicolons, a byte-order mark, decimal commas',
    `${BOM}Ad Soyad;Telefon;Limit;Borc\r\nƏli Hüseynov;0501234567;100,50;25,75\r\nNigar Məmmədova;0552223344;200;\r\n`,
    { customers: 2, entries: 1, unreadable: [] },
  ],
  [
    'commas, no mark, decimal points in quotes',
    'Ad,Telefon,Limit,Borc\n"Əli, kiçik",0501234567,"100.5",10.25\nVüsal,0707654321,50,0\n',
    { customers: 2, entries: 1, unreadable: [] },
  ],
  [
    'no head row, three columns',
    'Əli;0501234567;100\nNigar;0552223344;80\n',
    { customers: 2, entries: 0, unreadable: [] },
  ],
  [
    'broken lines: each with its reason, the rest come',
    [
      'Ad Soyad;Telefon;Limit;Borc',
      ';0501234567;100;',
      'Əli;;100;',
      'Nigar;0552223344;yüz;',
      'Vüsal;0707654321;0;',
      'Kamran;0701112233;-50;',
      'Leyla;0502223344;100;-5',
      'Orxan;0503334455;100;1.2,3',
      'Aysel;0504445566;1000000000000000;',
      `${'Ə'.repeat(201)};0505556677;100;`,
      '=HYPERLINK("x");0506667788;100;',
      '@SUM(A1);0506667789;100;',
      "'=2+2 Rəşad;+994501234567;100;5",
    ].join('\n'),
    {
      customers: 1,
      entries: 1,
      unreadable: [
        `2:${LINE_PROBLEM.noName}`,
        `3:${LINE_PROBLEM.noPhone}`,
        `4:${LINE_PROBLEM.limit}`,
        `5:${LINE_PROBLEM.limitNotPositive}`,
        `6:${LINE_PROBLEM.limitNotPositive}`,
        `7:${LINE_PROBLEM.debtNegative}`,
        `8:${LINE_PROBLEM.debt}`,
        `9:${LINE_PROBLEM.tooLarge}`,
        '10:mətn çox uzundur',
        '11:düstur kimi başlayır',
        '12:düstur kimi başlayır',
      ],
    },
  ],
  [
    'the same person twice in the file',
    'Ad;Telefon;Limit\nƏli Hüseynov;050 123 45 67;100\nəli  hüseynov;0501234567;200\n',
    { customers: 1, entries: 0, unreadable: [`3:${LINE_PROBLEM.twice}`] },
  ],
  [
    'a customer the ledger has by name and phone',
    'Ad;Telefon;Limit\nDemo Adam;0500000000;100\nYeni Adam;0501111111;100\n',
    { customers: 1, entries: 0, unreadable: [], skipped: [`2:${SKIP_REASON.samePerson}`] },
  ],
];

describe('a customer list', () => {
  test.each(LIST_CASES)('%s', (_label, text, want) => {
    const state = empty();
    state.customers.push({
      id: 1,
      name: 'Demo Adam',
      phone: '0500000000',
      limit: 5,
      debt: 0,
      transactions: [],
    });
    const p = plan({ 'list.csv': text }, state);
    expect(p.unreadable.map((n) => `${n.line}:${n.reason}`)).toEqual(want.unreadable);
    expect(p.skipped.map((n) => `${n.line}:${n.reason}`)).toEqual(want.skipped ?? []);
    expect([p.customers, p.entries]).toEqual([want.customers, want.entries]);
    run(p, state);
    expect(state.customers.length).toBe(1 + want.customers);
    // The same file again adds nothing: every row is the ledger's own by now.
    const again = plan({ 'list.csv': text }, state);
    expect([again.customers, again.entries, again.groups.length]).toEqual([0, 0, 0]);
  });

  test('an opening debt is one debt entry of the day of the import; the guarded name loses its apostrophe', () => {
    const state = empty();
    run(
      plan({ 'l.csv': "Ad;Telefon;Limit;Borc\n'=2+2 Rəşad;+994501234567;100;12,5\n" }),
      state,
      '2026-07-11',
    );
    const [c] = state.customers;
    expect(c?.name).toBe('=2+2 Rəşad');
    expect(c?.phone).toBe('+994501234567');
    expect(c?.debt).toBe(12.5);
    expect(c?.transactions.map((t) => [t.type, t.amount, t.date])).toEqual([['borc', 12.5, '2026-07-11']]);
  });

  test.each([
    ['', IMPORT_ERROR.empty],
    [`${BOM}\r\n\r\n`, IMPORT_ERROR.empty],
    ['Məhsul;Qiymət\nÇörək;1', IMPORT_ERROR.columns],
    ['Ad;Soyad;Yaş;Şəhər;Qeyd\nƏli;H;30;Bakı;x', IMPORT_ERROR.columns],
  ])('a file that is no list: %j', (text, error) => {
    expect(planImport([parseCsv(text, 'x.csv')], empty())).toEqual({ ok: false, error });
  });
});

describe("the book's own export", () => {
  function exported(): Record<string, string> {
    loadSampleShop();
    // A removed customer, a voided entry and a name a spreadsheet would run come along too.
    const [first, second] = S.customers;
    if (!first || !second) throw new Error('the sample shop has customers');
    first.name = '=2+2 Əli';
    const t = second.transactions[0];
    if (t) t.voided = true;
    recalcDebt(second);
    S.customers.splice(1, 1);
    S.deleted.push({ ...second, deletedAt: '2026-07-01' });
    let n = 0;
    for (const c of [...S.customers, ...S.deleted]) {
      c.clientId = `cid-${++n}`;
      for (const tx of c.transactions) tx.clientId = `tid-${++n}`;
    }
    return { 'musteriler.csv': customersCsv(S), 'emeliyyatlar.csv': entriesCsv(S) };
  }

  test('export, import into an empty ledger: the same customers, entries, debts and report', () => {
    const files = exported();
    const state = empty();
    const p = plan(files);
    expect(p.unreadable).toEqual([]);
    run(p, state);
    expect(people(state)).toEqual(people(S));
    const entries = (l: LedgerState) =>
      [...l.customers, ...l.deleted].flatMap((c) =>
        c.transactions.map(
          (t) => `${t.clientId}|${t.type}|${t.amount}|${t.date}|${t.note ?? ''}|${!!t.voided}`,
        ),
      );
    expect(entries(state)).toEqual(entries(S));
    expect([...mStats(state.customers)]).toEqual([...mStats(S.customers)]);
    expect(summarize(state, '2026-07-10')).toEqual(summarize(S, '2026-07-10'));
    // Into the same ledger again: nothing.
    const again = plan(files, state);
    expect([again.customers, again.entries]).toEqual([0, 0]);
    expect(again.skipped.length).toBe(state.customers.length + state.deleted.length);
  });

  test('cut short after some customers: run again, only what is missing comes, nothing twice', () => {
    const files = exported();
    const state = empty();
    const first = plan(files);
    // Two customers went in, the second without its last entry.
    const partial = { ...first, groups: first.groups.slice(0, 2) };
    const last = partial.groups[1];
    if (last) partial.groups[1] = { ...last, entries: last.entries.slice(0, -1) };
    run(partial, state);
    const rest = plan(files, state);
    expect(rest.customers).toBe(first.customers - 2);
    expect(rest.entries).toBe(
      first.entries - (first.groups[0]?.entries.length ?? 0) - (last?.entries.length ?? 1) + 1,
    );
    run(rest, state);
    expect(people(state)).toEqual(people(S));
  });

  test.each([
    [{ 'e.csv': 'entries' }, IMPORT_ERROR.entriesAlone],
    [{ 'm.csv': 'customers' }, IMPORT_ERROR.entriesMissing],
  ])('a file that needs its pair: %j', (which, error) => {
    const files = exported();
    const tables: ImportTable[] = Object.values(which).map((kind) =>
      parseCsv(
        kind === 'entries' ? (files['emeliyyatlar.csv'] ?? '') : (files['musteriler.csv'] ?? ''),
        kind,
      ),
    );
    expect(planImport(tables, empty())).toEqual({ ok: false, error });
  });

  test('broken entry lines are told and left out; their customers come', () => {
    const files = exported();
    const lines = (files['emeliyyatlar.csv'] ?? '').split('\r\n');
    const cells = (lines[1] ?? '').split(';');
    const broken = [
      [...cells.slice(0, 6), '0,00', ...cells.slice(7)],
      [...cells.slice(0, 4), '2026-02-30', ...cells.slice(5)],
      [...cells.slice(0, 5), 'Hədiyyə', ...cells.slice(6)],
      [cells[0], 'x-1', '999999', ...cells.slice(3)],
    ].map((c) => c.join(';'));
    const text = [lines[0], ...broken, ...lines.slice(1)].join('\r\n');
    const p = plan({ ...files, 'emeliyyatlar.csv': text });
    expect(p.unreadable.map((n) => `${n.line}:${n.reason}`)).toEqual([
      `2:${LINE_PROBLEM.amountNotPositive}`,
      `3:${LINE_PROBLEM.day}`,
      `4:${LINE_PROBLEM.kind}`,
      `5:${LINE_PROBLEM.noCustomer}`,
    ]);
    const state = empty();
    run(p, state);
    expect(people(state)).toEqual(people(S));
  });
});
