// Opening and closing a customer card in place, one open card at a time.

import { fC } from '../ledger/state';
import { ccH, redrawCard } from './card';
import { UI } from './viewState';

/** A click on a card's row: opens it (closing any other) or closes it, at once. */
export function toggleCard(id: string, wrap: HTMLElement): void {
  if (UI.expanded.has(id)) {
    UI.expanded.delete(id);
    UI.activeForm.delete(id);
  } else {
    const others = [...UI.expanded];
    UI.expanded.clear();
    for (const other of others) {
      UI.activeForm.delete(other);
      redrawCard(other);
    }
    UI.activeForm.delete(id);
    UI.expanded.add(id);
  }
  const c = fC(id);
  if (c) wrap.outerHTML = ccH(c);
}
