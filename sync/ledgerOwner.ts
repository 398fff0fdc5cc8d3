// Whose ledger the page holds in memory. A user never sees another user's: when the user
// changes, the ledger and the view start empty before anything of the new user is shown.

import { S } from '../ledger/state';
import { resetView } from './hooks';

let owner = '';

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
  S.customers = [];
  S.deleted = [];
  resetView();
  return true;
}
