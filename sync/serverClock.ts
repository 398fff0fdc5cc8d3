// The server's clock as this device sees it: an offset measured from the backend's answers, so that
// edit stamps of two devices compare by one clock. Each answer bounds the offset to an interval (the
// server read its clock between sending and receiving), and the intervals of several answers narrow
// it to about half the quickest round trip. Our server says its clock in milliseconds
// (`X-Server-Time`); a `Date` header, all a hosted backend gives, has whole seconds and bounds it a
// second wider. An answer outside the interval
// (this device's clock was set, or the server's) starts it anew. Without a readable `Date` (a
// browser reads it only where the server exposes it) the offset stays 0, and the database still
// keeps no stamp ahead of its own clock. The offset is kept on the device: a start that cannot
// reach the backend stamps by the last one measured, not by this device's raw clock.

import { readText, writeText } from './storage';

export const OFFSET_KEY = 'tvl_server_offset';

/** What one device knows of the server's clock. */
export class ServerClock {
  private low = Number.NEGATIVE_INFINITY;
  private high = Number.POSITIVE_INFINITY;

  /**
   * Takes one answer's `Date` header (or its `X-Server-Time` in milliseconds, `exactMs`), with this
   * device's clock when the request left and when the answer came.
   */
  note(date: string | null | undefined, sentAt: number, receivedAt: number, exactMs?: string | null): void {
    const exact = exactMs && /^\d{1,16}$/.test(exactMs) ? Number(exactMs) : Number.NaN;
    const serverMs = Number.isFinite(exact) ? exact : date ? Date.parse(date) : Number.NaN;
    if (!Number.isFinite(serverMs) || receivedAt < sentAt) return;
    const low = serverMs - receivedAt;
    const high = serverMs + (Number.isFinite(exact) ? 0 : 1000) - sentAt;
    if (Math.max(low, this.low) <= Math.min(high, this.high)) {
      this.low = Math.max(low, this.low);
      this.high = Math.min(high, this.high);
    } else {
      this.low = low;
      this.high = high;
    }
  }

  /** Whether an answer with a readable `Date` has been seen. */
  measured(): boolean {
    return Number.isFinite(this.low);
  }

  /** Milliseconds to add to this device's clock to read the server's; 0 until an answer is seen. */
  offset(): number {
    return Number.isFinite(this.low) ? Math.round((this.low + this.high) / 2) : 0;
  }
}

let clock = new ServerClock();
let keptText: string | null = null;

export function noteServerDate(
  date: string | null | undefined,
  sentAt: number,
  receivedAt: number,
  exactMs?: string | null,
): void {
  clock.note(date, sentAt, receivedAt, exactMs);
  if (!clock.measured()) return;
  const text = String(clock.offset());
  if (text !== keptText && writeText(OFFSET_KEY, text)) keptText = text;
}

/** The offset measured in this run; before any answer, the one kept from an earlier run, else 0. */
export function serverOffset(): number {
  if (clock.measured()) return clock.offset();
  const kept = Number(readText(OFFSET_KEY));
  return Number.isSafeInteger(kept) ? kept : 0;
}

/** The server's clock now, as well as this device can tell. */
export function serverNow(now: number = Date.now()): number {
  return now + serverOffset();
}

/** Forgets what was measured (tests). */
export function resetServerClock(): void {
  clock = new ServerClock();
  keptText = null;
}

/** A `fetch` that measures the offset from every answer it gets; `now` is this device's clock. */
export function clockedFetch(
  inner: typeof fetch = fetch,
  into: { note: ServerClock['note'] } = { note: noteServerDate },
  now: () => number = Date.now,
): typeof fetch {
  return async (input, init) => {
    const sentAt = now();
    const res = await inner(input, init);
    into.note(res.headers.get('date'), sentAt, now(), res.headers.get('x-server-time'));
    return res;
  };
}
