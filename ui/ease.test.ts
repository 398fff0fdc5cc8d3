import { describe, expect, test } from 'vitest';
import { cardEase, cubicBezierEase } from './ease';

/** The curve's y for progress x, found by bisection on the curve's parameter: a second opinion. */
function byBisection(x1: number, y1: number, x2: number, y2: number, x: number): number {
  const at = (a1: number, a2: number, t: number) =>
    3 * a1 * t * (1 - t) ** 2 + 3 * a2 * t ** 2 * (1 - t) + t ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 80; i++) {
    const mid = (lo + hi) / 2;
    if (at(x1, x2, mid) < x) lo = mid;
    else hi = mid;
  }
  return at(y1, y2, (lo + hi) / 2);
}

describe('cubicBezierEase', () => {
  test.each([0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95])(
    'the card curve at %f lies on cubic-bezier(0.16, 1, 0.3, 1)',
    (x) => {
      expect(cardEase(x)).toBeCloseTo(byBisection(0.16, 1, 0.3, 1, x), 9);
    },
  );

  test('ends: 0 at 0 and 1 at 1', () => {
    expect(cardEase(0)).toBe(0);
    expect(cardEase(1)).toBeCloseTo(1, 12);
  });

  test('a flat control pair (x = y) is the straight line; a zero slope at the ends gives no NaN', () => {
    for (const ease of [cubicBezierEase(0.25, 0.25, 0.75, 0.75), cubicBezierEase(0, 0, 1, 1)]) {
      for (const x of [0, 0.1, 0.33, 0.5, 0.9, 1]) expect(ease(x)).toBeCloseTo(x, 9);
    }
    expect(cubicBezierEase(0, 0, 1, 1)(0)).toBe(0);
    expect(cubicBezierEase(0, 0, 1, 1)(1)).toBe(1);
  });

  test('nothing is clamped: a curve that overshoots passes above 1', () => {
    const back = cubicBezierEase(0.34, 1.56, 0.64, 1);
    expect(back(0.6)).toBeGreaterThan(1);
    expect(back(0.6)).toBeCloseTo(byBisection(0.34, 1.56, 0.64, 1, 0.6), 9);
  });
});
