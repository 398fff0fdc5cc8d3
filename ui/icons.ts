// Our line drawings on a 24 × 24 grid: unfilled, stroked with the current text colour.

const PATHS = {
  people:
    '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/>' +
    '<path d="M15.5 4.7a3.5 3.5 0 0 1 0 6.6"/><path d="M18 14.5c2.1.8 3.5 2.8 3.5 5.5"/>',
  chart:
    '<path d="M3.5 20.5h17"/><path d="M6.5 17v-6"/><path d="M11 17V5"/><path d="M15.5 17v-4"/><path d="M20 17V8.5"/>',
  trash:
    '<path d="M4 7h16"/><path d="M9.5 7V4.5h5V7"/><path d="M6 7l1 13h10l1-13"/><path d="M10 11v5.5"/>' +
    '<path d="M14 11v5.5"/>',
  gear:
    '<circle cx="12" cy="12" r="3"/><path d="M12 3v2.5M12 18.5V21M3 12h2.5M18.5 12H21M5.6 5.6l1.8 1.8' +
    'M16.6 16.6l1.8 1.8M5.6 18.4l1.8-1.8M16.6 7.4l1.8-1.8"/><circle cx="12" cy="12" r="6.5"/>',
  plus: '<path d="M12 5v14"/><path d="M5 12h14"/>',
  check: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  edit:
    '<path d="M11 4.5H5.5a1 1 0 0 0-1 1v13a1 1 0 0 0 1 1h13a1 1 0 0 0 1-1V13"/>' +
    '<path d="M17.5 3.5l3 3L12 15l-4 1 1-4z"/>',
  cross: '<path d="M6 6l12 12"/><path d="M18 6L6 18"/>',
  search: '<circle cx="11" cy="11" r="6.5"/><path d="M16 16l4.5 4.5"/>',
  down: '<path d="M6 9l6 6 6-6"/>',
  left: '<path d="M15 6l-6 6 6 6"/>',
  right: '<path d="M9 6l6 6-6 6"/>',
  alert: '<path d="M12 3.5L2.5 20h19z"/><path d="M12 10v4.5"/><path d="M12 17.3v.2"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5"/><path d="M12 16.3v.2"/>',
  calendar:
    '<rect x="3.5" y="5" width="17" height="15" rx="2"/><path d="M3.5 10h17"/><path d="M8 3v4M16 3v4"/>',
  chat: '<path d="M4.5 19.5l1.2-3.6A8 8 0 1 1 8.6 18.6z"/><path d="M9 9.5c0 3 2.5 5.5 5.5 5.5"/>',
  sheet: '<path d="M6 3.5h8.5L18.5 7.5v13H6z"/><path d="M14 3.5v4.5h4.5"/><path d="M9 12h6.5M9 15.5h6.5"/>',
  sort: '<path d="M4 6h9"/><path d="M4 12h6.5"/><path d="M4 18h4"/><path d="M17.5 5v14"/><path d="M14.5 16l3 3 3-3"/>',
} as const;

export type IconName = keyof typeof PATHS;

/** An icon of `size` px drawn at stroke width `stroke`, as markup. */
export function icon(name: IconName, size: number, stroke: number, cls = ''): string {
  return (
    `<svg class="ic${cls ? ` ${cls}` : ''}" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" ` +
    `stroke="currentColor" stroke-width="${stroke}" stroke-linecap="round" stroke-linejoin="round" ` +
    `aria-hidden="true">${PATHS[name]}</svg>`
  );
}

/** Four arcs in Google's colours forming a "G", 18 px. */
export const GOOGLE_MARK =
  '<svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke-width="3.6" aria-hidden="true">' +
  '<path d="M19.2 8.2A8 8 0 0 0 6.1 6.6" stroke="#EA4335"/>' +
  '<path d="M6.1 6.6a8 8 0 0 0 0 10.8" stroke="#FBBC05"/>' +
  '<path d="M6.1 17.4a8 8 0 0 0 12.5-1.9" stroke="#34A853"/>' +
  '<path d="M18.6 15.5A8 8 0 0 0 20 12h-7.5" stroke="#4285F4"/></svg>';
