// A card's panel opening and closing in place: the open look, the panel's height eased open or
// shut, and the page scrolled so that the opening card comes to the middle of the window.

import { fC } from '../ledger/state';
import { nextRun } from './anim';
import { panelHtml } from './card';
import { animateScrollTo, CARD_CURVE, cardEase } from './ease';
import { clearFormSlot, updateQaBtns } from './inlineForm';

export const OPEN_MS = 400;
const CLOSE_S = 0.35;
export const CLOSED_AFTER_MS = 360;

function resetPanelStyle(panel: HTMLElement): void {
  panel.style.height = '';
  panel.style.transition = '';
}

/**
 * How much the cards above `wrap` are still to shrink: a card closing while another opens moves
 * the opening card up by its panel's height, and the centring scroll allows for it.
 */
function shrinkAbove(wrap: HTMLElement): number {
  let sum = 0;
  for (const other of wrap.parentElement?.querySelectorAll<HTMLElement>('.cc.closing') ?? []) {
    if (other.compareDocumentPosition(wrap) & Node.DOCUMENT_POSITION_FOLLOWING) {
      sum += other.querySelector<HTMLElement>('.cc-panel')?.offsetHeight ?? 0;
    }
  }
  return sum;
}

/** Opens a card's panel: measured once, grown over 0.4 s while the page scrolls it to the middle. */
export function openPanel(wrap: HTMLElement): void {
  const panel = wrap.querySelector<HTMLElement>('.cc-panel');
  if (!panel) return;
  const current = nextRun(wrap);
  wrap.classList.remove('closing');
  const c = fC(wrap.dataset.id ?? '');
  // A closed card's panel is drawn only when it opens.
  if (c && !panel.firstElementChild) panel.innerHTML = panelHtml(c);
  const closedHeight = wrap.offsetHeight - panel.offsetHeight;

  wrap.classList.add('open');
  wrap.querySelector('.cc-row')?.setAttribute('aria-expanded', 'true');
  panel.style.transition = 'none';
  panel.style.height = 'auto';
  const h = panel.offsetHeight;
  panel.style.height = '0px';

  const top = wrap.getBoundingClientRect().top + window.scrollY - shrinkAbove(wrap);
  const target = Math.max(0, top + (closedHeight + h) / 2 - window.innerHeight / 2);
  animateScrollTo(target, OPEN_MS, cardEase);

  requestAnimationFrame(() => {
    if (!current()) return;
    panel.style.transition = `height ${OPEN_MS / 1000}s ${CARD_CURVE}`;
    panel.style.height = `${h}px`;
    // Grown, the panel is no longer held to h, so a form opening inside it shows in full.
    setTimeout(() => {
      if (current()) resetPanelStyle(panel);
    }, OPEN_MS);
  });
}

/**
 * Closes a card's panel: its form slot emptied at once, the panel shrunk over 0.35 s; 360 ms
 * later the card looks closed and `cb` runs. A card opened again meanwhile stays open and its
 * `cb` does not run. The caller has already taken the card out of the open ones.
 */
export function closePanel(wrap: HTMLElement, cb?: () => void): void {
  const row = wrap.querySelector<HTMLElement>('.cc-row');
  row?.setAttribute('aria-expanded', 'false');
  const panel = wrap.querySelector<HTMLElement>('.cc-panel');
  // A control of the closing panel gives the focus to the card's row, which stays.
  if (panel?.contains(document.activeElement)) row?.focus({ preventScroll: true });
  if (!panel?.firstElementChild) {
    wrap.classList.remove('open');
    cb?.();
    return;
  }
  const current = nextRun(wrap);
  const slot = panel.querySelector<HTMLElement>('.form-slot');
  if (slot) clearFormSlot(slot);
  const id = wrap.dataset.id;
  if (id !== undefined) updateQaBtns(id, null);

  wrap.classList.add('closing');
  panel.style.transition = 'none';
  panel.style.height = `${panel.offsetHeight}px`;
  void getComputedStyle(panel).opacity;
  panel.style.transition = `height ${CLOSE_S}s ${CARD_CURVE}`;
  panel.style.height = '0px';

  setTimeout(() => {
    if (!current()) return;
    wrap.classList.remove('open', 'closing');
    resetPanelStyle(panel);
    panel.innerHTML = '';
    cb?.();
  }, CLOSED_AFTER_MS);
}
