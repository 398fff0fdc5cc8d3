// A click on a card's row: the open card closes; any other card opens, closing the one open.

import { observeOpenCards, openedAfresh } from './bandWatch';
import { cardEl } from './card';
import { closePanel, openPanel } from './cardPanel';
import { UI } from './viewState';

export function toggleCard(id: string, wrap: HTMLElement): void {
  if (UI.expanded.has(id)) {
    UI.expanded.delete(id);
    UI.activeForm.delete(id);
    closePanel(wrap);
    return;
  }
  for (const other of [...UI.expanded]) {
    UI.expanded.delete(other);
    UI.activeForm.delete(other);
    const otherWrap = cardEl(other);
    if (otherWrap) closePanel(otherWrap);
  }
  UI.activeForm.delete(id);
  UI.expanded.add(id);
  openedAfresh(id);
  openPanel(wrap);
  observeOpenCards();
}
