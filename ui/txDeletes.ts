// The void buttons of every history list: a confirmation, then the void, then a redraw of what
// shows the customer. One listener per list; a click on a void button goes no further, so neither
// the card around it nor the page-wide search watch reacts.

import { fC, sameId } from '../ledger/state';
import type { Customer } from '../ledger/types';
import { deleteTransaction } from '../operations/operations';
import { mConfirm } from './dialog';
import { renderAll, toast } from './shell';
import { UI } from './viewState';

export const VOID_TITLE = 'Əməliyyatı Sil';
export const VOID_MSG =
  'Bu əməliyyat silinsin? Məbləğ borcdan geri çıxılacaq, əməliyyat üzərindən xətt çəkiləcək.';

/**
 * Asks, then voids the entry; `after` redraws what shows the customer outside its detail view.
 * The record is held, not its id: a new customer's server id may come while the question shows.
 */
export function confirmVoid(c: Customer, tid: string, after: (customerId: string) => void): void {
  mConfirm(VOID_TITLE, VOID_MSG, 'Bəli, Sil', () => {
    // Said only when it was voided here: an entry voided meanwhile (on another device) needs no toast.
    if (deleteTransaction(c.id, tid)) toast('Əməliyyat silindi');
    if (UI.sel !== null && sameId(UI.sel, c.id)) renderAll();
    else after(String(c.id));
  });
}

const bound = new WeakSet<EventTarget>();

/**
 * Wires every void button (`data-action="void"` with `data-cid` and `data-tid`) inside `root`,
 * now and after any redraw inside it. Binding the same root again does nothing.
 */
export function bindTxDeletes(root: ParentNode & EventTarget, after: (customerId: string) => void): void {
  if (bound.has(root)) return;
  bound.add(root);
  root.addEventListener('click', (ev) => {
    const target = ev.target instanceof Element ? ev.target : null;
    const btn = target?.closest<HTMLElement>('[data-action="void"]');
    if (!btn || !(root as Node).contains(btn)) return;
    ev.stopPropagation();
    const { cid, tid } = btn.dataset;
    const c = cid ? fC(cid) : undefined;
    if (!c || !tid) return;
    confirmVoid(c, tid, after);
  });
}
