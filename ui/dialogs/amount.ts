// The amount dialog of the detail view: a debt or a payment for one customer. The amount is typed
// with a decimal comma or point; one that cannot be read is refused with a word, and a debt past
// the limit is asked about first.

import { AMOUNT_PROBLEM_TEXT, readAmount } from '../../ledger/amount';
import { fC } from '../../ledger/state';
import type { Customer, Id, TxType } from '../../ledger/types';
import { tryAddTransaction } from '../../operations/operations';
import { closeM, focusFieldSoon, mFld, openDialog } from '../dialog';
import { byId, maybeId } from '../dom';
import { flyAt, flyPoint } from '../fly';
import { renderAll, toast } from '../shell';

const FOCUS_MS = 60;

const TEXTS: Record<TxType, { title: string; button: string; done: string }> = {
  borc: { title: 'Borc Əlavə Et', button: 'Borcu Əlavə Et', done: 'Borc əlavə edildi' },
  odenis: { title: 'Ödəniş Qeyd Et', button: 'Ödənişi Qeyd Et', done: 'Ödəniş qeyd edildi' },
};

/** Where the detail view's debt figure is, when it is on screen. */
function debtFigurePoint(): { x: number; y: number } | undefined {
  const el = maybeId('dv-debt');
  if (!el) return undefined;
  const r = el.getBoundingClientRect();
  const onScreen = r.bottom > 0 && r.top < window.innerHeight && r.right > 0 && r.left < window.innerWidth;
  return onScreen ? flyPoint(el) : undefined;
}

function save(c: Customer, kind: TxType): void {
  const field = byId<HTMLInputElement>('m-amt');
  const read = readAmount(field.value);
  if (!read.ok) {
    toast(AMOUNT_PROBLEM_TEXT[read.problem]);
    field.focus();
    return;
  }
  const amount = read.value;
  const note = byId<HTMLInputElement>('m-note').value.trim();
  const at = debtFigurePoint();
  // The record, not the id it had at opening: a new customer's server id may have come meanwhile.
  tryAddTransaction(c.id, kind, amount, note, (added) => {
    if (added) toast(TEXTS[kind].done);
    closeM();
    renderAll();
    if (added && at) flyAt(at.x, at.y, amount, kind);
  });
}

/** Opens the amount dialog for a debt or a payment of the customer with this id. */
export function mTx(id: Id, kind: TxType): void {
  const c = fC(id);
  if (!c) return;
  const t = TEXTS[kind];
  const body =
    mFld('m-amt', 'Məbləğ (₼)', '0.00', '') +
    mFld('m-note', 'Qeyd', 'İstəyə görə') +
    `<button class="btn-pri" data-action="m-save">${t.button}</button>`;
  openDialog(t.title, body, { 'm-save': () => save(c, kind) });
  // A text field with the decimal keypad: a number field drops or refuses the decimal comma.
  byId<HTMLInputElement>('m-amt').inputMode = 'decimal';
  focusFieldSoon('m-amt', FOCUS_MS);
}
