// Whose ledger the page holds in memory. A user never sees another user's: when the user
// changes, the ledger and the view start empty before anything of the new user is shown.

import { S } from '../ledger/state';
import { dropCursor } from './cursor';
import { withholdDebtList } from './debtListFile';
import { resetView } from './hooks';

let owner = '';
/** Whether the ledger in memory is the owner's in full: loaded, or kept and shown. */
let whole = false;

/** The user the ledger in memory belongs to; "" before any. */
export function ledgerOwner(): string {
  return owner;
}

/**
 * The ledger in memory is `user`'s from now on; another user's is emptied first, and the view
 * reset. True when it was another user's.
 */
export function takeLedger(user: string): boolean {
  if (owner === user) return false;
  owner = user;
  whole = false;
  dropCursor();
  S.customers = [];
  S.deleted = [];
  // The file keeps the last whole ledger until this user's is whole.
  withholdDebtList(true);
  resetView();
  return true;
}

/** The ledger in memory is its owner's in full (it was loaded, or the kept one is shown). */
export function markWhole(): void {
  whole = true;
  withholdDebtList(false);
}

/** Whether the ledger in memory is this user's in full. */
export function isWholeFor(user: string): boolean {
  return user !== '' && owner === user && whole;
}
