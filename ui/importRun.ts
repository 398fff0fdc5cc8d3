// Runs a confirmed import: each customer's changes are applied to the ledger and carried as any
// change typed by hand (queued first, then sent), a slice of customers at a time. Before the next
// slice goes in, the queue must have room: a large import never fills the device's storage, and
// offline it waits for the connection. A slice is applied in one go, so closing the window loses no
// part of one; the same import run again brings only what is missing (every row has its client id).

import { applyChange } from '../ledger/change';
import { td } from '../ledger/dates';
import { importChanges } from '../ledger/importChanges';
import { type ImportPlan, type PlanResult, planImport } from '../ledger/importPlan';
import type { ImportTable } from '../ledger/importRead';
import { S, sameId } from '../ledger/state';
import { actedNow, carry, newRecordIds } from '../sync/carry';
import { isOp, readQueue } from '../sync/pending';
import { pull } from '../sync/pull';
import { backendUser, isDemo } from '../sync/session';

/** Customers applied at a time. */
const SLICE = 50;
/** The next slice waits while more than this many of the user's operations wait in the queue. */
const QUEUE_ROOM = 400;
const LOOK_AGAIN_MS = 200;

export interface ImportProgress {
  /** Customers of the plan gone through so far. */
  done: number;
  total: number;
  /** Waiting for the queue to empty (offline: for the connection). */
  waiting: boolean;
}

export interface ImportOutcome {
  customers: number;
  entries: number;
  /** Stopped before the end: by the user, or because another user signed in. */
  stopped: boolean;
}

function waitingOps(user: string): number {
  return readQueue().value.filter((op) => isOp(op) && op.userId === user).length;
}

function pause(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Applies and carries one customer's changes; counts what was added. */
function bringIn(g: ImportPlan['groups'][number], counts: ImportOutcome): void {
  const at = { newId: () => newRecordIds().id, stamp: actedNow, today: td() };
  for (const change of importChanges(g, S, at)) {
    if (!applyChange(S, change)) continue;
    if (change.kind === 'addCustomer') counts.customers++;
    if (change.kind === 'addEntry') {
      counts.entries++;
      const id = change.customerId;
      carry(change, S.customers.find((c) => sameId(c.id, id))?.debt);
    } else carry(change);
  }
}

export interface BookPlan {
  planned: PlanResult;
  /** False when the book could not be brought up to date: the plan is against what this device shows. */
  upToDate: boolean;
}

/**
 * Plans an import against the book brought up to date first (a pull), so a customer another device
 * added is not added again; when the pull cannot run, against what this device shows.
 */
export async function planAgainstBook(tables: readonly ImportTable[]): Promise<BookPlan> {
  const upToDate = !backendUser() || isDemo() || (await pull()) !== 'failed';
  return { planned: planImport(tables, S), upToDate };
}

export async function runImport(
  plan: ImportPlan,
  onProgress: (p: ImportProgress) => void,
  stopAsked: () => boolean,
): Promise<ImportOutcome> {
  const counts: ImportOutcome = { customers: 0, entries: 0, stopped: false };
  const user = backendUser();
  const demo = isDemo();
  const total = plan.groups.length;
  const stopped = () => stopAsked() || backendUser() !== user || isDemo() !== demo;
  for (let i = 0; i < total; i += SLICE) {
    // The demo and a page without a user keep no queue.
    while (user && !demo && waitingOps(user) > QUEUE_ROOM && !stopped()) {
      onProgress({ done: i, total, waiting: true });
      await pause(LOOK_AGAIN_MS);
    }
    if (stopped()) return { ...counts, stopped: true };
    for (const g of plan.groups.slice(i, i + SLICE)) bringIn(g, counts);
    onProgress({ done: Math.min(i + SLICE, total), total, waiting: false });
    // Lets the sends begin and the page paint between slices.
    await pause(0);
  }
  return counts;
}
