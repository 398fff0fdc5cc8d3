// What the sync layer asks of the page above it. The UI registers these at start-up; until it
// does, they do nothing.

import type { Id } from '../ledger/types';

/** The sync indicator: "on" in sync, "sync" while sending or loading, "off" offline or behind. */
export type SyncState = 'on' | 'sync' | 'off';

export interface SyncHooks {
  /** Shows the sync indicator's state. */
  syncIndicator(state: SyncState): void;
  /** Moves the view's marks (selected customer, open card, open form) from a temporary id to a server id. */
  remapView(tempId: string, realId: Id): void;
  /** Redraws the customers list when it is showing and no customer is selected. */
  redrawList(): void;
  /** Tells the user that storage is full: changes are kept in this window only until it has room. */
  storageFull(): void;
  /** Puts the view back to its start (another user's ledger is coming). */
  resetView(): void;
}

const hooks: Partial<SyncHooks> = {};

export function registerSyncHooks(h: Partial<SyncHooks>): void {
  Object.assign(hooks, h);
}

export function setSyncState(state: SyncState): void {
  hooks.syncIndicator?.(state);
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
