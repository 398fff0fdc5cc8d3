import type { Customer, Id, LedgerState } from './types';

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
