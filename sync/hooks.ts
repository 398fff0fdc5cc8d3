// What the sync layer asks of the page above it. The UI registers these at start-up; until it
// does, they do nothing.

import type { Id } from '../ledger/types';
import { readText, writeTextIfRoom } from './storage';

/** Why a change was set aside: refused for good, unreadable, or behind a refused one it needs. */
export type SetAsideReason = 'refused' | 'unreadable' | 'followsRefused';

/** A change kept aside on the device, never sent again and never dropped. */
export interface SetAsideItem {
  /** The stored operation as it waited (whatever its shape). */
  op: unknown;
  reason: SetAsideReason;
  /** The backend's own words, or what could not be read. */
  message: string;
  /** When it was set aside, in milliseconds. */
  at: number;
  /** Whose change it was; absent when nobody was signed in. */
  userId?: string;
}

/** The sync indicator: "on" in sync, "sync" while sending or loading, "off" offline or behind. */
export type SyncState = 'on' | 'sync' | 'off';

export interface SyncHooks {
  /** Shows the sync indicator's state. */
  syncIndicator(state: SyncState): void;
  /** Moves the view's marks (selected customer, open card, open form) from a temporary id to a server id. */
  remapView(tempId: string, realId: Id): void;
  /** Draws the views again for changes made elsewhere (another device, the server's answers). */
  redrawList(): void;
  /** Tells the user that storage is full: changes are kept in this window only until it has room. */
  storageFull(): void;
  /** Puts the view back to its start (another user's ledger is coming). */
  resetView(): void;
  /** Tells the user that a change was set aside: the backend refused it for good, or it could not be read. */
  setAside(item: SetAsideItem): void;
  /** Tells the user that stored changes could not all be read: `salvaged` of them were kept in the queue. */
  queueDamaged(salvaged: number): void;
  /** Tells the user that a customer this device recorded entries on was removed on another device. */
  removedElsewhere(name: string): void;
}

const hooks: Partial<SyncHooks> = {};

export function registerSyncHooks(h: Partial<SyncHooks>): void {
  Object.assign(hooks, h);
}

/** The last state the backend's answers (or their absence) showed, on this device: "on" or "off". */
export const LAST_STATE_KEY = 'tvl_sync_last';

/** Whether the backend has answered in this page since the indicator last went "off". */
let answered = false;

/** Shows a state the backend's answers (or their absence) showed, and keeps it as the last known one. */
export function setSyncState(state: SyncState): void {
  if (state !== 'sync') {
    answered = state === 'on';
    if (readText(LAST_STATE_KEY) !== state) writeTextIfRoom(LAST_STATE_KEY, state);
  }
  hooks.syncIndicator?.(state);
}

/**
 * The network is there, but that says nothing of the backend: "on" once the backend has answered
 * in this page; until then the pending state when it answered last time, else "off".
 */
export function setSyncHopeful(): void {
  hooks.syncIndicator?.(answered ? 'on' : readText(LAST_STATE_KEY) === 'on' ? 'sync' : 'off');
}

/** Forgets this page's answers (tests: a page opened again starts without them). */
export function forgetAnswers(): void {
  answered = false;
}

export function remapView(tempId: string, realId: Id): void {
  hooks.remapView?.(tempId, realId);
}

export function redrawList(): void {
  hooks.redrawList?.();
}

export function storageFull(): void {
  hooks.storageFull?.();
}

export function resetView(): void {
  hooks.resetView?.();
}

export function setAsideNotice(item: SetAsideItem): void {
  hooks.setAside?.(item);
}

export function queueDamaged(salvaged: number): void {
  hooks.queueDamaged?.(salvaged);
}

export function removedElsewhere(name: string): void {
  hooks.removedElsewhere?.(name);
}
