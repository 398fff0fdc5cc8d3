// The eight operations that change the ledger. Each checks what the shopkeeper asked for, makes it
// a ledger change, applies that change in memory at once, and hands the change to the carry path,
// which asks for a fresh debt-list file and takes it to the backend or the queue. They sit above
// sync/ and below the page; the ledger core never imports them.

import { AMOUNT_PROBLEM_TEXT, amountProblem, debtFits } from '../ledger/amount';
import { applyChange, type LedgerChange } from '../ledger/change';
import { td } from '../ledger/dates';
import { esc, fmt, round2 } from '../ledger/format';
import { passesLimit } from '../ledger/risk';
import { fC, findEntry, S } from '../ledger/state';
import type { Customer, Id, TxType } from '../ledger/types';
import { actedNow, carry, newRecordIds } from '../sync/carry';
import { isSignedIn, me } from '../sync/session';

/** What the operations ask of the UI, registered at start-up. */
export interface OperationHooks {
  /** The confirmation dialog: title, message as markup, confirm label, then the two outcomes. */
  confirm(title: string, msg: string, lbl: string, onOk: () => void, onCancel?: () => void): void;
  toast(msg: string): void;
}

const hooks: Partial<OperationHooks> = {};

export function registerOperationHooks(h: Partial<OperationHooks>): void {
  Object.assign(hooks, h);
}

/** Applies the change and carries it; `c` is the customer whose debt it moves. */
function make(change: LedgerChange, c?: Customer): void {
  applyChange(S, change);
  carry(change, c?.debt);
}

/** The limit question's message, as markup. */
export function limitMessage(c: Customer, newDebt: number): string {
  return (
    `<b>${esc(c.name)}</b> üçün bu borc limiti <b>${fmt(newDebt - c.limit)} ₼</b> aşır. ` +
    `Yeni borc <b>${fmt(newDebt)} ₼</b> (limit: ${fmt(c.limit)} ₼) olacaq. Davam edilsin?`
  );
}

/** The debt after an entry of this kind and amount. */
function debtAfter(c: Customer, type: TxType, amount: number): number {
  return round2(c.debt + (type === 'borc' ? amount : -amount));
}

/**
 * What keeps this entry from being recorded, as the user's text: an amount that is nothing once
 * rounded to kopeks, or one (or a debt) too large for the backend to hold. Null when it can be.
 */
function entryProblem(c: Customer, type: TxType, amount: number): string | null {
  const problem = amountProblem(amount);
  if (problem) return AMOUNT_PROBLEM_TEXT[problem];
  return debtFits(debtAfter(c, type, round2(amount))) ? null : AMOUNT_PROBLEM_TEXT.tooLarge;
}

/** Records a debt or payment; a debt that would pass the limit is asked about first. */
export function tryAddTransaction(
  custId: Id,
  type: TxType,
  amount: number,
  note: string,
  onDone: (added: boolean) => void,
): void {
  const c = fC(custId);
  const problem = c ? entryProblem(c, type, amount) : null;
  if (!c || problem) {
    if (problem) hooks.toast?.(problem);
    onDone(false);
    return;
  }
  const amt = round2(amount);
  const newDebt = debtAfter(c, type, amt);
  if (type === 'borc' && passesLimit(newDebt, c.limit)) {
    const ask = hooks.confirm;
    if (!ask) {
      onDone(false);
      return;
    }
    ask(
      'Limit Aşımı',
      limitMessage(c, newDebt),
      'Davam Et',
      () => onDone(addTransaction(custId, type, amt, note)),
      () => onDone(false),
    );
    return;
  }
  onDone(addTransaction(custId, type, amt, note));
}

/** Records an entry without the limit question; false (with the reason told) when it cannot be recorded. */
export function addTransaction(custId: Id, type: TxType, amount: number, note: string): boolean {
  const c = fC(custId);
  if (!c) return false;
  const problem = entryProblem(c, type, amount);
  if (problem) {
    hooks.toast?.(problem);
    return false;
  }
  const { id, clientId } = newRecordIds();
  make(
    {
      kind: 'addEntry',
      customerId: c.id,
      entry: { id, clientId, type, amount: round2(amount), date: td(), note },
    },
    c,
  );
  return true;
}

/**
 * Voids an entry: it stays in the list, struck through, and no longer counts. False when there is
 * no such entry, or it is voided already.
 */
export function deleteTransaction(custId: Id, txId: Id): boolean {
  const c = fC(custId);
  const t = c ? findEntry(c, txId) : undefined;
  if (!c || !t || t.voided) return false;
  make(
    { kind: 'voidEntry', customerId: c.id, entryId: t.id, ...(t.clientId ? { clientId: t.clientId } : {}) },
    c,
  );
  return true;
}

export function addCustomer(name: string, phone: string, limit: number): void {
  const { id, clientId } = newRecordIds();
  make({ kind: 'addCustomer', id, clientId, name, phone, limit });
}

/** Carries only the fields the user changed: another device's newer edit of the others stays. */
export function updateCustomer(c: Customer, name: string, phone: string, limit: number): void {
  const changed = {
    ...(name !== c.name ? { name } : {}),
    ...(phone !== c.phone ? { phone } : {}),
    ...(limit !== c.limit ? { limit } : {}),
  };
  if (Object.keys(changed).length === 0) return;
  make({ kind: 'editCustomer', customerId: c.id, ...changed, stamp: actedNow() });
}

/** Moves a customer to the trash; its entries and debt go with it. */
export function deleteCustomer(c: Customer): void {
  make({ kind: 'removeCustomer', customerId: c.id, day: td(), stamp: actedNow() });
}

export function restoreCustomer(c: Customer): void {
  make({ kind: 'restoreCustomer', customerId: c.id, stamp: actedNow() });
}

export const SHOP_SAVE_FAILED = 'Xəta: yadda saxlanmadı — ';
export const SHOP_NOT_WRITTEN = 'Xəbərdarlıq: dəyişiklik bazaya yazılmadı';

// The server's own text is English and technical: the shopkeeper gets why in her words.
const SHOP_FAILURE_TEXT: Record<string, string> = {
  refused: 'server bu dəyişikliyi qəbul etmədi',
  passing: 'server hazırda cavab vermir, sonra yenidən göndəriləcək',
  timedOut: 'server vaxtında cavab vermədi, sonra yenidən göndəriləcək',
  offline: 'bağlantı yoxdur, sonra göndəriləcək',
  notSignedIn: 'giriş tələb olunur',
  notYet: 'sonra göndəriləcək',
};
const SHOP_FAILURE_FALLBACK = 'server cavab vermədi';

export function updateShopName(name: string): void {
  if (isSignedIn()) me.shopName = name;
  const change: LedgerChange = { kind: 'renameShop', name, stamp: actedNow() };
  applyChange(S, change);
  // A rename the backend answered without writing is told at once; it waits in the queue.
  carry(change, undefined, (failed) =>
    hooks.toast?.(
      failed.reason === 'notYet'
        ? SHOP_NOT_WRITTEN
        : SHOP_SAVE_FAILED + (SHOP_FAILURE_TEXT[failed.reason] ?? SHOP_FAILURE_FALLBACK),
    ),
  );
}
