// How far the ledger in memory has read the shop's change feed: the head it was read up to, for
// the user whose whole ledger it is. It is kept with that user's kept ledger, so a start that
// shows the kept one reads only what changed since.

let current: { user: string; at: number } | null = null;

/** The cursor of `user`'s ledger in memory; null when it has none (a full read comes first). */
export function cursorOf(user: string): number | null {
  return current && current.user === user ? current.at : null;
}

/** The ledger in memory is `user`'s read up to `at`. */
export function setCursor(user: string, at: number): void {
  current = { user, at };
}

/** The ledger in memory no longer follows the feed (another user's is coming). */
export function dropCursor(): void {
  current = null;
}
