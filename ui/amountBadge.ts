// The amount badge: confirms an entry under a card's debt figure for a moment.

import { money } from './markup';

export const BADGE_MS = 1200;
const FADE_MS = 250;

/** "+12,50 ₼" for a debt, "−12,50 ₼" (a real minus sign) for a payment; replaces a badge still showing. */
export function showCardDelta(wrapEl: Element, amount: number, isAdd: boolean): void {
  const right = wrapEl.querySelector('.cc-right');
  if (!right) return;
  right.querySelector('.cc-delta')?.remove();
  // Inside the card's row button: seen, not read out (the toast says what was recorded).
  const badge = document.createElement('span');
  badge.setAttribute('aria-hidden', 'true');
  badge.className = `cc-delta ${isAdd ? 'borc' : 'odenis'}`;
  badge.textContent = `${isAdd ? '+' : '\u2212'}${money(amount)}`;
  right.append(badge);
  // Drawn transparent in the next frame, it fades in from the frame after.
  requestAnimationFrame(() => requestAnimationFrame(() => badge.classList.add('on')));
  setTimeout(() => {
    badge.classList.remove('on');
    setTimeout(() => badge.remove(), FADE_MS);
  }, BADGE_MS);
}
