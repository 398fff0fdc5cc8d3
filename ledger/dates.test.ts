import { afterEach, describe, expect, it, vi } from 'vitest';
import { daysSince, last12, td, ymLbl, ymNow } from './dates';

afterEach(() => {
  vi.useRealTimers();
});

function at(year: number, month: number, day: number, hour = 12): void {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(year, month - 1, day, hour));
}

describe('today and the current month', () => {
  it('pads month and day and follows the local clock, not UTC', () => {
    at(2026, 7, 5, 0);
    expect(td()).toBe('2026-07-05');
    expect(ymNow()).toBe('2026-07');
    at(2026, 12, 31, 23);
    expect(td()).toBe('2026-12-31');
  });
});

describe('ymLbl', () => {
  it.each([
    ['2026-06', 'İyun 2026'],
    ['2026-07', 'İyul 2026'],
    ['2025-01', 'Yanvar 2025'],
    ['2026-12', 'Dekabr 2026'],
  ])('%s is %s', (ym, label) => {
    expect(ymLbl(ym)).toBe(label);
  });
});

describe('last12', () => {
  const aprilToMarch = [
    '2025-04',
    '2025-05',
    '2025-06',
    '2025-07',
    '2025-08',
    '2025-09',
    '2025-10',
    '2025-11',
    '2025-12',
    '2026-01',
    '2026-02',
    '2026-03',
  ];

  it.each([1, 29, 30, 31])('on the %ith of March runs from April to March', (day) => {
    at(2026, 3, day);
    expect(last12()).toEqual(aprilToMarch);
  });

  it('in January reaches back into the previous year', () => {
    at(2026, 1, 15);
    const keys = last12();
    expect(keys[0]).toBe('2025-02');
    expect(keys[11]).toBe('2026-01');
    expect(new Set(keys).size).toBe(12);
  });

  it('in July 2026 runs from August 2025', () => {
    at(2026, 7, 31, 23);
    expect([last12()[0], last12()[11]]).toEqual(['2025-08', '2026-07']);
  });
});

describe('daysSince', () => {
  it('runs in a zone that changes its clock', () => {
    expect(new Date(2026, 2, 28).getTimezoneOffset()).not.toBe(new Date(2026, 2, 30).getTimezoneOffset());
  });

  it.each([
    ['the spring change (a 23-hour day)', '2026-03-30', '2026-03-28', 2],
    ['the autumn change (a 25-hour day)', '2026-10-26', '2026-10-24', 2],
    ['the change day itself', '2026-03-29', '2026-03-28', 1],
    ['a whole year across both changes', '2027-01-01', '2026-01-01', 365],
    ['the same day', '2026-07-15', '2026-07-15', 0],
    ['a day in the future', '2026-07-15', '2026-07-20', -5],
  ])('counts whole days across %s', (_what, today, day, days) => {
    expect(daysSince(day, today)).toBe(days);
  });

  it('measures against today by default, whatever the hour', () => {
    at(2026, 3, 30, 0);
    expect(daysSince('2026-03-28')).toBe(2);
    at(2026, 3, 30, 23);
    expect(daysSince('2026-03-28')).toBe(2);
  });
});
