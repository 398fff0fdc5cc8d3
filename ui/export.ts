// "İxrac Et" in the settings' "Məlumatlar": the whole ledger, customers and entries, active and
// removed, as two CSV files named with the day ("CSV"), or as one workbook of two sheets ("Excel").

import { td } from '../ledger/dates';
import { customersCsv, customersFileName, entriesCsv, entriesFileName } from '../ledger/exportCsv';
import { customersSheet, entriesSheet, workbookFileName } from '../ledger/exportSheets';
import { S } from '../ledger/state';
import { failureText, saveCsv, savedText, saveXlsx } from './fileSave';
import { LIBRARY_FAILED, LibraryUnavailable } from './lazyLibrary';
import { toast } from './shell';
import { xlsxBlob } from './xlsxFile';

let exporting = false;

/** Runs one export at a time, and says how it went and, in the window, where the files are. */
async function exportOnce(write: (day: string) => Promise<string | null>): Promise<void> {
  if (exporting) return;
  exporting = true;
  try {
    const folder = await write(td());
    toast(savedText('Məlumatlar ixrac edildi', folder));
  } catch (err) {
    toast(`İxrac alınmadı: ${err instanceof LibraryUnavailable ? LIBRARY_FAILED : failureText(err)}`);
  } finally {
    exporting = false;
  }
}

export function exportLedger(): Promise<void> {
  return exportOnce(async (day) => {
    // Both texts are made before either is written, so the two files show the same ledger.
    const customers = customersCsv(S);
    const entries = entriesCsv(S);
    await saveCsv(customersFileName(day), customers);
    return saveCsv(entriesFileName(day), entries);
  });
}

/** Lets the page paint once before long work holds it. */
function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

export function exportWorkbook(): Promise<void> {
  return exportOnce(async (day) => {
    // The sheets are taken before the library runs, so the workbook shows the ledger of the click.
    const sheets = [customersSheet(S), entriesSheet(S)];
    // A large shop's workbook takes seconds to write, and the page cannot answer meanwhile.
    toast('Excel faylı hazırlanır…');
    await nextPaint();
    return saveXlsx(workbookFileName(day), await xlsxBlob(sheets));
  });
}
