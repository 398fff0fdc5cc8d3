// The keyboard state (which slides the bottom bar away) and bringing a focused field into the
// visible band. On a touch screen the on-screen keyboard shrinks the visible area; in a desktop
// window the same rules run on focus and on window resizes.

import { hasHostChannel } from '../sync/hostBridge';
import { isKeyboardField, isTextInput, maybeId } from './dom';

const MARGIN = 16;
const MIN_SHIFT = 2;

export function setKbd(open: boolean): void {
  document.body.classList.toggle('kbd', open);
}

function visibleBand(): { top: number; height: number } {
  const vv = window.visualViewport;
  return vv ? { top: vv.offsetTop, height: vv.height } : { top: 0, height: window.innerHeight };
}

/**
 * How far to scroll so that a box lies at least `margin` inside the band: positive downward,
 * negative upward, 0 when it already does or the shift is `minShift` px or less.
 */
export function scrollDistance(
  box: { top: number; bottom: number },
  band: { top: number; height: number },
  margin = MARGIN,
  minShift = MIN_SHIFT,
): number {
  let d = 0;
  if (box.bottom > band.top + band.height - margin) d = box.bottom - (band.top + band.height - margin);
  else if (box.top < band.top + margin) d = box.top - (band.top + margin);
  return Math.abs(d) <= minShift ? 0 : d;
}

/** Pins the sign-in screen to the visible height, scrollable, with its card at the top. */
function pinAuthScreen(screen: HTMLElement, height: number): void {
  screen.style.height = `${height}px`;
  screen.classList.add('pinned');
}

function releaseAuthScreen(): void {
  const screen = maybeId('auth-screen');
  if (!screen?.classList.contains('pinned')) return;
  screen.classList.remove('pinned');
  screen.style.height = '';
  screen.scrollTop = 0;
}

/**
 * The box to keep in the visible band for a focused field: the field with the rest of its card's
 * entry form (its submit button below it), as much of it as fits with the field at the top.
 */
export function boxToShow(
  field: { top: number; bottom: number },
  form: { top: number; bottom: number } | null,
  bandHeight: number,
  margin = MARGIN,
): { top: number; bottom: number } {
  if (!form) return field;
  const top = Math.min(field.top, form.top);
  const bottom = Math.max(field.bottom, form.bottom);
  const room = bandHeight - 2 * margin;
  if (bottom - top <= room) return { top, bottom };
  return { top: field.top, bottom: Math.max(field.bottom, Math.min(bottom, field.top + room)) };
}

export function positionInputAboveKeyboard(inputEl: HTMLElement): void {
  const band = visibleBand();
  const screen = inputEl.closest<HTMLElement>('#auth-screen');
  if (screen) pinAuthScreen(screen, band.height);
  const form = inputEl.closest<HTMLElement>('.if')?.getBoundingClientRect() ?? null;
  const d = scrollDistance(boxToShow(inputEl.getBoundingClientRect(), form, band.height), band);
  if (d === 0) return;
  if (screen) screen.scrollTop += d;
  else window.scrollBy(0, d);
}

let remembered: HTMLElement | null = null;

/** The page-wide focus, visible-area and touch rules; installed once at page start. */
export function installKeyboardWatch(): void {
  document.addEventListener('focusin', (ev) => {
    const t = ev.target;
    if (isKeyboardField(t)) setKbd(true);
    if (isTextInput(t)) {
      setTimeout(() => {
        if (document.activeElement !== t) return;
        remembered = t;
        positionInputAboveKeyboard(t);
      }, 320);
    }
  });
  document.addEventListener('focusout', (ev) => {
    const t = ev.target;
    if (isKeyboardField(t)) {
      setTimeout(() => {
        if (!isKeyboardField(document.activeElement)) setKbd(false);
      }, 60);
    }
    if (isTextInput(t)) {
      setTimeout(() => {
        if (isTextInput(document.activeElement)) return;
        remembered = null;
        releaseAuthScreen();
      }, 80);
    }
  });

  const vv = window.visualViewport;
  let tallest = visibleBand().height;
  let lastHeight = tallest;
  let queued = false;
  const onViewport = (): void => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      const h = visibleBand().height;
      tallest = Math.max(tallest, h);
      setKbd(h < tallest - 100);
      if (remembered && Math.abs(h - lastHeight) > 60) positionInputAboveKeyboard(remembered);
      lastHeight = h;
    });
  };
  (vv ?? window).addEventListener('resize', onViewport);
  vv?.addEventListener('scroll', onViewport);

  // In the desktop window on a touch screen: no pinch zoom, and a quick second tap neither zooms
  // nor clicks. A browser keeps its zoom.
  if (hasHostChannel()) blockTouchZoom();
}

function blockTouchZoom(): void {
  document.addEventListener(
    'touchmove',
    (ev) => {
      if (ev.touches.length > 1) ev.preventDefault();
    },
    { passive: false },
  );
  let lastTouchEnd = 0;
  // Event times, not the wall clock: a clock set back must not swallow taps.
  document.addEventListener(
    'touchend',
    (ev) => {
      const t = ev.timeStamp;
      if (lastTouchEnd > 0 && t - lastTouchEnd <= 300) ev.preventDefault();
      lastTouchEnd = t;
    },
    { passive: false },
  );
}
