// Changes the backend refused for good, kept on the device ("tvl_set_aside"): never sent again,
// never dropped. They hold up nothing; the user is told of each one and can read the list later.

import { type SetAsideItem, type SetAsideReason, setAsideNotice } from './hooks';
import { readJson, writeJson } from './storage';

export const SET_ASIDE_KEY = 'tvl_set_aside';

function isList(v: unknown): v is SetAsideItem[] {
  return Array.isArray(v);
}

/** What was set aside, oldest first. */
export function readSetAside(): SetAsideItem[] {
  return readJson(SET_ASIDE_KEY, isList, () => []).value;
}

/** Keeps a change aside and tells the user; `op` leaves the queue in the caller's hands. */
export function setAside(op: unknown, reason: SetAsideReason, message: string, now = Date.now()): void {
  const stored = readJson(SET_ASIDE_KEY, isList, () => []);
  const userId = typeof op === 'object' && op !== null ? (op as { userId?: unknown }).userId : undefined;
  const item: SetAsideItem = {
    op,
    reason,
    message,
    at: now,
    ...(typeof userId === 'string' ? { userId } : {}),
  };
  stored.value.push(item);
  // A list that cannot be written still reaches the user through the notice.
  if (stored.writable) writeJson(SET_ASIDE_KEY, stored.value);
  setAsideNotice(item);
}
