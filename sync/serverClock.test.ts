import { afterEach, describe, expect, it } from 'vitest';
import {
  noteServerDate,
  OFFSET_KEY,
  resetServerClock,
  ServerClock,
  serverNow,
  serverOffset,
} from './serverClock';
import { EDIT_STAMP_KEY, nextEditStamp } from './stamp';
import { useStorage } from './storage';
import { MemoryStorage } from './testing';

afterEach(() => {
  resetServerClock();
  useStorage(new MemoryStorage());
});

/** An answer of a server whose clock reads `server` when this device's reads `local`, after `rtt` ms. */
function answer(server: number, local: number, rtt: number): void {
  const at = server + rtt / 2;
  noteServerDate(new Date(Math.floor(at / 1000) * 1000).toUTCString(), local, local + rtt);
}

describe('the offset from the server clock', () => {
  it.each([
    ['this clock 10 min slow', -600_000],
    ['this clock 10 min fast', 600_000],
    ['the same clock', 0],
    ['this clock 1 s fast', 1_000],
  ])('%s: several answers narrow it to well under a second', (_name, skew) => {
    const start = Date.UTC(2026, 11, 16, 8, 0, 0, 123);
    for (let i = 0; i < 12; i++) answer(start + i * 1_370, start + i * 1_370 + skew, 40);
    expect(Math.abs(serverOffset() + skew)).toBeLessThanOrEqual(120);
  });

  it('starts anew when this clock is set (an answer outside what it knew)', () => {
    const t = Date.UTC(2026, 0, 1);
    answer(t, t + 600_000, 20);
    answer(t + 5_000, t + 5_000, 20);
    expect(Math.abs(serverOffset())).toBeLessThanOrEqual(1_000);
  });

  it('ignores answers without a readable date, and reads 0 before any', () => {
    noteServerDate(null, 1, 2);
    noteServerDate('not a date', 1, 2);
    expect(serverOffset()).toBe(0);
    expect(serverNow(5)).toBe(5);
  });
});

describe('the offset kept on the device', () => {
  const DAY = 86_400_000;
  const t = Date.UTC(2026, 11, 16, 8);

  /** This device's clock is a day slow: it measures the server, then starts again with `after` as its storage. */
  function restartAfterMeasuring(after: (left: MemoryStorage) => MemoryStorage): void {
    const left = new MemoryStorage();
    useStorage(left);
    for (let i = 0; i < 4; i++) answer(t + i * 1_370, t + i * 1_370 - DAY, 40);
    resetServerClock();
    useStorage(after(left));
  }

  it.each([
    ['the offset measured before', (left: MemoryStorage) => left, DAY],
    ['control: nothing kept, its raw clock', () => new MemoryStorage(), 0],
    [
      'unreadable kept text, its raw clock',
      () => {
        const s = new MemoryStorage();
        s.setItem(OFFSET_KEY, 'not a number');
        return s;
      },
      0,
    ],
  ])('a start before any answer reads the server clock by %s', (_what, after, offset) => {
    restartAfterMeasuring(after);
    expect(Math.abs(serverNow(t) - (t + offset))).toBeLessThan(1_000);
    expect(nextEditStamp(serverNow(t))).toBeGreaterThan(t + offset - 1_000);
  });

  it('the first answer after the start replaces the kept offset', () => {
    restartAfterMeasuring((left) => left);
    answer(t + 10_000, t + 10_000, 40);
    expect(Math.abs(serverOffset())).toBeLessThan(1_000);
  });
});

describe('edit stamps', () => {
  it('each is later than the last, also when the clock goes back', () => {
    useStorage(new MemoryStorage());
    const a = nextEditStamp(10_000);
    const b = nextEditStamp(9_000);
    expect(b).toBeGreaterThan(a);
  });

  it('a stamp from a clock once set ahead is forgotten, unless an edit with it still waits', () => {
    const storage = new MemoryStorage();
    useStorage(storage);
    const ahead = Date.UTC(2031, 0, 1);
    storage.setItem(EDIT_STAMP_KEY, String(ahead));
    const now = Date.UTC(2026, 11, 16);
    expect(nextEditStamp(now, ahead)).toBe(ahead + 1);
    expect(nextEditStamp(now + 1)).toBe(now + 1);
  });
});

describe('two devices with the same true clock', () => {
  // Three answers each, as a device gets in its first seconds, with round trips of a phone's network.
  const t = Date.UTC(2026, 11, 16, 8, 0, 0, 480);
  const trips = [
    [35, 90, 60],
    [120, 45, 70],
  ] as const;

  /** A device's offset after its answers; `exact` says whether they carry the server's milliseconds. */
  function measured(device: 0 | 1, exact: boolean): number {
    const clock = new ServerClock();
    trips[device].forEach((rtt, i) => {
      const sent = t + device * 310 + i * 870;
      const serverAt = sent + rtt / 2;
      const date = new Date(Math.floor(serverAt / 1000) * 1000).toUTCString();
      clock.note(date, sent, sent + rtt, exact ? String(serverAt) : null);
    });
    return clock.offset();
  }

  it.each([
    { what: "the server's milliseconds", exact: true, within: true },
    { what: 'control: whole-second Date headers alone', exact: false, within: false },
  ])('$what: both offsets within 50 ms of the truth and of each other', ({ exact, within }) => {
    const a = measured(0, exact);
    const b = measured(1, exact);
    const close = Math.abs(a) <= 50 && Math.abs(b) <= 50 && Math.abs(a - b) <= 50;
    expect({ a, b, close }).toEqual({ a, b, close: within });
  });

  it('an unreadable millisecond header falls back to the Date', () => {
    const clock = new ServerClock();
    clock.note(new Date(t).toUTCString(), t, t + 20, 'soon');
    expect(Math.abs(clock.offset())).toBeLessThanOrEqual(1000);
    expect(clock.measured()).toBe(true);
  });
});
