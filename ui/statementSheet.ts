// The printed statement, laid out in pages of our own: the engines print a table's head again on
// each page but nothing else, and WebKit has no page counters. Every page says its number; every
// page after the first names the customer again.
//
// A row is one printed line, or more for a long note, which wraps. Pages hold fewer lines than
// A4 or Letter paper has room for, so the engine never breaks a page of its own.

import { esc } from '../ledger/format';
import type { Statement, StatementRow } from '../ledger/statement';
import { money } from './markup';

/** Printed lines on the first page, below the statement's head. */
export const FIRST_PAGE_LINES = 22;
/** Printed lines on every later page. */
export const LATER_PAGE_LINES = 28;
/** Characters of a note counted to a printed line; fewer than the column holds. */
const NOTE_LINE_CHARS = 26;
/** The closing balance below the last row. */
const CLOSING_LINES = 2;

function linesOf(r: StatementRow): number {
  return Math.max(1, Math.ceil(Array.from(r.note).length / NOTE_LINE_CHARS));
}

/** The rows of each page, in order; the last page keeps room for the closing balance. */
export function pagesOf(rows: readonly StatementRow[]): StatementRow[][] {
  const pages: StatementRow[][] = [[]];
  let room = FIRST_PAGE_LINES;
  for (const r of rows) {
    const lines = linesOf(r);
    const page = pages.at(-1) as StatementRow[];
    // A row longer than a whole page still gets a page of its own rather than none.
    if (lines > room && page.length > 0) {
      pages.push([r]);
      room = LATER_PAGE_LINES - lines;
    } else {
      page.push(r);
      room -= lines;
    }
  }
  if (room < CLOSING_LINES) pages.push([]);
  return pages;
}

function rowHtml(r: StatementRow): string {
  // The tag sits in a box of its own, so the line through a voided row does not cross it.
  const tag = r.voided ? ' <span class="ps-tag">silinib</span>' : '';
  return (
    `<tr class="${r.voided ? 'ps-void' : ''}"><td class="ps-date">${esc(r.date)}</td>` +
    `<td>${r.kind}${tag}</td>` +
    `<td class="ps-n">${r.type === 'borc' ? '+' : '-'}${money(r.amount)}</td>` +
    `<td class="ps-n">${r.balance === null ? '' : money(r.balance)}</td>` +
    `<td class="ps-note">${esc(r.note)}</td></tr>`
  );
}

function tableHtml(rows: readonly StatementRow[], empty: boolean): string {
  const body = empty ? '<tr><td colspan="5">Hələ əməliyyat yoxdur</td></tr>' : rows.map(rowHtml).join('');
  return (
    '<table class="ps-table"><thead><tr><th>Tarix</th><th>Növ</th><th class="ps-n">Məbləğ</th>' +
    `<th class="ps-n">Qalıq</th><th>Qeyd</th></tr></thead><tbody>${body}</tbody></table>`
  );
}

function whoHtml(s: Statement): string {
  return `<b>${esc(s.name)}</b>${s.phone ? ` · ${esc(s.phone)}` : ''}`;
}

/** The printed statement: one section per page. */
export function sheetHtml(s: Statement): string {
  const pages = pagesOf(s.rows);
  return pages
    .map((rows, i) => {
      const number = `<div class="ps-page-no">Səhifə ${i + 1} / ${pages.length}</div>`;
      const head =
        i === 0
          ? `<div class="ps-shop">${esc(s.shop)}</div><h1 class="ps-title">Çıxarış</h1>` +
            `<div class="ps-who">${whoHtml(s)}</div><div class="ps-day">Tarix: ${esc(s.day)}</div>`
          : `<div class="ps-run">${whoHtml(s)} · Çıxarış · ${esc(s.day)}</div>`;
      const table = rows.length > 0 || i === 0 ? tableHtml(rows, s.rows.length === 0) : '';
      const closing =
        i === pages.length - 1 ? `<div class="ps-close">Yekun qalıq: <b>${money(s.closing)}</b></div>` : '';
      return `<section class="ps-page">${number}${head}${table}${closing}</section>`;
    })
    .join('');
}
