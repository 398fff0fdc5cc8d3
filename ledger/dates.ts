// Local calendar days (YYYY-MM-DD) and month keys (YYYY-MM). Everything follows the computer's
// time zone; nothing here uses UTC.

import { MONTHS } from './format';

const DAY_MS = 86_400_000;

/** Two digits with a leading zero. */
export function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

function monthKey(year: number, month: number): string {
  return `${String(year).padStart(4, '0')}-${pad2(month)}`;
}

/** The local day string of a moment. */
export function dayString(d: Date): string {
  return `${monthKey(d.getFullYear(), d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** Today's local day string. */
export function td(): string {
  return dayString(new Date());
}

/** The current local month key. */
export function ymNow(): string {
  return td().slice(0, 7);
}

/** "2026-07" gives "İyul 2026". */
export function ymLbl(ym: string): string {
  const [year = '', month = ''] = ym.split('-');
  return `${MONTHS[Number.parseInt(month, 10) - 1] ?? ''} ${year}`;
}

/** The twelve month keys ending with the current month, oldest first. */
export function last12(): string[] {
  const now = new Date();
  let year = now.getFullYear();
  let month = now.getMonth() + 1;
  const keys: string[] = [];
  for (let i = 0; i < 12; i++) {
    keys.push(monthKey(year, month));
    month -= 1;
    if (month === 0) {
      month = 12;
      year -= 1;
    }
  }
  return keys.reverse();
}

/** Milliseconds of local midnight at the start of a day string. */
function localMidnight(day: string): number {
  const year = Number(day.slice(0, 4));
  const month = Number(day.slice(5, 7));
  const date = Number(day.slice(8, 10));
  return new Date(year, month - 1, date).getTime();
}

// A burst of ratings measures many days against the same today; its midnight is kept.
let todayKey = '';
let todayMs = 0;

/**
 * Whole days from a day string to today (or to the given day). Rounding absorbs the 23- and
 * 25-hour days where the clock changes; a day in the future gives a negative count.
 */
export function daysSince(day: string, today: string = td()): number {
  if (today !== todayKey) {
    todayMs = localMidnight(today);
    todayKey = today;
  }
  return Math.round((todayMs - localMidnight(day)) / DAY_MS);
}
