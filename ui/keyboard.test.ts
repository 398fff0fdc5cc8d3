import { describe, expect, it } from 'vitest';
import { boxToShow, scrollDistance } from './keyboard';

const band = { top: 0, height: 600 };

describe('scrollDistance', () => {
  it.each([
    ['inside the band', 100, 140, 0],
    ['2 px too low', 546, 586, 0],
    ['3 px too low', 547, 587, 3],
    ['far below', 800, 840, 256],
    ['2 px too high', 14, 54, 0],
    ['3 px too high', 13, 53, -3],
    ['above the band', -100, -60, -116],
  ])('%s', (_what, top, bottom, distance) => {
    expect(scrollDistance({ top, bottom }, band)).toBe(distance);
  });

  it('measures against a moved visible area', () => {
    expect(scrollDistance({ top: 400, bottom: 440 }, { top: 100, height: 300 })).toBe(56);
  });
});

describe('boxToShow', () => {
  it.each([
    ['a field outside a form', { top: 500, bottom: 540 }, null, { top: 500, bottom: 540 }],
    [
      'a form that fits: all of it, its button below the field',
      { top: 300, bottom: 340 },
      { top: 260, bottom: 460 },
      { top: 260, bottom: 460 },
    ],
    [
      'a form taller than the band: the field at the top and what fits below it',
      { top: 300, bottom: 340 },
      { top: 100, bottom: 1000 },
      { top: 300, bottom: 868 },
    ],
  ])('%s', (_what, field, form, shown) => {
    expect(boxToShow(field, form, 600)).toEqual(shown);
  });
});
