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
