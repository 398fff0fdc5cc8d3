// What is typed in the open cards' entry forms, kept across a redraw that draws the forms anew
// (a change that came from elsewhere while the shopkeeper was typing).

interface Typed {
  selector: string;
  value: string;
  focused: boolean;
}

/** The fields of an open form, each known by its card, the form's kind and the field. */
function fieldSelector(field: HTMLInputElement): string | null {
  const card = field.closest<HTMLElement>('.cc')?.dataset.id;
  const kind = field.closest<HTMLElement>('.if')?.dataset.kind;
  const name = field.classList.contains('if-amt')
    ? 'if-amt'
    : field.classList.contains('if-note')
      ? 'if-note'
      : null;
  if (card === undefined || kind === undefined || name === null) return null;
  return `.cc[data-id="${CSS.escape(card)}"] .if[data-kind="${CSS.escape(kind)}"] .${name}`;
}

/**
 * Reads what is typed in the forms inside `region`; the function it gives puts it back into the
 * same forms drawn again (and the focus into the field that had it).
 */
export function keepTyped(region: HTMLElement | null): () => void {
  const kept: Typed[] = [];
  for (const field of region?.querySelectorAll<HTMLInputElement>('.if input') ?? []) {
    const selector = fieldSelector(field);
    const focused = document.activeElement === field;
    if (selector === null || (field.value === '' && !focused)) continue;
    kept.push({ selector, value: field.value, focused });
  }
  return () => {
    for (const k of kept) {
      const field = document.querySelector<HTMLInputElement>(k.selector);
      if (!field) continue;
      field.value = k.value;
      if (k.focused) field.focus({ preventScroll: true });
    }
  };
}
