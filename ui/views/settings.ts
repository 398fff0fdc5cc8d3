// The settings view: the shop's name, the account with its sign-out, the ledger's export and
// import, and the ledger's figures.

import { esc } from '../../ledger/format';
import { totalDebt } from '../../ledger/risk';
import { S } from '../../ledger/state';
import { me } from '../../sync/session';
import { doLogout } from '../auth';
import { isOverLimit } from '../customerList';
import { mImport } from '../dialogs/importDialog';
import { mSetAside, mySetAside } from '../dialogs/setAside';
import { mShop } from '../dialogs/shop';
import type { ActionTable } from '../dom';
import { exportLedger, exportWorkbook } from '../export';
import { money, pageHeader } from '../markup';
import { renderAll, type View } from '../shell';
import { setTextSize, TEXT_SIZES, type TextSize, textSize } from '../textSize';
import { debtListActions, debtListRow } from '../web/debtListRow';

function settingButton(button: string, action: string, look: string): string {
  return `<button class="st-btn ${look}" type="button" data-action="${action}">${button}</button>`;
}

function settingRow(
  label: string,
  value: string,
  button: string,
  action: string,
  look: string,
  more = '',
): string {
  return (
    `<div class="st-row"><div class="st-l"><div class="st-lbl">${label}</div>` +
    `<div class="st-val" id="st-${action}">${esc(value)}</div></div>` +
    `<div class="st-acts">${settingButton(button, action, look)}${more}</div></div>`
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

/** Changes the backend refused for good, when there are any: where the user finds them later. */
function setAsideRow(): string {
  const n = mySetAside().length;
  return n === 0
    ? ''
    : settingRow('Göndərilməyənlər', `${n} dəyişiklik kənara qoyulub`, 'Bax', 'set-aside', 'sec');
}

/** "Yazı Ölçüsü": the two sizes as a pair of buttons, the one in use pressed. */
function textSizeRow(): string {
  const now = textSize();
  const buttons = TEXT_SIZES.map(
    ([size, label]) =>
      `<button class="st-seg" type="button" data-action="text-size" data-kind="${size}" aria-pressed="${size === now}">${label}</button>`,
  ).join('');
  return (
    '<div class="st-row"><div class="st-l"><div class="st-lbl" id="st-text-size">Yazı Ölçüsü</div>' +
    `<div class="st-val">${TEXT_SIZES.find(([size]) => size === now)?.[1] ?? ''}</div></div>` +
    `<div class="st-segs" role="group" aria-labelledby="st-text-size">${buttons}</div></div>`
  );
}

export function rSettings(): string {
  return (
    `${pageHeader('Parametrlər', 'Tənzimləmələr')}<div class="st-body">` +
    settingRow('Mağaza Adı', S.shopName, 'Dəyiş', 'shop', 'sec') +
    settingRow('Hesab', me.email, 'Çıxış', 'logout', 'quiet') +
    settingRow(
      'Məlumatlar',
      'İxrac və idxal, CSV və ya Excel',
      'CSV',
      'export',
      'sec',
      settingButton('Excel', 'export-xlsx', 'sec') + settingButton('İdxal', 'import', 'sec'),
    ) +
    setAsideRow() +
    textSizeRow() +
    debtListRow() +
    `<div class="st-head">Statistika</div>${statsBlock()}</div>`
  );
}

export const settingsActions: ActionTable = {
  shop: () => mShop(),
  logout: () => doLogout(),
  export: () => void exportLedger(),
  'set-aside': () => mSetAside(),
  'export-xlsx': () => void exportWorkbook(),
  import: () => mImport(),
  'text-size': (el) => {
    setTextSize(el.dataset.kind === 'big' ? 'big' : ('normal' satisfies TextSize));
    renderAll();
  },
  ...debtListActions,
};

export const settingsView: View = { draw: rSettings, actions: settingsActions };
