// Markup every view shares: the page header, amounts, the risk tag and one entry of a history.

import { esc, fmt } from '../ledger/format';
import type { Risk, Transaction } from '../ledger/types';
import { icon } from './icons';

/** An amount as the page writes it: "1.234,50 ₼". */
export function money(n: number): string {
  return `${fmt(n)} ₼`;
}

/** A view's header: the small eyebrow line above the title. */
export function pageHeader(eyebrow: string, title: string): string {
  return `<header class="ph"><div class="ph-eye">${esc(eyebrow)}</div><h1 class="ph-title" tabindex="-1">${esc(title)}</h1></header>`;
}

export function riskTagHtml(r: Risk | undefined): string {
  if (!r) return '';
  return `<span class="rtag ${r.level}">${icon(r.level === 'high' ? 'alert' : 'info', 9, 2.5)}${esc(r.label)}</span>`;
}

/**
 * One entry of a customer's history: kind, day and note, the signed amount and, unless voided,
 * its void button. A voided entry carries the "silinib" tag instead.
 */
export function txItemHtml(customerId: string | number, t: Transaction): string {
  const debt = t.type === 'borc';
  const del = t.voided
    ? ''
    : `<button class="tx-del" data-action="void" data-cid="${esc(customerId)}" data-tid="${esc(t.id)}" aria-label="Sil">` +
      `${icon('trash', 11, 2)}</button>`;
  return (
    `<div class="tx ${debt ? 'borc' : 'odenis'}${t.voided ? ' void' : ''}"><div class="tx-l">` +
    `<div class="tx-type">${icon(debt ? 'plus' : 'check', 11, 2)}<span class="tx-tl">${debt ? 'Borc' : 'Ödəniş'}</span>` +
    `${t.voided ? '<span class="tx-tag">silinib</span>' : ''}</div>` +
    `<div class="tx-day">${esc(t.date)}${t.note ? ` · ${esc(t.note)}` : ''}</div></div>` +
    `<div class="tx-r"><span class="tx-amt">${debt ? '+' : '-'}${money(t.amount)}</span>${del}</div></div>`
  );
}
