// Open cards close by themselves when they scroll out of the middle band of the window, unless an
// entry form is open in them.

import { cardEl } from './card';
import { closePanel } from './cardPanel';
import { UI } from './viewState';

/** The strips at the top and the bottom of the window, outside the band, as a share of its height. */
export const BAND_STRIP = 0.15;

/**
 * One report of the watch for an open card: whether it is to close now. A card that has never
 * been inside the band since it opened is kept: it opened in a strip (the last card of the list,
 * half hidden at the bottom edge) and is being brought to the middle, so it must not snap shut.
 * `seen` holds the cards that have been inside.
 */
export function bandReport(seen: Set<string>, id: string, inside: boolean, hasForm: boolean): boolean {
  if (inside) {
    seen.add(id);
    return false;
  }
  return seen.has(id) && !hasForm;
}

const seenInside = new Set<string>();
let watch: IntersectionObserver | null = null;

/** A card that opens starts without having been inside the band. */
export function openedAfresh(id: string): void {
  seenInside.delete(id);
}

function onReport(wrap: HTMLElement, inside: boolean): void {
  const id = wrap.dataset.id;
  // A card replaced by a redraw reports as outside; only the card on screen counts.
  if (id === undefined || !wrap.isConnected || !UI.expanded.has(id)) return;
  if (!bandReport(seenInside, id, inside, UI.activeForm.has(id))) return;
  UI.expanded.delete(id);
  UI.activeForm.delete(id);
  seenInside.delete(id);
  closePanel(wrap);
}

/** (Re)starts the watch over every open card on screen. */
export function observeOpenCards(): void {
  watch?.disconnect();
  watch = null;
  for (const id of seenInside) if (!UI.expanded.has(id)) seenInside.delete(id);
  if (UI.expanded.size === 0) return;
  const strip = `-${BAND_STRIP * 100}%`;
  const next = new IntersectionObserver(
    (entries) => {
      for (const e of entries) onReport(e.target as HTMLElement, e.isIntersecting);
    },
    { rootMargin: `${strip} 0px ${strip} 0px` },
  );
  for (const id of UI.expanded) {
    const wrap = cardEl(id);
    if (wrap) next.observe(wrap);
  }
  watch = next;
}
