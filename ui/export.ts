// "İxrac Et": the whole ledger, customers and entries, active and removed, as two CSV files
// named with the day.

import { td } from '../ledger/dates';
import { customersCsv, customersFileName, entriesCsv, entriesFileName } from '../ledger/exportCsv';
import { S } from '../ledger/state';
import { failureText, saveCsv, savedText } from './fileSave';
import { toast } from './shell';

let exporting = false;

export async function exportLedger(): Promise<void> {
  if (exporting) return;
  exporting = true;
  const day = td();
  try {
    // Both texts are made before either is written, so the two files show the same ledger.
    const customers = customersCsv(S);
    const entries = entriesCsv(S);
    await saveCsv(customersFileName(day), customers);
    const folder = await saveCsv(entriesFileName(day), entries);
    toast(savedText('Məlumatlar ixrac edildi', folder));
  } catch (err) {
    toast(`İxrac alınmadı: ${failureText(err)}`);
  } finally {
    exporting = false;
  }
}
