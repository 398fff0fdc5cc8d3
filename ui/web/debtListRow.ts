// The debt-list file in the settings of a browser: the folder's row with its one action (choose
// the folder, allow it again, or download the list where folders cannot be written), and the
// quiet line that says, outside the settings, when the file stops being written.

import './debtList.css';
import { esc } from '../../ledger/format';
import { currentDebtListText, saveDebtListTxt } from '../../sync/debtListFile';
import {
  allowFolder,
  checkFolder,
  chooseFolder,
  DEBT_LIST_FILE,
  type FolderStatus,
  folderName,
  folderStatus,
  onFolderStatus,
} from '../../sync/debtListFolder';
import { hasHostChannel } from '../../sync/hostBridge';
import type { ActionTable } from '../dom';
import { download } from '../fileSave';
import { toast } from '../shell';

const ROW_LABEL = 'Borc siyahısı faylı';
const CHOOSE = 'Qovluq seçin';
const ALLOW = 'İcazə ver';
const DOWNLOAD = 'Yüklə';

/** Each status's value line and button in the row. */
const ROW: Record<FolderStatus, [value: string, button: string, action: string]> = {
  unsupported: ['Bu brauzer qovluğa yaza bilmir: siyahını yükləyin', DOWNLOAD, 'dl-download'],
  none: ['Qovluq seçilməyib', CHOOSE, 'dl-choose'],
  granted: ['', CHOOSE, 'dl-choose'],
  prompt: ['Fayla yazmaq üçün icazə lazımdır', ALLOW, 'dl-allow'],
  denied: ['İcazə verilmədi: fayl yazılmır', CHOOSE, 'dl-choose'],
  gone: ['Qovluq tapılmadı: fayl yazılmır', CHOOSE, 'dl-choose'],
  failed: ['Fayl yazıla bilmədi', CHOOSE, 'dl-choose'],
};

/** The statuses the quiet line speaks of, with its text and button. */
const LINE: Partial<Record<FolderStatus, [text: string, button: string, action: string]>> = {
  prompt: ['Borc siyahısı faylını yazmaq üçün brauzer yenidən icazə istəyir.', ALLOW, 'dl-allow'],
  denied: ['Borc siyahısı faylı yazılmır: icazə verilmədi.', CHOOSE, 'dl-choose'],
  gone: ['Borc siyahısı faylı yazılmır: qovluq tapılmadı.', CHOOSE, 'dl-choose'],
};
const CLOSE = 'Bağla';
const NOT_READY = 'Borc siyahısı hələ hazır deyil: məlumatlar yüklənir.';
const NOT_CHOSEN = 'Qovluq seçilə bilmədi.';

function rowMarkup(now: FolderStatus | undefined): string {
  const [value, button, action] = now ? ROW[now] : ['', CHOOSE, 'dl-choose'];
  const shown = now === 'granted' ? `${folderName()}/${DEBT_LIST_FILE}` : value;
  return (
    `<div class="st-row" id="dl-row"><div class="st-l"><div class="st-lbl">${ROW_LABEL}</div>` +
    `<div class="st-val" id="st-debt-list">${esc(shown)}</div></div>` +
    `<button class="st-btn sec" type="button" data-action="${action}">${button}</button></div>`
  );
}

/** The row, in a browser only: in the desktop window the host writes the file. */
export function debtListRow(): string {
  if (hasHostChannel()) return '';
  const now = folderStatus();
  if (now === undefined) void checkFolder();
  return rowMarkup(now);
}

function redrawRow(now: FolderStatus | undefined): void {
  const row = document.getElementById('dl-row');
  if (row) row.outerHTML = rowMarkup(now);
}

// ---- the quiet line -----------------------------------------------------------------------------

/** The statuses the shopkeeper closed the line for, until the status changes. */
let closed: FolderStatus | undefined;

function drawLine(now: FolderStatus | undefined): void {
  document.getElementById('dl-ask')?.remove();
  if (now !== closed) closed = undefined;
  const line = now && now !== closed ? LINE[now] : undefined;
  if (!line || hasHostChannel()) return;
  const [text, button, action] = line;
  const el = document.createElement('div');
  el.id = 'dl-ask';
  el.className = 'update-note dl-ask';
  el.setAttribute('role', 'status');
  el.innerHTML =
    `<span>${esc(text)}</span><button class="st-btn sec" type="button" data-action="${action}">${button}</button>` +
    `<button class="st-btn quiet" type="button" data-action="dl-close">${CLOSE}</button>`;
  el.addEventListener('click', (ev) => {
    const target = ev.target instanceof Element ? ev.target.closest<HTMLElement>('[data-action]') : null;
    const run = target ? debtListActions[target.dataset.action ?? ''] : undefined;
    run?.(target as HTMLElement, ev);
  });
  document.body.append(el);
}

onFolderStatus((now) => {
  redrawRow(now);
  drawLine(now);
});

// ---- the actions --------------------------------------------------------------------------------

async function choose(): Promise<void> {
  let now: FolderStatus | undefined;
  try {
    now = await chooseFolder();
  } catch {
    toast(NOT_CHOSEN);
    return;
  }
  if (now === 'granted') await saveDebtListTxt();
}

async function allow(): Promise<void> {
  if ((await allowFolder()) === 'granted') await saveDebtListTxt();
}

function downloadList(): void {
  const text = currentDebtListText();
  if (text === null) {
    toast(NOT_READY);
    return;
  }
  download(DEBT_LIST_FILE, new Blob([text], { type: 'text/plain;charset=utf-8' }));
}

export const debtListActions: ActionTable = {
  'dl-choose': () => void choose(),
  'dl-allow': () => void allow(),
  'dl-download': () => downloadList(),
  'dl-close': () => {
    closed = folderStatus();
    document.getElementById('dl-ask')?.remove();
  },
};
