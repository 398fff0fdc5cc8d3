// The customers view's summary: the total debt, the risk and over-limit filter cards and the sort
// button, and their figures rewritten in place after a change made from a card.

import { td } from '../ledger/dates';
import { getRisk, totalDebt } from '../ledger/risk';
import { fC, S } from '../ledger/state';
import type { Customer, RiskLevel } from '../ledger/types';
import { isOverLimit, type RiskOf, riskCache } from './customerList';
import { maybeId } from './dom';
import { icon } from './icons';
import { money } from './markup';
import { UI } from './viewState';

interface Counts {
  total: number;
  risk: Record<RiskLevel, number>;
  over: number;
}

/**
 * The risk levels of the last full count and the day they were rated on. A rating reads the
 * customer's whole history; after a change made from one card only that customer is rated again.
 */
let rated: { day: string; levels: Map<Customer, RiskLevel | undefined> } | null = null;

function counts(riskOf: RiskOf, day: string): Counts {
  const risk: Record<RiskLevel, number> = { high: 0, mid: 0, low: 0 };
  const levels = new Map<Customer, RiskLevel | undefined>();
  let over = 0;
  for (const c of S.customers) {
    if (isOverLimit(c)) over++;
    const level = riskOf(c)?.level;
    levels.set(c, level);
    if (level) risk[level]++;
  }
  rated = { day, levels };
  return { total: totalDebt(S.customers), risk, over };
}

/** As `counts`, rating afresh only the customer `changedId` and any customer not rated before. */
function recount(changedId: string, day: string, levels: Map<Customer, RiskLevel | undefined>): Counts {
  const risk: Record<RiskLevel, number> = { high: 0, mid: 0, low: 0 };
  const changed = fC(changedId);
  let over = 0;
  for (const c of S.customers) {
    if (isOverLimit(c)) over++;
    let level = levels.get(c);
    if (c === changed || !levels.has(c)) {
      level = getRisk(c, day)?.level;
      levels.set(c, level);
    }
    if (level) risk[level]++;
  }
  return { total: totalDebt(S.customers), risk, over };
}

const RISK_CARDS: readonly [RiskLevel, string, string][] = [
  ['high', 'Yüksək', 'Riskli'],
  ['mid', 'Orta', 'Diqqət'],
  ['low', 'Etibarlı', 'Vaxtında'],
];

export function summaryHtml(riskOf: RiskOf, day: string): string {
  const n = counts(riskOf, day);
  const riskCards = RISK_CARDS.map(
    ([level, label, caption]) =>
      `<button class="fc fc-${level}${UI.fRisk === level ? ' on' : ''}" data-action="risk" data-level="${level}">` +
      `<div class="fc-lbl">${label}</div><div class="fc-n" id="n-${level}">${n.risk[level]}</div>` +
      `<div class="fc-cap">${caption}</div></button>`,
  ).join('');
  return (
    `<div class="tot-row"><div class="tot"><div class="tot-lbl">Cəmi Borc</div>` +
    `<div class="tot-amt" id="tot-amt">${money(n.total)}</div>` +
    `<div class="tot-cnt">${S.customers.length} müştəri</div></div></div>` +
    `<div class="fgrid">${riskCards}` +
    `<button class="fc fc-over${UI.fOver ? ' on' : ''}" data-action="over"><div class="fc-lbl">Limit Aşan</div>` +
    `<div class="fc-n" id="n-over">${n.over}</div><div class="fc-cap" id="cap-over">${n.over > 0 ? 'Diqqət' : 'Yaxşıdır'}</div>` +
    `</button></div>` +
    `<div class="sortrow"><button class="sort-btn" data-action="sort">${icon('sort', 12, 2)}` +
    `${UI.sort === 'asc' ? 'Artan' : 'Azalan'}</button></div>`
  );
}

/**
 * Rewrites the summary's figures in place; nothing while the summary is not shown. `changedId`
 * names the one customer changed since the summary was drawn; without it every customer is rated.
 */
export function updateSummaryStats(changedId?: string): void {
  const amount = maybeId('tot-amt');
  if (!amount) return;
  const day = td();
  const n =
    changedId !== undefined && rated?.day === day
      ? recount(changedId, day, rated.levels)
      : counts(riskCache(day), day);
  amount.textContent = money(n.total);
  for (const level of ['high', 'mid', 'low'] as const) {
    const el = maybeId(`n-${level}`);
    if (el) el.textContent = String(n.risk[level]);
  }
  const over = maybeId('n-over');
  if (over) over.textContent = String(n.over);
  const caption = maybeId('cap-over');
  if (caption) caption.textContent = n.over > 0 ? 'Diqqət' : 'Yaxşıdır';
}
