// The text size of the whole page, "Normal" or "Böyük", kept on this device. The larger size
// scales everything drawn (text, boxes and spacing alike), so no layout crowds; the window's own
// zoom stays off.

export type TextSize = 'normal' | 'big';

export const TEXT_SIZE_KEY = 'tvl_text_size';

export const TEXT_SIZES: readonly [TextSize, string][] = [
  ['normal', 'Normal'],
  ['big', 'Böyük'],
];

export function textSize(): TextSize {
  try {
    return localStorage.getItem(TEXT_SIZE_KEY) === 'big' ? 'big' : 'normal';
  } catch {
    return 'normal';
  }
}

function apply(size: TextSize): void {
  document.documentElement.classList.toggle('text-big', size === 'big');
}

/** Applies the size kept on this device; runs before the page is first drawn. */
export function applyStoredTextSize(): void {
  apply(textSize());
}

export function setTextSize(size: TextSize): void {
  try {
    localStorage.setItem(TEXT_SIZE_KEY, size);
  } catch {
    // Storage refused: the size holds until the window closes.
  }
  apply(size);
}
