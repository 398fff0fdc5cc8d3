// The detail view of one customer: header with the back button, debt panel, actions and the
// whole history. "Tapılmadı" when the selected customer is not an active one.

import { td } from '../../ledger/dates';
import { esc } from '../../ledger/format';
import { getRisk } from '../../ledger/risk';
import { fC } from '../../ledger/state';
import type { Customer } from '../../ledger/types';
import { deleteCustomer } from '../../operations/operations';
import { cardEl } from '../card';
import { isOverLimit, usageShare } from '../customerList';
import { mConfirm } from '../dialog';
import { mTx } from '../dialogs/amount';
import { mAdd } from '../dialogs/customer';
import { type ActionTable, maybeId } from '../dom';
import { watchDrawMore } from '../drawMore';
import { icon } from '../icons';
import { money, riskTagHtml, txItemHtml } from '../markup';
import { remind, reminderButton } from '../reminder';
import { renderAll, toast, type View } from '../shell';
import { mStatement } from '../statement';
import { bindTxDeletes } from '../txDeletes';
import { UI } from '../viewState';

/** The usage share as a whole number, halves rounded up. */
export function usagePercent(c: Pick<Customer, 'debt' | 'limit'>): number {
  return Math.floor(usageShare(c) + 0.5);
}

function headHtml(c: Customer): string {
  return (
    `<div class="dv-head"><button class="dv-back" type="button" data-action="back" aria-label="Geri">${icon('left', 16, 1.8)}</button>` +
    `<div class="dv-who"><h1 class="dv-name" tabindex="-1">${esc(c.name)}</h1><div class="dv-sub">${c.transactions.length} əməliyyat` +
    `${c.phone ? ` · ${esc(c.phone)}` : ''}</div></div></div>`
  );
}

function panelHtml(c: Customer): string {
  const over = isOverLimit(c);
  const risk = getRisk(c, td());
  const overNote = over
    ? `<div class="dv-over">${icon('alert', 10, 2)}Limit ${money(c.debt - c.limit)} aşılıb</div>`
    : '';
  const riskLine = risk
    ? `<div class="dv-risk">${riskTagHtml(risk)} <span class="dv-days">${risk.days} gündür ödəniş edilməyib</span></div>`
    : '';
  return (
    `<div class="dv-panel${over ? ' over' : ''}"><div class="dv-lbl">Cari Borc</div>` +
    `<div class="dv-debt" id="dv-debt">${money(c.debt)}</div>` +
    `<div class="dv-use">Limit: ${money(c.limit)} · ${usagePercent(c)}% istifadə</div>` +
    `<div class="dv-track"><div class="dv-fill" style="width:${usageShare(c)}%"></div></div>` +
    `${overNote}${riskLine}</div>`
  );
}

/** A full-width row under the four actions: the reminder (when offered) and the statement. */
function moreActionsHtml(c: Customer): string {
  return (
    `<div class="dv-x">${reminderButton(c, 'dv-xact', 'data-action="remind"')}` +
    `<button class="dv-xact x-statement" data-action="statement">${icon('sheet', 16, 1.8)}<span>Çıxarış</span></button></div>`
  );
}

function actionsHtml(c: Customer): string {
  const btn = (action: string, ic: Parameters<typeof icon>[0], label: string) =>
    `<button class="dv-act dv-${action}" data-action="${action}">${icon(ic, 18, 1.8)}<span>${label}</span></button>`;
  return (
    `<div class="dv-acts">${btn('borc', 'plus', 'Borc Əlavə Et')}${btn('odenis', 'check', 'Ödəniş Qeyd Et')}` +
    `${btn('edit', 'edit', 'Düzəliş Et')}${btn('remove', 'trash', 'Müştərini Sil')}${moreActionsHtml(c)}</div>`
  );
}

// ---- the history, drawn in parts ----------------------------------------------------------------
// A long history is drawn like the customer list: the newest entries at once, older ones as the
// end of the drawn part comes near the screen. A redraw of the same customer draws at least as
// many as were drawn before, so the page keeps its length and its scroll position.

/** How many entries are drawn at once, and how many more each time the drawn part runs out. */
export const FIRST_ENTRIES = 24;
export const MORE_ENTRIES = 60;

let histOf: Customer | null = null;
let histDrawn = 0;
let moreWatch: IntersectionObserver | null = null;

/** The next `count` entries below the drawn part, newest first. */
function nextEntriesHtml(count: number): string {
  const c = histOf;
  if (!c) return '';
  const txs = c.transactions;
  const end = Math.min(txs.length, histDrawn + count);
  let html = '';
  for (let k = histDrawn; k < end; k++) {
    const t = txs[txs.length - 1 - k];
    if (t) html += txItemHtml(c.id, t);
  }
  histDrawn = end;
  return html;
}

function historyHtml(c: Customer): string {
  if (c.transactions.length === 0) return '<div class="empty">Hələ əməliyyat yoxdur</div>';
  const keep = histOf !== null && String(histOf.id) === String(c.id) ? histDrawn : 0;
  histOf = c;
  histDrawn = 0;
  const html = nextEntriesHtml(Math.max(FIRST_ENTRIES, keep));
  return histDrawn < c.transactions.length ? `${html}<div class="more" id="dv-more"></div>` : html;
}

/** Keeps drawing older entries while the end of the drawn part is near the screen. */
function watchMore(): void {
  moreWatch?.disconnect();
  const sentinel = maybeId('dv-more');
  moreWatch = sentinel
    ? watchDrawMore(
        sentinel,
        () => {
          sentinel.insertAdjacentHTML('beforebegin', nextEntriesHtml(MORE_ENTRIES));
          return histOf && histDrawn < histOf.transactions.length ? 'more' : 'done';
        },
        () => histOf !== null,
      )
    : null;
}

/** The detail view of customer `c`, or "Tapılmadı" when there is none. */
export function rDetail(c: Customer | undefined): string {
  if (!c) return '<div class="empty">Tapılmadı</div>';
  return (
    `<div class="dv">${headHtml(c)}${panelHtml(c)}${actionsHtml(c)}` +
    `<h2 class="dv-hl">Əməliyyat Tarixi</h2><div class="dv-hist" id="dv-hist">${historyHtml(c)}</div></div>`
  );
}

/** Wires the drawn detail view; nothing when no active customer is selected. */
export function bindDetail(): void {
  const hist = maybeId('dv-hist');
  if (!hist || !fC(UI.sel)) return;
  bindTxDeletes(hist, () => renderAll());
  watchMore();
}

/** Back to the list, the focus on the customer's card where the keyboard left it. */
function back(): void {
  const id = UI.sel;
  UI.sel = null;
  renderAll();
  if (id !== null) cardEl(String(id))?.querySelector<HTMLElement>('.cc-row')?.focus({ preventScroll: true });
}

function removeCustomer(): void {
  const c = fC(UI.sel);
  if (!c) return;
  mConfirm('Müştərini Sil', `<b>${esc(c.name)}</b> silinsin?`, 'Bəli, Sil', () => {
    deleteCustomer(c);
    UI.sel = null;
    toast('Silindi');
    renderAll();
  });
}

/** Runs `fn` with the selected customer's id, when one is selected and active. */
function withSel(fn: (id: Customer['id']) => void): () => void {
  return () => {
    const c = fC(UI.sel);
    if (c) fn(c.id);
  };
}

const detailActions: ActionTable = {
  back,
  borc: withSel((id) => mTx(id, 'borc')),
  odenis: withSel((id) => mTx(id, 'odenis')),
  edit: withSel((id) => mAdd(id)),
  remove: removeCustomer,
  remind: withSel(remind),
  statement: withSel(mStatement),
};

export const detailView: View = {
  draw: () => rDetail(fC(UI.sel)),
  bind: bindDetail,
  actions: detailActions,
};
