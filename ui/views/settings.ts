// The settings view: the shop's name, the account with its sign-out, the ledger's export, and the
// ledger's figures.

import { esc } from '../../ledger/format';
import { hasHostChannel } from '../../ledger/hostBridge';
import { totalDebt } from '../../ledger/risk';
import { S } from '../../ledger/state';
import { me } from '../../sync/session';
import { doLogout } from '../auth';
import { isOverLimit } from '../customerList';
import { mShop } from '../dialogs/shop';
import type { ActionTable } from '../dom';
import { exportLedger } from '../export';
import { money, pageHeader } from '../markup';
import type { View } from '../shell';

function settingRow(label: string, value: string, button: string, action: string, look: string): string {
  return (
    `<div class="st-row"><div class="st-l"><div class="st-lbl">${label}</div>` +
    `<div class="st-val" id="st-${action}">${esc(value)}</div></div>` +
    `<button class="st-btn ${look}" type="button" data-action="${action}">${button}</button></div>`
  );
}

function statsBlock(): string {
  const over = S.customers.filter(isOverLimit).length;
  const rows: [string, string][] = [
    ['Ümumi müştəri', String(S.customers.length)],
    ['Cəmi borc', money(totalDebt(S.customers))],
    ['Limiti aşan', String(over)],
    ['Silinmiş müştəri', String(S.deleted.length)],
  ];
  return `<div class="st-stats">${rows
    .map(([label, value]) => `<div class="st-stat"><span>${label}</span><b>${value}</b></div>`)
    .join('')}</div>`;
}

/** Where the debt list lives; said in a browser, which never writes it. */
export const DEBT_LIST_NOTE =
  'Borc siyahısı ("borc-siyahisi.txt") Sənədlər qovluğundakı "Tarvela" qovluğunda saxlanılır. ' +
  'O faylı yalnız masaüstü proqram yazır; brauzerdə yazılmır.';

function debtListNote(): string {
  return hasHostChannel() ? '' : `<p class="st-note" id="st-debt-list">${esc(DEBT_LIST_NOTE)}</p>`;
}

export function rSettings(): string {
  return (
    `${pageHeader('Parametrlər', 'Tənzimləmələr')}<div class="st-body">` +
    settingRow('Mağaza Adı', S.shopName, 'Dəyiş', 'shop', 'sec') +
    settingRow('Hesab', me.email, 'Çıxış', 'logout', 'quiet') +
    settingRow('Məlumatlar', 'Müştərilər və əməliyyatlar, CSV', 'İxrac et', 'export', 'sec') +
    debtListNote() +
    `<div class="st-head">Statistika</div>${statsBlock()}</div>`
  );
}

export const settingsActions: ActionTable = {
  shop: () => mShop(),
  logout: () => doLogout(),
  export: () => void exportLedger(),
};

export const settingsView: View = { draw: rSettings, actions: settingsActions };
