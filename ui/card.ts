// A customer card of the customers view: its markup, closed or open, and its updates in place
// after the customer changed, which never redraw the list around it.

import { td } from '../ledger/dates';
import { esc, ini } from '../ledger/format';
import { canRemind } from '../ledger/reminder';
import { fC } from '../ledger/state';
import type { Customer } from '../ledger/types';
import { isOverLimit, type RiskOf, riskCache, usageShare } from './customerList';
import { maybeId } from './dom';
import { buildFormHtml } from './entryForm';
import { keepFocus } from './focus';
import { icon } from './icons';
import { money, riskTagHtml, txItemHtml } from './markup';
import { UI } from './viewState';

/** The recent preview of a card: the last three entries, newest first, and the link to all. */
export function recentHtml(c: Customer): string {
  const txs = c.transactions;
  if (txs.length === 0) {
    return '<div class="rc-head nopad">Son əməliyyatlar</div><div class="rc-none">Hələ əməliyyat yoxdur</div>';
  }
  let html = '<div class="rc-head">Son əməliyyatlar</div>';
  for (let i = txs.length - 1; i >= Math.max(0, txs.length - 3); i--) {
    const t = txs[i];
    if (t) html += txItemHtml(c.id, t);
  }
  if (txs.length > 3)
    html += `<button class="rc-all" type="button" data-action="all">Bütün ${txs.length} əməliyyata bax →</button>`;
  return html;
}

/**
 * An open card's panel: quick actions, the slot of the entry form, the recent preview, the detail
 * link. A form open in the card is drawn fully shown, its button marked. "Xatırlat" keeps its
 * place in every card, unavailable while the customer has no phone or no debt.
 */
export function panelHtml(c: Customer): string {
  const form = UI.activeForm.get(String(c.id));
  const qa = (kind: string, ic: Parameters<typeof icon>[0], label: string, more = '') =>
    `<button class="qa-b qa-${kind}${kind === form ? ' on' : ''}" type="button" data-action="qa" data-kind="${kind}"${more}>` +
    `${icon(ic, 15, 1.8)}<span>${label}</span></button>`;
  return (
    `<div class="qa">${qa('borc', 'plus', 'Borc')}${qa('odenis', 'check', 'Ödəniş')}${qa('edit', 'edit', 'Düzəlt')}` +
    `${qa('del', 'trash', 'Sil')}${qa('remind', 'chat', 'Xatırlat', canRemind(c) ? '' : ' disabled')}</div>` +
    `<div class="form-slot">${buildFormHtml(c.id, form)}</div>` +
    `<div class="recent">${recentHtml(c)}</div>` +
    `<button class="cc-link" type="button" data-action="profile">Tam profil${icon('right', 12, 2)}</button>`
  );
}

/**
 * One customer card. A closed card's panel is empty: its content is drawn when the card opens,
 * so a long list carries only what is on show.
 */
export function ccH(c: Customer, riskOf?: RiskOf): string {
  const id = String(c.id);
  const over = isOverLimit(c);
  const open = UI.expanded.has(id);
  const risk = riskOf ? riskOf(c) : riskCache(td())(c);
  const phone = c.phone ? esc(c.phone) : '';
  const meta = over ? `${phone}${phone ? ' · ' : ''}<span class="lim-x">limit aşıldı</span>` : phone;
  return (
    `<div class="cc${over ? ' over' : ''}${open ? ' open' : ''}" data-id="${esc(id)}">` +
    `<button class="cc-row" type="button" data-action="card" aria-expanded="${open}">` +
    `<span class="av" aria-hidden="true">${esc(ini(c.name))}</span>` +
    `<span class="cc-mid"><span class="cc-name">${esc(c.name)}</span><span class="cc-meta">${meta}</span></span>` +
    `<span class="cc-right"><span class="cc-debt">${money(c.debt)}</span><span class="cc-lim">/ ${money(c.limit)}</span></span>` +
    `${icon('down', 16, 1.8, 'cc-chev')}</button>` +
    `<div class="cc-risk${risk ? ' pad' : ''}">${riskTagHtml(risk)}</div>` +
    `<div class="cc-bar"><div class="cc-track"><div class="cc-fill" style="width:${usageShare(c)}%"></div></div></div>` +
    `<div class="cc-panel">${open ? panelHtml(c) : ''}</div></div>`
  );
}

/** The card of this customer in the drawn list, if it is drawn. */
export function cardEl(id: string): HTMLElement | null {
  const list = maybeId('clist');
  if (!list) return null;
  for (const el of list.querySelectorAll<HTMLElement>('.cc')) if (el.dataset.id === id) return el;
  return null;
}

/** Refreshes one card in place after its customer changed; it keeps its place in the list. */
export function updateCardStats(id: string): void {
  const c = fC(id);
  const wrap = cardEl(id);
  if (!c || !wrap) return;
  const over = isOverLimit(c);
  wrap.classList.toggle('over', over);
  const debt = wrap.querySelector('.cc-debt');
  if (debt) debt.textContent = money(c.debt);
  const fill = wrap.querySelector<HTMLElement>('.cc-fill');
  if (fill) fill.style.width = `${usageShare(c)}%`;
  const recent = wrap.querySelector<HTMLElement>('.recent');
  // A void button that had the focus is gone with its entry: the focus goes back to the card's row.
  if (recent)
    keepFocus(
      recent,
      () => (recent.innerHTML = recentHtml(c)),
      () => wrap.querySelector('.cc-row'),
    );
  const remindBtn = wrap.querySelector<HTMLButtonElement>('.qa-remind');
  if (remindBtn) remindBtn.disabled = !canRemind(c);
  const risk = wrap.querySelector('.cc-risk');
  if (risk) risk.innerHTML = riskTagHtml(riskCache(td())(c));
}
