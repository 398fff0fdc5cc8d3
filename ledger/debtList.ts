// The plain-text debt list that the desktop host keeps in the user's Documents folder; its
// hand-over to the host is sync/debtListFile.ts.

import { dayString, pad2 } from './dates';
import { fmt } from './format';
import { entriesRevision } from './revisions';
import { getRisk, totalDebt } from './risk';
import type { Customer, LedgerState, Transaction } from './types';

const RULE = '='.repeat(40);
const LAST_ENTRIES = 5;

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

/** A customer's block as last built, with what it was built from. */
interface Block {
  text: string;
  name: string;
  phone: string;
  debt: number;
  limit: number;
  transactions: Transaction[];
  count: number;
  revision: number;
}

// Blocks are kept between builds and built again only for customers that changed, so one new
// entry costs one block, not the whole shop. A rating reads today: a new day starts afresh.
let blocks = new WeakMap<Customer, Block>();
let blocksDay = '';

function cachedBlock(c: Customer, today: string): string {
  const held = blocks.get(c);
  if (
    held &&
    held.name === c.name &&
    held.phone === c.phone &&
    held.debt === c.debt &&
    held.limit === c.limit &&
    held.transactions === c.transactions &&
    held.count === c.transactions.length &&
    held.revision === entriesRevision(c)
  ) {
    return held.text;
  }
  const text = flat(customerBlock(c, today));
  blocks.set(c, {
    text,
    name: c.name,
    phone: c.phone,
    debt: c.debt,
    limit: c.limit,
    transactions: c.transactions,
    count: c.transactions.length,
    revision: entriesRevision(c),
  });
  return text;
}

/**
 * The whole debt list for a ledger at a moment: lines separated by "\n", none at the end. The
 * kept blocks are joined by plain concatenation, which links them rather than copying them: the
 * text is laid out in one piece only where it is handed over.
 */
export function debtListText(state: LedgerState, when: Date): string {
  let text = `TARVELA — BORC SİYAHISI\nTarix: ${stampLine(when)}\nMağaza: ${state.shopName}\n${RULE}\n\n`;
  if (state.customers.length === 0) text += 'Heç bir müştəri yoxdur.\n';
  const today = dayString(when);
  if (today !== blocksDay) {
    blocks = new WeakMap();
    blocksDay = today;
  }
  for (const c of state.customers) text += cachedBlock(c, today);
  return `${text}${RULE}\nCƏMİ BORC: ${fmt(totalDebt(state.customers))} ₼\nMüştəri sayı: ${state.customers.length}`;
}
