// Keeping the keyboard focus across redraws. A redraw replaces elements, and a replaced element
// that held the focus leaves it nowhere; each control is therefore known by a key made from what
// it does (its id, or its action and the record it acts on), and the redrawn control with the same
// key takes the focus back.

/** The attributes that, with `data-action`, tell one control from another of the same kind. */
const NAMING = ['tab', 'kind', 'level', 'tid'] as const;

/** A selector that finds this control again after a redraw, or null for one that has no key. */
export function focusKey(el: Element | null): string | null {
  if (!(el instanceof HTMLElement) || el === document.body) return null;
  if (el.id) return `#${CSS.escape(el.id)}`;
  const action = el.dataset.action;
  if (!action) return null;
  let key = `[data-action="${CSS.escape(action)}"]`;
  for (const name of NAMING) {
    const value = el.dataset[name];
    if (value !== undefined) key += `[data-${name}="${CSS.escape(value)}"]`;
  }
  const card = el.closest<HTMLElement>('.cc');
  return card?.dataset.id !== undefined ? `.cc[data-id="${CSS.escape(card.dataset.id)}"] ${key}` : key;
}

function isShown(el: HTMLElement): boolean {
  return el.getClientRects().length > 0 && !el.closest('[hidden], [inert]');
}

/** Focuses the shown control with this key inside `root`; false when there is none. */
export function refocus(key: string | null, root: ParentNode = document): boolean {
  if (key === null) return false;
  for (const el of root.querySelectorAll<HTMLElement>(key)) {
    if (!isShown(el)) continue;
    el.focus({ preventScroll: true });
    return document.activeElement === el;
  }
  return false;
}

/** True when the focus is on nothing in particular (the page itself). */
export function focusLost(): boolean {
  const el = document.activeElement;
  return el === null || el === document.body || !el.isConnected;
}

/**
 * Runs `redraw`, which may replace the focused control inside `region`; afterwards the control with
 * the same key has the focus, or, when the redraw left none, `fallback` does.
 */
export function keepFocus(
  region: HTMLElement,
  redraw: () => void,
  fallback?: () => HTMLElement | null,
): void {
  const active = document.activeElement;
  const key = active && region.contains(active) ? focusKey(active) : null;
  redraw();
  if (key === null || region.contains(document.activeElement)) return;
  if (refocus(key, region)) return;
  if (focusLost()) fallback?.()?.focus({ preventScroll: true });
}
