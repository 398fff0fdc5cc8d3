import { describe, expect, it } from 'vitest';
import { keyboardInset } from './keyboardInset';

describe('keyboardInset', () => {
  it.each([
    ['no visual viewport', 740, null, 0],
    ['no keyboard', 740, { height: 740, offsetTop: 0, scale: 1 }, 0],
    ['a keyboard of 300 px', 740, { height: 440, offsetTop: 0, scale: 1 }, 300],
    ['the viewport scrolled within the layout', 740, { height: 440, offsetTop: 100, scale: 1 }, 200],
    ['a browser bar, not a keyboard', 740, { height: 684, offsetTop: 0, scale: 1 }, 0],
    ['pinch zoom, not a keyboard', 740, { height: 370, offsetTop: 0, scale: 2 }, 0],
  ])('%s', (_what, layout, viewport, inset) => {
    expect(keyboardInset(layout, viewport)).toBe(inset);
  });
});
