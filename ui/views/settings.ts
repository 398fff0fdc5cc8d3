// The settings view: the shop's name, the account with its sign-out, and the ledger's figures.

import { esc } from '../../ledger/format';
import { me } from '../../sync/session';
import { doLogout } from '../auth';
import { pageHeader } from '../markup';
import type { View } from '../shell';

export const settingsView: View = {
  draw: () =>
    `${pageHeader('Parametrlər', 'Tənzimləmələr')}<div class="st-body"><div class="st-row"><div class="st-l">` +
    `<div class="st-lbl">Hesab</div><div class="st-val">${esc(me.email)}</div></div>` +
    `<button class="st-btn" data-action="logout">Çıxış</button></div></div>`,
  actions: { logout: () => doLogout() },
};
