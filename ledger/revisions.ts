// A count per customer that goes up whenever its entries change, so that text built from a
// customer can be kept until it does. Every change of entries ends in `recalcDebt`, which counts it.

import type { Customer } from './types';

const revisions = new WeakMap<Customer, number>();

export function entriesChanged(c: Customer): void {
  revisions.set(c, (revisions.get(c) ?? 0) + 1);
}

export function entriesRevision(c: Customer): number {
  return revisions.get(c) ?? 0;
}
