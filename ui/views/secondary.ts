// The report, trash and settings views as far as they go today: each its page header; settings
// also the account row with its sign-out button, the only way out in the narrow layout. The
// detail view today shows the customer's header row with its back button.

import { esc } from '../../ledger/format';
import { me } from '../../sync/session';
import { icon } from '../icons';
import { type DetailView, type MainView, renderAll } from '../shell';
import { UI } from '../viewState';

export function pageHeader(eyebrow: string, title: string): string {
  return `<header class="ph"><div class="ph-eye">${esc(eyebrow)}</div><h1 class="ph-title">${esc(title)}</h1></header>`;
}

export const reportView: MainView = { draw: () => pageHeader('Hesabat', 'Hesabat Paneli') };

export const trashView: MainView = { draw: () => pageHeader('Silinmişlər', 'Silinmiş Müştərilər') };

/** The settings view's account row; `logout` is the sign-out handler. */
export function settingsView(logout: () => void): MainView {
  return {
    draw: () =>
      `${pageHeader('Parametrlər', 'Tənzimləmələr')}<div class="st-body"><div class="st-row"><div class="st-l">` +
      `<div class="st-lbl">Hesab</div><div class="st-val">${esc(me.email)}</div></div>` +
      `<button class="st-btn" data-action="logout">Çıxış</button></div></div>`,
    actions: { logout: () => logout() },
  };
}

export const detailView: DetailView = {
  draw: (c) =>
    c
      ? `<div class="dv-head"><button class="dv-back" data-action="back" aria-label="Geri">${icon('left', 16, 1.8)}</button>` +
        `<div><div class="dv-name">${esc(c.name)}</div><div class="dv-sub">${c.transactions.length} əməliyyat` +
        `${c.phone ? ` · ${esc(c.phone)}` : ''}</div></div></div>`
      : '<div class="empty">Tapılmadı</div>',
  actions: {
    back: () => {
      UI.sel = null;
      renderAll();
    },
  },
};
