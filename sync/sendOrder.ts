// Calls for one customer that must reach the backend in the order they were made (its entries,
// and a void after the insert it voids) run one after another on a chain of their own.

import type { Id } from '../ledger/types';

const tails = new Map<string, Promise<void>>();

/**
 * A customer's chain has the name of the row key its operations carry (`rowKeys`), so a pass can
 * ask whether calls on a row it would send are on their way; the shop's likewise.
 */
export function customerChain(id: Id): string {
  return `c:${String(id)}`;
}

export const SHOP_CHAIN = 'shop';

/** Runs `job` after every job queued before it under the same key; failures stay inside the job. */
export function inOrder(key: string, job: () => Promise<void>): Promise<void> {
  const prev = tails.get(key) ?? Promise.resolve();
  const next = prev.then(job).catch(() => undefined);
  tails.set(key, next);
  void next.then(() => {
    if (tails.get(key) === next) tails.delete(key);
  });
  return next;
}

/** Whether calls under this key are still on their way. */
export function isBusy(key: string): boolean {
  return tails.has(key);
}

/** Settles when every chain running now has run out (tests, benchmarks). */
export async function allSent(): Promise<void> {
  while (tails.size > 0) await Promise.all([...tails.values()]);
}

/** The keys whose calls are still on their way (a stalled test's account). */
export function busyKeys(): string[] {
  return [...tails.keys()];
}
