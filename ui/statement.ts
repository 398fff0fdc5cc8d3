// "Çıxarış": a customer's statement, printed through the system's print dialog (which can also
// save a PDF) or saved as a CSV file or an .xlsx workbook.

import { td } from '../ledger/dates';
import { statementCsv, statementFileName } from '../ledger/exportCsv';
import { statementSheet } from '../ledger/exportSheets';
import { esc } from '../ledger/format';
import { fC, S } from '../ledger/state';
import { type Statement, statementOf } from '../ledger/statement';
import type { Id } from '../ledger/types';
import { _hostInvoke, hasHostChannel } from '../sync/hostBridge';
import { closeM, openDialog } from './dialog';
import { failureText, saveCsv, savedText, saveXlsx } from './fileSave';
import { LIBRARY_FAILED, LibraryUnavailable } from './lazyLibrary';
import { money } from './markup';
import { toast } from './shell';
import { sheetHtml } from './statementSheet';
import { xlsxBlob } from './xlsxFile';

const SHEET_ID = 'print-sheet';

function currentStatement(id: Id): Statement | undefined {
  const c = fC(id);
  return c ? statementOf(c, S.shopName, td()) : undefined;
}

/**
 * Puts the statement on a sheet that only the printout shows, then asks for the print dialog: in
 * the desktop window through the host (the web view's own window.print() opens none there), where
 * the sheet stays until the next statement replaces it, since the host prints after this returns;
 * in a browser through window.print().
 */
export function printStatement(s: Statement): void {
  document.getElementById(SHEET_ID)?.remove();
  const sheet = document.createElement('div');
  sheet.id = SHEET_ID;
  sheet.innerHTML = sheetHtml(s);
  document.body.append(sheet);
  if (hasHostChannel()) {
    _hostInvoke('print_page', {}).catch((err: unknown) => toast(`Çap alınmadı: ${failureText(err)}`));
    return;
  }
  window.addEventListener('afterprint', () => sheet.remove(), { once: true });
  window.print();
}

export async function saveStatement(s: Statement, as: 'csv' | 'xlsx'): Promise<void> {
  try {
    const folder =
      as === 'csv'
        ? await saveCsv(statementFileName(s), statementCsv(s))
        : await saveXlsx(statementFileName(s), await xlsxBlob([statementSheet(s)]));
    toast(savedText('Çıxarış saxlanıldı', folder));
  } catch (err) {
    toast(`Çıxarış saxlanılmadı: ${err instanceof LibraryUnavailable ? LIBRARY_FAILED : failureText(err)}`);
  }
}

/** The statement dialog of customer `id`: what it holds, and the two ways out. */
export function mStatement(id: Id): void {
  const s = currentStatement(id);
  if (!s) return;
  const body =
    `<div class="xs-sum"><div><span>Müştəri</span><b>${esc(s.name)}</b></div>` +
    `<div><span>Əməliyyat</span><b>${s.rows.length}</b></div>` +
    `<div><span>Yekun qalıq</span><b>${money(s.closing)}</b></div></div>` +
    '<div class="m-row"><button class="btn-sec" data-action="xs-csv">CSV Saxla</button>' +
    '<button class="btn-sec" data-action="xs-xlsx">Excel Saxla</button>' +
    '<button class="btn-pri" data-action="xs-print">Çap Et</button></div>';
  openDialog('Çıxarış', body, {
    'xs-print': () => {
      closeM();
      // Drawn afresh: an entry may have come from the server since the dialog opened.
      const now = currentStatement(id);
      if (now) printStatement(now);
    },
    'xs-csv': () => {
      closeM();
      const now = currentStatement(id);
      if (now) void saveStatement(now, 'csv');
    },
    'xs-xlsx': () => {
      closeM();
      const now = currentStatement(id);
      if (now) void saveStatement(now, 'xlsx');
    },
  });
}
