// The rows an operation writes, as keys, and the keys whose calls ran out of time but may still
// land. A change never overtakes an earlier one of the same row: the replay and the direct calls
// both wait while a key is held.

import { type PendingOp, rowKeys } from './changeOps';
import type { LateCall } from './gateway';

/** A call that has not ended after this long is taken as never reaching the backend. */
export const LATE_HOLD_MS = 60_000;
let holdMs = LATE_HOLD_MS;

/** Shortens the hold (the soak sends answers later than it); given nothing, restores it. */
export function useLateHold(ms?: number): void {
  holdMs = ms ?? LATE_HOLD_MS;
}

const unsettled = new Map<string, number>();

export function isUnsettled(key: string): boolean {
  return unsettled.has(key);
}

/** Holds the keys of `op` from the moment its call runs out of time until that call has really ended. */
export function holdUntilEnded(op: PendingOp): LateCall {
  const keys = rowKeys(op);
  return (stillRunning) => {
    for (const k of keys) unsettled.set(k, (unsettled.get(k) ?? 0) + 1);
    let released = false;
    const release = (): void => {
      if (released) return;
      released = true;
      clearTimeout(cap);
      for (const k of keys) {
        const n = (unsettled.get(k) ?? 1) - 1;
        if (n > 0) unsettled.set(k, n);
        else unsettled.delete(k);
      }
    };
    const cap = setTimeout(release, holdMs);
    void stillRunning.then(release);
  };
}
