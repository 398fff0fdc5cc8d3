import { describe, expect, test } from 'vitest';
import type { Statement, StatementRow } from '../ledger/statement';
import { FIRST_PAGE_LINES, LATER_PAGE_LINES, pagesOf, sheetHtml } from './statementSheet';

function rows(n: number, note = ''): StatementRow[] {
  return Array.from({ length: n }, (_, i) => ({
    date: `2026-06-${String((i % 28) + 1).padStart(2, '0')}`,
    type: 'borc',
    kind: 'Borc',
    amount: 1,
    balance: i + 1,
    note,
    voided: false,
  }));
}

describe('pagesOf', () => {
  const cases: [string, StatementRow[], number[]][] = [
    ['no rows: one page for the head and the closing balance', [], [0]],
    ['rows that leave room for the closing balance', rows(FIRST_PAGE_LINES - 2), [FIRST_PAGE_LINES - 2]],
    [
      'a full first page puts the closing balance on a page of its own',
      rows(FIRST_PAGE_LINES),
      [FIRST_PAGE_LINES, 0],
    ],
    [
      'later pages hold more',
      rows(FIRST_PAGE_LINES + LATER_PAGE_LINES),
      [FIRST_PAGE_LINES, LATER_PAGE_LINES, 0],
    ],
    ['a long note takes the lines it wraps into', rows(12, 'ə'.repeat(60)), [7, 5]],
  ];
  test.each(cases)('%s', (_, given, sizes) => {
    const pages = pagesOf(given);
    expect(pages.map((p) => p.length)).toEqual(sizes);
    expect(pages.flat()).toEqual(given);
  });
});

describe('sheetHtml', () => {
  test('every page has its number; every later page names the customer', () => {
    const s: Statement = {
      shop: 'Market',
      name: 'Ayşə <Xala>',
      phone: '0501234567',
      key: 'k',
      day: '2026-07-10',
      rows: rows(60),
      closing: 60,
    };
    const html = sheetHtml(s);
    const pages = html.split('<section class="ps-page">').slice(1);
    expect(pages.map((p) => /<div class="ps-page-no">([^<]*)<\/div>/.exec(p)?.[1])).toEqual([
      'Səhifə 1 / 3',
      'Səhifə 2 / 3',
      'Səhifə 3 / 3',
    ]);
    expect(
      pages.map((p) => p.includes('<div class="ps-run"><b>Ayşə &lt;Xala&gt;</b> · 0501234567 · Çıxarış')),
    ).toEqual([false, true, true]);
    expect(html.match(/<tr class="">/g)).toHaveLength(60);
    expect(html.match(/class="ps-close"/g)).toHaveLength(1);
  });
});
