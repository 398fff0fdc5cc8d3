// Stamps taken when the user acts: milliseconds of the clock, but strictly increasing on this
// device, across restarts too, also when the clock goes back. The backend keeps the values of the
// newest stamp; temporary ids are stamps as well, so they never repeat.

import { readText, writeText } from './storage';

export const STAMP_KEY = 'tvl_last_stamp';

let last = 0;

/** The next stamp: later than every one given before on this device. */
export function nextStamp(now: number = Date.now()): number {
  const stored = Number(readText(STAMP_KEY));
  if (Number.isFinite(stored) && stored > last) last = stored;
  last = Math.max(Math.floor(now), last + 1);
  writeText(STAMP_KEY, String(last));
  return last;
}

export const EDIT_STAMP_KEY = 'tvl_last_edit_stamp';

/** How far a kept edit stamp may be ahead of the clock before it counts as a clock once set ahead. */
const AHEAD_SLACK_MS = 60_000;

/**
 * The stamp of an edit (of a customer's fields, a removal, the shop's name), read on the server's
 * clock (`now`, corrected by the measured offset): later than the last edit stamp of this device,
 * so its own later edit always wins over its earlier one, and later than `waiting`, the newest
 * stamp of its edits still on their way. A kept stamp far ahead of `now` came from a clock once set
 * ahead: once none of its edits waits, it is forgotten, and stamps follow the clock again (the
 * database never kept it ahead of its own clock).
 */
export function nextEditStamp(now: number, waiting = 0): number {
  let kept = Number(readText(EDIT_STAMP_KEY));
  if (!Number.isFinite(kept) || kept > now + AHEAD_SLACK_MS) kept = 0;
  const stamp = Math.max(Math.floor(now), kept + 1, Math.floor(waiting) + 1);
  writeText(EDIT_STAMP_KEY, String(stamp));
  return stamp;
}
