// The void buttons of every history list: a confirmation, then the void, then a redraw of what
// shows the customer. One listener per list; a click on a void button goes no further, so neither
// the card around it nor the page-wide search watch reacts.

import { sameId } from '../ledger/state';
import { deleteTransaction } from '../operations/operations';
import { mConfirm } from './dialog';
import { renderAll, toast } from './shell';
import { UI } from './viewState';

export const VOID_TITLE = 'Əməliyyatı Sil';
export const VOID_MSG =
  'Bu əməliyyat silinsin? Məbləğ borcdan geri çıxılacaq, əməliyyat üzərindən xətt çəkiləcək.';

/** Asks, then voids the entry; `after` redraws what shows the customer outside its detail view. */
export function confirmVoid(cid: string, tid: string, after: (customerId: string) => void): void {
  mConfirm(VOID_TITLE, VOID_MSG, 'Bəli, Sil', () => {
    deleteTransaction(cid, tid);
    toast('Əməliyyat silindi');
    if (UI.sel !== null && sameId(UI.sel, cid)) renderAll();
    else after(cid);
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
    if (!cid || !tid) return;
    confirmVoid(cid, tid, after);
  });
}
