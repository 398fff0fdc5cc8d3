// The last whole ledger of each user, kept on the device ("tvl_ledger_<user id>"), together with
// the temporary ids renamed since: a start that cannot reach the backend shows it, and shows a
// customer settled since under its server id. It is written again a moment after every change and
// every rename. A ledger that is not the user's whole one is never kept. The renames are also
// written on their own at once, before the answer that gave them is acted on: a window closed
// before the next keep still shows the customer under its server id at the next start.

import { S } from '../ledger/state';
import type { Customer, Id } from '../ledger/types';
import { cursorOf } from './cursor';
import { isWholeFor } from './ledgerOwner';
import { backendUser } from './session';
import { markExpendable, readJson, removeText, writeJson } from './storage';

export const KEPT_PREFIX = 'tvl_ledger_';
export const RENAMES_KEY = 'tvl_renames';
const KEEP_DELAY_MS = 1000;

export interface Kept {
  shopName: string;
  customers: Customer[];
  deleted: Customer[];
  /** Temporary ids renamed to server ids; older copies have none. */
  renames?: Record<string, Id>;
  /** The change number of the shop this copy was read up to; older copies have none. */
  cursor?: number;
}

function isKept(v: unknown): v is Kept {
  const k = v as Partial<Kept> | null;
  if (typeof k !== 'object' || k === null || !Array.isArray(k.customers) || !Array.isArray(k.deleted))
    return false;
  // A cursor that is not a change number is no cursor: the start reads the whole ledger.
  if (k.cursor !== undefined && !(Number.isSafeInteger(k.cursor) && k.cursor >= 0)) delete k.cursor;
  return true;
}

const keyOf = (user: string): string => KEPT_PREFIX + user;

/** The temporary ids renamed in this page or kept with the ledger, with the server id each got. */
const renamed = new Map<string, Id>();

/** The server id a temporary id was renamed to, if it was. */
export function renamedTo(tempId: string): Id | undefined {
  return renamed.get(tempId);
}

const isRenames = (v: unknown): v is Record<string, Id> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/** Remembers a rename, on the device at once, and keeps the ledger again soon: the kept copy must not name the old id. */
export function noteRename(tempId: string, serverId: Id): void {
  renamed.set(tempId, serverId);
  const stored = readJson(RENAMES_KEY, isRenames, () => ({}));
  writeJson(RENAMES_KEY, { ...stored.value, [tempId]: serverId });
  keepLedgerSoon();
}

/** Forgets the renames (tests: a page opened again starts without the last one's memory). */
export function forgetRenames(): void {
  renamed.clear();
}

/** Keeps the ledger in memory for the signed-in user, when it is theirs in full. */
export function keepLedger(): void {
  const user = backendUser();
  if (!isWholeFor(user)) return;
  const key = keyOf(user);
  // The copy may be dropped whenever storage needs the room for the queue.
  markExpendable(key);
  const kept: Kept = {
    shopName: S.shopName,
    customers: S.customers,
    deleted: S.deleted,
    renames: Object.fromEntries(renamed),
  };
  const cursor = cursorOf(user);
  if (cursor !== null) kept.cursor = cursor;
  // A copy that cannot be written must not be shown later as if it were the last one.
  if (!writeJson(key, kept)) removeText(key);
}

let keepTimer: ReturnType<typeof setTimeout> | null = null;

/** Keeps the ledger a moment after a burst of changes. */
export function keepLedgerSoon(): void {
  if (keepTimer) return;
  keepTimer = setTimeout(() => {
    keepTimer = null;
    keepLedger();
  }, KEEP_DELAY_MS);
}

/** Drops a keep still waiting (a page opened again in tests starts without the last one's timer). */
export function cancelKeep(): void {
  if (keepTimer) clearTimeout(keepTimer);
  keepTimer = null;
}

/** This user's kept ledger, if any; its renames join this page's. */
export function readKept(user: string): Kept | null {
  const kept = readJson(keyOf(user), isKept, () => null).value;
  if (!kept) return null;
  const alone: Record<string, Id> = readJson(RENAMES_KEY, isRenames, () => ({})).value;
  for (const [tempId, serverId] of Object.entries({ ...kept.renames, ...alone })) {
    if (!renamed.has(tempId)) renamed.set(tempId, serverId);
  }
  return kept;
}

/** The shop name kept with this user's ledger, if any. */
export function keptShopName(user: string): string | undefined {
  return readJson(keyOf(user), isKept, () => null).value?.shopName;
}
