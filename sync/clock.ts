// The clock behind a seam, so tests can fix the time that ids and backups carry.

let source: () => number = () => Date.now();

/** Milliseconds since 1970-01-01 00:00 UTC. */
export function now(): number {
  return source();
}

/** Replaces the clock; nothing restores the real one. */
export function useClock(fn: () => number): void {
  source = fn;
}
