// The one path a shopkeeper's change takes to the backend: it becomes its stored operations, they
// are written to the queue before any call (a closed window or a crash loses nothing), then sent
// in order on the customer's chain with the session of the user who made the change, and taken
// out one by one as the backend has them. Whatever cannot go now waits in the queue for a pass.

import { customerOf, type LedgerChange } from '../ledger/change';
import { tempId } from '../ledger/ids';
import type { Id } from '../ledger/types';
import { type Caller, callerFor } from './caller';
import { opsOf, type PendingOp, rowKeys, sendOp } from './changeOps';
import { newClientId, newOpId } from './clientId';
import { scheduleBackup } from './debtListFile';
import { type Failed, sb, unanswered } from './gateway';
import { holdUntilEnded, isUnsettled } from './holds';
import { keepLedgerSoon } from './keptLedger';
import { noteChange } from './ledgerCache';
import { isOnline } from './online';
import { settleOutcome } from './outcome';
import {
  findWaitingOp,
  heldByPass,
  queueOp,
  sharesRows,
  voidWaitingInsert,
  waitingMatching,
  waitsInQueue,
} from './pending';
import { customerChain, inOrder, SHOP_CHAIN } from './sendOrder';
import { serverNow } from './serverClock';
import { backendUser, isDemo, isSignedIn } from './session';
import { nextEditStamp, nextStamp } from './stamp';
import { saveTempCust, voidTempCustTx } from './store';

/** The ids of a new customer or entry: a temporary id until the backend gives one, and a client id. */
export function newRecordIds(): { id: string; clientId: string } {
  return { id: tempId(nextStamp()), clientId: newClientId() };
}

const STAMP_FIELDS = ['name_stamp', 'phone_stamp', 'limit_stamp', 'details_stamp', 'removal_stamp'];

/** The newest stamp among the edits that still wait to be sent. */
function newestWaitingStamp(): number {
  let newest = 0;
  for (const op of waitingMatching(() => true))
    for (const f of STAMP_FIELDS) newest = Math.max(newest, Number(op.data?.[f]) || 0);
  return newest;
}

/**
 * A stamp of the moment the user acted, on the server's clock: later than every edit stamp before
 * it on this device.
 */
export function actedNow(): number {
  return nextEditStamp(serverNow(), newestWaitingStamp());
}

/** Changes of rows that only a signed-in user has: with nobody signed in they are not carried. */
const NEEDS_USER = new Set<LedgerChange['kind']>([
  'editCustomer',
  'removeCustomer',
  'restoreCustomer',
  'renameShop',
]);

/**
 * Carries a change that is already applied to the ledger in memory; `debt` is its customer's debt
 * after it, which the backend keeps a copy of; `answered` hears of a direct call the backend
 * answered without doing it.
 */
export function carry(change: LedgerChange, debt?: number, answered?: (failed: Failed) => void): void {
  noteChange(change);
  // The debt-list file and the ledger kept on the device follow every change.
  scheduleBackup();
  keepLedgerSoon();
  if (isDemo()) return;
  const user = backendUser();
  if (NEEDS_USER.has(change.kind) && !user) return;
  const ops = opsOf(change, { owner: user || null, ...(debt === undefined ? {} : { debt }) }).map(
    (op): PendingOp => ({ ...op, ...(user ? { userId: user } : {}), opId: newOpId() }),
  );
  if (change.kind === 'addCustomer' && isSignedIn() && ops[0]?.data)
    saveTempCust(String(change.id), { ...ops[0].data });
  if (change.kind === 'voidEntry' && change.clientId) {
    // Wherever its insert still waits, it goes out voided.
    voidWaitingInsert(change.clientId);
    voidTempCustTx(change.clientId);
  }
  for (const op of ops) queueOp(op);
  const client = sb;
  if (!client || !user || !isOnline() || ops.length === 0) return;
  const chain = change.kind === 'renameShop' ? SHOP_CHAIN : customerChain(customerOf(change) as Id);
  const opIds = ops.map((op) => op.opId as string);
  void inOrder(chain, () => sendNow(client, opIds, answered));
}

/**
 * The direct calls of one change's operations, in order. Each goes only while the user who made
 * it is signed in and nothing made before it on the same rows still waits; the first that cannot
 * go, or fails, leaves it and the rest to the next pass.
 */
async function sendNow(
  client: NonNullable<typeof sb>,
  opIds: string[],
  answered?: (failed: Failed) => void,
): Promise<void> {
  for (const opId of opIds) {
    // Read afresh: a pass may have sent it, a new customer's server id may have renamed it.
    const op = findWaitingOp(opId);
    if (!op) continue;
    if (heldByPass(opId)) return;
    const caller = await directCaller(client, op);
    if (!caller || waitsInQueue(opId, sharesRows(op)) || rowKeys(op).some(isUnsettled)) return;
    const r = await sendOp(caller, op, op.userId as string, holdUntilEnded(op));
    if (!r.ok && !unanswered(r)) answered?.(r);
    if (!(await settleOutcome(op, r, op.userId as string))) return;
  }
}

/** Whether the direct call of an operation may go out now: the network is there and its user is signed in. */
function mayCall(op: PendingOp): boolean {
  return isOnline() && op.userId !== undefined && op.userId === backendUser();
}

/**
 * The caller for the direct call of an operation: the user who made it is still the one signed in
 * and the client's session is theirs; the call then carries that session whatever happens while
 * it is on its way. Null when it waits in the queue for that user instead.
 */
async function directCaller(client: NonNullable<typeof sb>, op: PendingOp): Promise<Caller | null> {
  if (!mayCall(op)) return null;
  const caller = await callerFor(client, op.userId);
  return caller && mayCall(op) ? caller : null;
}
