// The plain-text debt list that the desktop host keeps in the user's Documents folder, and the
// debounced hand-over of that text to the host.

import { dayString, pad2 } from './dates';
import { fmt } from './format';
import { _hostInvoke, hasHostChannel } from './hostBridge';
import { getRisk, totalDebt } from './risk';
import { S } from './state';
import type { Customer, LedgerState } from './types';

const RULE = '='.repeat(40);
const LAST_ENTRIES = 5;
const DEBOUNCE_MS = 500;

/** "05.07.2026, 09:03:07": local date and 24-hour time. */
export function stampLine(when: Date): string {
  const [year, month, day] = dayString(when).split('-');
  const time = [when.getHours(), when.getMinutes(), when.getSeconds()].map(pad2).join(':');
  return `${day}.${month}.${year}, ${time}`;
}

/** A customer's lines, each ending in a line feed, and the empty line after them. */
function customerBlock(c: Customer, today: string): string {
  const risk = getRisk(c, today);
  let block =
    `${c.name}  |  Tel: ${c.phone || '—'}\n` +
    `   Borc: ${fmt(c.debt)} ₼   Limit: ${fmt(c.limit)} ₼${risk ? `  [${risk.label}]` : ''}\n`;
  const txs = c.transactions;
  for (let i = txs.length - 1; i >= Math.max(0, txs.length - LAST_ENTRIES); i--) {
    const t = txs[i];
    if (!t || t.voided) continue;
    const debt = t.type === 'borc';
    const note = t.note ? ` (${t.note})` : '';
    block += `   ${t.date}  ${debt ? '+' : '-'}${fmt(t.amount)} ₼  ${debt ? 'Borc' : 'Ödəniş'}${note}\n`;
  }
  return `${block}\n`;
}

// Each block is laid out flat as soon as it is built: a text held as a long chain of joined
// pieces keeps every piece alive and makes the collector copy them over and over.
function flat(text: string): string {
  text.charCodeAt(0);
  return text;
}

/** The whole debt list for a ledger at a moment: lines separated by "\n", none at the end. */
export function debtListText(state: LedgerState, when: Date): string {
  const parts = [
    `TARVELA — BORC SİYAHISI\nTarix: ${stampLine(when)}\nMağaza: ${state.shopName}\n${RULE}\n\n`,
  ];
  if (state.customers.length === 0) parts.push('Heç bir müştəri yoxdur.\n');
  const today = dayString(when);
  for (const c of state.customers) parts.push(flat(customerBlock(c, today)));
  parts.push(
    `${RULE}\nCƏMİ BORC: ${fmt(totalDebt(state.customers))} ₼\nMüştəri sayı: ${state.customers.length}`,
  );
  return parts.join('');
}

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

/** Builds the text from the ledger now and hands it to the host; every failure is silent. */
export async function saveDebtListTxt(): Promise<void> {
  if (!hasHostChannel()) return;
  try {
    await _hostInvoke('save_debt_list', { content: debtListText(S, new Date()) });
  } catch {
    // A lost write is repaired by the next change, which rewrites the whole file.
  }
}
