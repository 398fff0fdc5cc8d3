// How much of the layout's bottom the on-screen keyboard covers, as the CSS variable
// `--kb-inset`: where a browser keeps the layout at full height and only the visual viewport
// shrinks, fixed bars and the page's end are lifted above the keyboard by it.

const KEYBOARD_MIN = 80; // less is a browser's own bar coming and going, not a keyboard

/** The keyboard's height from the layout's height and the visual viewport; 0 when zoomed. */
export function keyboardInset(
  layoutHeight: number,
  viewport: { height: number; offsetTop: number; scale: number } | null,
): number {
  if (!viewport || Math.abs(viewport.scale - 1) > 0.01) return 0;
  const covered = Math.round(layoutHeight - viewport.height - viewport.offsetTop);
  return covered >= KEYBOARD_MIN ? covered : 0;
}

export function installKeyboardInset(): void {
  const vv = window.visualViewport;
  if (!vv) return;
  const update = (): void => {
    const inset = keyboardInset(window.innerHeight, vv);
    document.documentElement.style.setProperty('--kb-inset', `${inset}px`);
  };
  vv.addEventListener('resize', update);
  vv.addEventListener('scroll', update);
  update();
}
