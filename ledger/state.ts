import type { Customer, Id, LedgerState, Transaction } from './types';

/** The shop's ledger, the one page-wide record every view reads. */
export const S: LedgerState = {
  shopName: 'Tarvela',
  customers: [],
  deleted: [],
};

/** Ids compare by their text form: 12 and "12" name the same row. */
export function sameId(a: Id | null | undefined, b: Id | null | undefined): boolean {
  return String(a) === String(b);
}

/** The active customer with this id; customers in the trash are never found. */
export function fC(id: Id | null | undefined): Customer | undefined {
  return S.customers.find((c) => sameId(c.id, id));
}

/** Temporary entry ids the backend's rows replaced, with the server id each got. */
const entryRenames = new Map<string, Id>();

/** Remembers that the entry shown under `tempId` now shows under `serverId`. */
export function noteEntryRename(tempId: Id, serverId: Id): void {
  entryRenames.set(String(tempId), serverId);
}

/**
 * The entry of `c` with this id, or with the server id that replaced it: a view drawn before the
 * rename (a question still showing) names the entry by its temporary id.
 */
export function findEntry(c: Customer, id: Id): Transaction | undefined {
  const renamed = entryRenames.get(String(id));
  return c.transactions.find((t) => sameId(t.id, id) || (renamed !== undefined && sameId(t.id, renamed)));
}
