// The flying amount: a short "+12,00 ₼" or "−12,00 ₼" that rises from a point of the window and
// fades, confirming an entry where the user is looking.

import type { TxType } from '../ledger/types';
import { money } from './markup';

/** How long a flying amount stays in the page; its animation takes exactly this long. */
export const FLY_MS = 1000;

/** Places a flying amount centred on window point (x, y), its top edge on y. */
export function flyAt(x: number | undefined, y: number | undefined, amount: number, kind: TxType): void {
  if (x === undefined || y === undefined || !Number.isFinite(x) || !Number.isFinite(y)) return;
  const el = document.createElement('div');
  el.className = `fly ${kind}`;
  // U+2212 for a payment: the hyphen-minus is too short beside the figures at this weight.
  el.textContent = `${kind === 'borc' ? '+' : '\u2212'}${money(amount)}`;
  el.style.left = `${x}px`;
  el.style.top = `${y}px`;
  document.body.append(el);
  setTimeout(() => el.remove(), FLY_MS);
}

/** Where a flying amount starts for `el`: its horizontal centre and its top edge. */
export function flyPoint(el: Element): { x: number; y: number } {
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top };
}

/** A flying amount rising from the top centre of `el`. */
export function flyDeltaAt(el: Element, amount: number, kind: TxType): void {
  const p = flyPoint(el);
  flyAt(p.x, p.y, amount, kind);
}
