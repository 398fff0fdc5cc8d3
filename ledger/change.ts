// A shopkeeper's change of the ledger as a value, and the one function that applies it. The live
// operation, the offline start and the replay of what still waits all apply changes through
// `applyChange`, so a change means the same wherever it is applied.

import { isTempId } from './ids';
import { recalcDebt } from './risk';
import { noteEntryRename, sameId } from './state';
import type { Customer, Id, LedgerState, Transaction, TxType } from './types';

/** A new entry as it is recorded: its ids, what it is and when. */
export interface EntryValue {
  id: Id;
  clientId: string;
  type: TxType;
  amount: number;
  date: string;
  note: string;
  voided?: boolean;
}

export type LedgerChange =
  | {
      kind: 'addCustomer';
      id: Id;
      clientId: string;
      name: string;
      phone: string;
      limit: number;
    }
  /**
   * A change of a customer's own fields: only those the user changed are present, so another
   * device's newer edit of the others stays. `stamp` is when the user acted.
   */
  | { kind: 'editCustomer'; customerId: Id; name?: string; phone?: string; limit?: number; stamp: number }
  | { kind: 'removeCustomer'; customerId: Id; day: string; stamp: number }
  | { kind: 'restoreCustomer'; customerId: Id; stamp: number }
  | { kind: 'addEntry'; customerId: Id; entry: EntryValue }
  /** Names the entry by its id, or by its client id when its server id is not known. */
  | { kind: 'voidEntry'; customerId: Id; entryId?: Id; clientId?: string }
  | { kind: 'renameShop'; name: string; stamp: number };

function findCustomer(ledger: LedgerState, id: Id): Customer | undefined {
  return ledger.customers.find((c) => sameId(c.id, id)) ?? ledger.deleted.find((c) => sameId(c.id, id));
}

function move(c: Customer, from: Customer[], to: Customer[]): boolean {
  const at = from.indexOf(c);
  if (at < 0) return false;
  from.splice(at, 1);
  to.push(c);
  return true;
}

function entryOf(e: EntryValue): Transaction {
  const t: Transaction = {
    id: e.id,
    type: e.type,
    amount: e.amount,
    date: e.date,
    note: e.note,
    voided: Boolean(e.voided),
  };
  if (e.clientId) t.clientId = e.clientId;
  return t;
}

/**
 * Applies one change to this ledger and nothing else (no storage, no clock, no network). Applying
 * a change twice leaves the ledger as applying it once: a customer or an entry already there (by
 * id or client id) is not added again. A change naming a customer the ledger does not hold does
 * nothing. True when the ledger changed.
 */
export function applyChange(ledger: LedgerState, change: LedgerChange): boolean {
  switch (change.kind) {
    case 'addCustomer': {
      const all = [...ledger.customers, ...ledger.deleted];
      if (all.some((c) => sameId(c.id, change.id) || (change.clientId && c.clientId === change.clientId)))
        return false;
      ledger.customers.push({
        id: change.id,
        clientId: change.clientId,
        name: change.name,
        phone: change.phone,
        limit: change.limit,
        debt: 0,
        transactions: [],
      });
      return true;
    }
    case 'editCustomer': {
      const c = findCustomer(ledger, change.customerId);
      if (!c) return false;
      const before = [c.name, c.phone, c.limit];
      if (change.name !== undefined) c.name = change.name;
      if (change.phone !== undefined) c.phone = change.phone;
      if (change.limit !== undefined) c.limit = change.limit;
      return before[0] !== c.name || before[1] !== c.phone || before[2] !== c.limit;
    }
    case 'removeCustomer': {
      const c = findCustomer(ledger, change.customerId);
      if (!c || !move(c, ledger.customers, ledger.deleted)) return false;
      c.deletedAt = change.day;
      return true;
    }
    case 'restoreCustomer': {
      const c = findCustomer(ledger, change.customerId);
      if (!c || !move(c, ledger.deleted, ledger.customers)) return false;
      delete c.deletedAt;
      return true;
    }
    case 'addEntry': {
      const c = findCustomer(ledger, change.customerId);
      const e = change.entry;
      if (!c) return false;
      const same = c.transactions.find(
        (t) => sameId(t.id, e.id) || (e.clientId !== '' && t.clientId === e.clientId),
      );
      if (same) {
        // An entry recorded here shows under a temporary id until the backend's row is read.
        const settled = isTempId(same.id) && !isTempId(e.id);
        if (settled) {
          noteEntryRename(same.id, e.id);
          same.id = e.id;
        }
        if (!e.voided || same.voided) return settled;
        same.voided = true;
      } else c.transactions.push(entryOf(e));
      recalcDebt(c);
      return true;
    }
    case 'voidEntry': {
      const c = findCustomer(ledger, change.customerId);
      const t = c?.transactions.find(
        (x) =>
          (change.entryId !== undefined && sameId(x.id, change.entryId)) ||
          (change.clientId !== undefined && x.clientId === change.clientId),
      );
      if (!c || !t || t.voided) return false;
      t.voided = true;
      recalcDebt(c);
      return true;
    }
    case 'renameShop':
      if (ledger.shopName === change.name) return false;
      ledger.shopName = change.name;
      return true;
  }
}

/** The customer a change is about, if it is about one. */
export function customerOf(change: LedgerChange): Id | undefined {
  switch (change.kind) {
    case 'addCustomer':
      return change.id;
    case 'renameShop':
      return undefined;
    default:
      return change.customerId;
  }
}
