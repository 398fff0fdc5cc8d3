// Easing along a cubic Bézier curve, the page's card curve, and an eased scroll of the page.

export type Ease = (progress: number) => number;

/** ((A·t + B)·t + C)·t for one coordinate of a curve from 0 to 1 with control values a1, a2. */
function coefficients(a1: number, a2: number): [a: number, b: number, c: number] {
  return [1 - 3 * a2 + 3 * a1, 3 * a2 - 6 * a1, 3 * a1];
}

/**
 * The easing of the cubic Bézier curve from (0,0) to (1,1) with control points (x1,y1) and
 * (x2,y2): the curve's parameter for a progress x is found by at most six Newton steps from
 * t = x, and the curve's y there is the eased value. Nothing is clamped.
 */
export function cubicBezierEase(x1: number, y1: number, x2: number, y2: number): Ease {
  const [ax, bx, cx] = coefficients(x1, x2);
  const [ay, by, cy] = coefficients(y1, y2);
  const xAt = (t: number) => ((ax * t + bx) * t + cx) * t;
  const slopeAt = (t: number) => 3 * ax * t * t + 2 * bx * t + cx;
  return (x) => {
    let t = x;
    for (let i = 0; i < 6; i++) {
      const slope = slopeAt(t);
      if (slope === 0) break;
      t -= (xAt(t) - x) / slope;
    }
    return ((ay * t + by) * t + cy) * t;
  };
}

/** The curve cards open, close and scroll along; CSS writes it as cubic-bezier(0.16, 1, 0.3, 1). */
export const cardEase: Ease = cubicBezierEase(0.16, 1, 0.3, 1);
export const CARD_CURVE = 'cubic-bezier(0.16, 1, 0.3, 1)';

/**
 * Scrolls the page from where it is to `targetY` over `duration` ms along `easeFn`, one step per
 * animation frame. Less than a pixel away, nothing moves. A running scroll is not stopped.
 */
export function animateScrollTo(targetY: number, duration: number, easeFn: Ease): void {
  const start = window.scrollY;
  const distance = targetY - start;
  if (Math.abs(distance) < 1) return;
  let first: number | undefined;
  const step = (now: number) => {
    first ??= now;
    const progress = Math.min(1, (now - first) / duration);
    window.scrollTo(0, start + distance * easeFn(progress));
    if (progress < 1) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}
