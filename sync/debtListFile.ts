// The debounced hand-over of the debt-list text to whichever writer the page has: the desktop
// host, or in a browser the folder the shopkeeper chose (sync/debtListFolder.ts); never from a
// ledger that is not the user's whole one.

import { debtListText } from '../ledger/debtList';
import { S } from '../ledger/state';
import { forgetFolderStatus, writeToFolder } from './debtListFolder';
import { _hostInvoke, hasHostChannel } from './hostBridge';

const DEBOUNCE_MS = 500;

let _txtPending = false;

/** Called after every change of the ledger. */
export function scheduleBackup(): void {
  scheduleTxt();
}

/** Asks for a rewrite of the file; a burst of requests within 500 ms gives one write. */
export function scheduleTxt(): void {
  if (_txtPending) return;
  _txtPending = true;
  setTimeout(() => {
    // Cleared before the build, so a change made while this text is on its way gets a write of its own.
    _txtPending = false;
    void saveDebtListTxt();
  }, DEBOUNCE_MS);
}

let withheld = false;

/**
 * While set, the file is not written: the ledger in memory is not the user's (it failed to load),
 * and the file keeps what it last held.
 */
export function withholdDebtList(on: boolean): void {
  withheld = on;
  if (on) forgetFolderStatus();
}

/** The debt list of the ledger now, or null while the ledger is not the user's whole one. */
export function currentDebtListText(): string | null {
  return withheld ? null : debtListText(S, new Date());
}

/** Builds the text from the ledger now and hands it to the page's writer; every failure is silent. */
export async function saveDebtListTxt(): Promise<void> {
  if (withheld) return;
  try {
    if (hasHostChannel()) await _hostInvoke('save_debt_list', { content: debtListText(S, new Date()) });
    else await writeToFolder(currentDebtListText);
  } catch {
    // A lost write is repaired by the next change, which rewrites the whole file.
  }
}
