// An entry recorded while the backend could not be reached shows under a temporary id until the
// backend has it; from then on the ledger, the kept copy, the export and a reopened window name it
// by the stored row's id, also when an older copy kept it under the temporary one.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { entriesCsv } from '../../ledger/exportCsv';
import { S } from '../../ledger/state';
import type { Customer, Transaction } from '../../ledger/types';
import { addCustomer, addTransaction, deleteTransaction } from '../../operations/operations';
import { setCursor } from '../../sync/cursor';
import { KEPT_PREFIX, type Kept, keepLedger } from '../../sync/keptLedger';
import { showKeptLedger } from '../../sync/ledgerCache';
import { takeLedger } from '../../sync/ledgerOwner';
import { bringLedger, pull } from '../../sync/pull';
import { flushQueue } from '../../sync/replay';
import { allSent } from '../../sync/sendOrder';
import { MemoryStorage } from '../../sync/testing';
import { type Account, entriesOf, isRest, newAccount, openPage, type Page, until } from './support';

let page: Page;
let user: Account;

beforeEach(async () => {
  page = await openPage();
  user = await newAccount('ids');
  await page.signIn(user);
  takeLedger(user.id);
  expect(await bringLedger()).toBe('loaded');
});
afterEach(async () => {
  await allSent();
  await page.close();
});

async function confirmedCustomer(): Promise<Customer> {
  addCustomer('Kənan', '050', 500);
  const c = S.customers.at(-1) as Customer;
  await until(() => typeof c.id === 'number');
  await allSent();
  return c;
}

/** Records 25 on `c` offline, then lets the queue send it; gives the entry and its stored row's id. */
async function entrySentLater(c: Customer): Promise<{ entry: Transaction; storedId: number }> {
  page.online.value = false;
  addTransaction(c.id, 'borc', 25, '');
  const entry = c.transactions.at(-1) as Transaction;
  expect(String(entry.id)).toMatch(/^tmp_/);
  page.online.value = true;
  await flushQueue();
  const stored = entriesOf(user.id).find((r) => r.client_id === entry.clientId);
  if (!stored) throw new Error('the entry never reached the backend');
  return { entry, storedId: stored.id };
}

/** The storage a window opened again finds. */
function leftBehind(): MemoryStorage {
  const left = new MemoryStorage();
  for (const [k, v] of page.storage.items) left.setItem(k, v);
  return left;
}

async function reopen(stored: MemoryStorage, backendUp: boolean): Promise<void> {
  await page.close();
  page = await openPage(false, stored);
  if (!backendUp) page.proxy.plan = ({ method, path }) => (isRest(method, path) ? 'refuse' : null);
  await page.signIn(user);
  // The new window's memory holds nobody's ledger yet.
  takeLedger('');
  takeLedger(user.id);
  expect(showKeptLedger()).toBe(true);
}

const shownIds = () => S.customers.flatMap((c) => c.transactions.map((t) => String(t.id)));

describe('an entry recorded offline', () => {
  it('takes the stored id once the backend has it: ledger, export, kept copy, a reopened window, a void asked for before', async () => {
    const c = await confirmedCustomer();
    const { entry, storedId } = await entrySentLater(c);
    const tempId = entry.id;
    expect(await pull()).toBe('unchanged');
    expect(entry.id).toBe(storedId);
    const csv = entriesCsv(S);
    expect(csv).toContain(String(storedId));
    expect(csv).not.toContain('tmp_');

    keepLedger();
    const kept = JSON.parse(page.storage.getItem(`${KEPT_PREFIX}${user.id}`) ?? '{}') as Kept;
    expect(kept.customers.flatMap((k) => k.transactions.map((t) => t.id))).toEqual([storedId]);

    // A void button drawn before the id came names the entry by its temporary id.
    expect(deleteTransaction(c.id, tempId)).toBe(true);
    await allSent();
    expect(entriesOf(user.id).find((r) => r.id === storedId)?.voided).toBe(true);

    await reopen(leftBehind(), false);
    expect(shownIds()).toEqual([String(storedId)]);
  });

  it('kept under its temporary id by an older copy, it takes the stored id at the next start', async () => {
    const c = await confirmedCustomer();
    const { storedId } = await entrySentLater(c);
    await pull();
    keepLedger();
    // The copy as it was kept while the temporary id stayed after the send.
    const key = `${KEPT_PREFIX}${user.id}`;
    const kept = JSON.parse(page.storage.getItem(key) ?? '{}') as Kept;
    for (const k of kept.customers) for (const t of k.transactions) t.id = `tmp_${t.clientId}`;
    page.storage.setItem(key, JSON.stringify(kept));
    const stored = leftBehind();

    // Control: from the kept cursor a pull alone never reads the row again, and the id stays.
    await reopen(stored, true);
    setCursor(user.id, kept.cursor as number);
    await pull();
    expect(shownIds()).toEqual([expect.stringMatching(/^tmp_/)]);

    await reopen(stored, true);
    expect(await bringLedger()).toBe('loaded');
    expect(shownIds()).toEqual([String(storedId)]);
  });
});
