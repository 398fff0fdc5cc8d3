// The detail view of one customer: header with the back button, debt panel, actions and the
// whole history. "Tapılmadı" when the selected customer is not an active one.

import { esc } from '../../ledger/format';
import { fC } from '../../ledger/state';
import { icon } from '../icons';
import { renderAll, type View } from '../shell';
import { UI } from '../viewState';

export const detailView: View = {
  draw: () => {
    const c = fC(UI.sel);
    if (!c) return '<div class="empty">Tapılmadı</div>';
    return (
      `<div class="dv-head"><button class="dv-back" data-action="back" aria-label="Geri">${icon('left', 16, 1.8)}</button>` +
      `<div><div class="dv-name">${esc(c.name)}</div><div class="dv-sub">${c.transactions.length} əməliyyat` +
      `${c.phone ? ` · ${esc(c.phone)}` : ''}</div></div></div>`
    );
  },
  actions: {
    back: () => {
      UI.sel = null;
      renderAll();
    },
  },
};
