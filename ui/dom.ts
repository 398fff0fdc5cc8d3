// Small DOM helpers: element lookup and the one delegated listener per region.

export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const el = document.getElementById(id);
  if (!el) throw new Error(`#${id} is missing from the page`);
  return el as T;
}

export function maybeId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

/** Handles an action: the element carrying `data-action` and the event. */
export type ActionHandler = (el: HTMLElement, ev: Event) => void;
export type ActionTable = Record<string, ActionHandler | undefined>;

/**
 * One listener on `region` for `type`: the nearest element with `data-action` inside the region
 * names the handler, looked up in `table()` when the event arrives, so a region whose content is
 * redrawn keeps its one listener.
 */
export function delegate(region: HTMLElement, type: string, table: () => ActionTable): void {
  region.addEventListener(type, (ev) => {
    const target = ev.target instanceof Element ? ev.target : null;
    const el = target?.closest<HTMLElement>('[data-action]');
    if (!el || !region.contains(el)) return;
    const handler = table()[el.dataset.action ?? ''];
    handler?.(el, ev);
  });
}

/** Fields that bring up a keyboard: text-like inputs, text areas and selection lists. */
export function isTextInput(el: unknown): el is HTMLInputElement | HTMLTextAreaElement {
  if (el instanceof HTMLTextAreaElement) return true;
  if (!(el instanceof HTMLInputElement)) return false;
  return !/^(button|checkbox|color|file|hidden|image|radio|range|reset|submit)$/.test(el.type);
}

export function isKeyboardField(el: unknown): boolean {
  return isTextInput(el) || el instanceof HTMLSelectElement;
}
