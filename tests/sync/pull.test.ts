// The pull against the real server: rows changed elsewhere (written here as the database's
// superuser, which the feed's triggers number as any writer's) reach the page's ledger, past the
// read cap, with rows changing while the pages are read, and with the floor or the head telling
// it to read the whole ledger again. After each, the ledger equals the stored rows.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { S } from '../../ledger/state';
import type { Customer } from '../../ledger/types';
import { addCustomer, addTransaction, deleteTransaction, updateCustomer } from '../../operations/operations';
import { cursorOf, setCursor } from '../../sync/cursor';
import { takeLedger } from '../../sync/ledgerOwner';
import { bringLedger, pull } from '../../sync/pull';
import { allSent } from '../../sync/sendOrder';
import { ledgerShown, ledgerStored } from './ledgers';
import { type Account, entriesOf, isRest, lit, newAccount, openPage, type Page, sql, until } from './support';

let page: Page;
let user: Account;

beforeEach(async () => {
  page = await openPage();
  user = await newAccount('pl');
  await page.signIn(user);
  takeLedger(user.id);
  expect(await bringLedger()).toBe('loaded');
});
afterEach(async () => {
  await allSent();
  await page.close();
});

function storedCustomer(name: string): number {
  return Number(
    sql(`insert into public.customers (owner_id, name, phone, debt_limit, debt)
         values (${lit(user.id)}, ${lit(name)}, '050', 0, 0) returning id`),
  );
}

function storedEntries(customer: number, count: number): void {
  sql(`insert into public.transactions (owner_id, customer_id, type, amount, tx_date, note)
       select ${lit(user.id)}, ${customer}, 'borc', n, '2026-12-01', '' from generate_series(1, ${count}) n`);
}

const head = () => Number(sql(`select head from public.shop_heads where owner_id = ${lit(user.id)}`));
const feedReads = (table: string) =>
  page.proxy.seen.filter((s) => isRest(s.method, s.path, table) && s.path.includes('change_no=gt.')).length;

describe('the pull', () => {
  it("tells whether it changed what is shown: nothing new, this device's own rows read back, a change from elsewhere", async () => {
    expect(await pull()).toBe('unchanged');
    addCustomer('Öz', '050', 100);
    const c = S.customers.at(-1) as Customer;
    await until(() => typeof c.id === 'number');
    addTransaction(c.id, 'borc', 5, '');
    await allSent();
    expect(await pull()).toBe('unchanged');
    storedEntries(Number(c.id), 1);
    expect(await pull()).toBe('pulled');
    expect(await pull()).toBe('unchanged');
    expect(ledgerShown()).toEqual(ledgerStored(user.id));
  });

  it('reads past the read cap, page after page, and ends at the head', async () => {
    const c = storedCustomer('Çox');
    storedEntries(c, 2_345);
    expect(await pull()).toBe('pulled');
    expect(feedReads('transactions')).toBe(3);
    expect(cursorOf(user.id)).toBe(head());
    expect(ledgerShown()).toEqual(ledgerStored(user.id));
  });

  it('a row changed between two pages is read as it is after the next pull', async () => {
    const c = storedCustomer('Arada');
    storedEntries(c, 1_500);
    const [first, last] = sql(
      `select min(id) || ',' || max(id) from public.transactions where customer_id = ${c}`,
    ).split(',');
    let changed = false;
    page.proxy.plan = ({ method, path }) => {
      // Before the second page of entries goes out, another device voids one read already and one not yet.
      if (
        !changed &&
        method === 'GET' &&
        path.startsWith('/rest/v1/transactions') &&
        !path.includes(`change_no=gt.${cursorOf(user.id)}&`)
      ) {
        changed = true;
        sql(`update public.transactions set voided = true where id in (${first}, ${last})`);
      }
      return null;
    };
    expect(await pull()).toBe('pulled');
    expect(changed).toBe(true);
    expect(await pull()).toBe('pulled');
    expect(ledgerShown()).toEqual(ledgerStored(user.id));
  });

  it.each([
    [
      'a cursor below the tombstone floor',
      () => sql(`update public.shop_heads set tombstone_floor = head where owner_id = ${lit(user.id)}`),
    ],
    ['a cursor above the head (a restored backend)', () => setCursor(user.id, head() + 50)],
  ])('%s reads the whole ledger again', async (_what, make) => {
    storedEntries(storedCustomer('Bir'), 3);
    make();
    expect(await pull()).toBe('loaded');
    expect(cursorOf(user.id)).toBe(head());
    expect(ledgerShown()).toEqual(ledgerStored(user.id));
  });

  it('an entry row of a customer the ledger lacks (no temporary id stands for it) reads the whole ledger again', async () => {
    const c = storedCustomer('Əskik');
    expect(await pull()).toBe('pulled');
    S.customers = S.customers.filter((x) => x.id !== c);
    storedEntries(c, 2);
    expect(await pull()).toBe('loaded');
    expect(cursorOf(user.id)).toBe(head());
    expect(ledgerShown()).toEqual(ledgerStored(user.id));
  });

  it('pulls while another device writes, and ends equal to the stored rows', async () => {
    const c = storedCustomer('Yazılan');
    let writes = 0;
    const writer = (async () => {
      for (; writes < 40; writes++) {
        storedEntries(c, 7);
        await new Promise((r) => setImmediate(r));
      }
    })();
    let pulls = 0;
    while (writes < 40) {
      expect(await pull()).not.toBe('failed');
      pulls++;
    }
    await writer;
    expect(await pull()).not.toBe('failed');
    expect(pulls).toBeGreaterThan(0);
    expect(ledgerShown()).toEqual(ledgerStored(user.id));
  });

  it('what waits to be sent stays on top of what was pulled', async () => {
    addCustomer('Əli', '050', 100);
    const c = S.customers.at(-1) as Customer;
    await until(() => typeof c.id === 'number');
    await allSent();
    page.online.value = false;
    updateCustomer(c, 'Əli (burada)', c.phone, c.limit);
    addTransaction(c.id, 'borc', 12, '');
    sql(`update public.customers set phone = '077', debt_limit = 300 where id = ${c.id}`);
    storedEntries(Number(c.id), 2);
    expect(await pull()).toBe('pulled');
    const shown = S.customers.find((x) => x.id === c.id) as Customer;
    expect({ name: shown.name, phone: shown.phone, limit: shown.limit }).toEqual({
      name: 'Əli (burada)',
      phone: '077',
      limit: 300,
    });
    expect(shown.debt).toBe(15);
    page.online.value = true;
  });

  it('an entry recorded here keeps the id it is shown under, so a void asked for by it lands', async () => {
    addCustomer('Səbinə', '050', 100);
    const c = S.customers.at(-1) as Customer;
    await until(() => typeof c.id === 'number');
    addTransaction(c.id, 'borc', 30, 'Un');
    const shownId = c.transactions[0]?.id as string;
    await allSent();
    // The pass is followed by a pull, which reads the entry's row back while the view still names
    // it by the id it was drawn with (and a confirmation may be open on it).
    expect(await pull()).toBe('unchanged');
    deleteTransaction(c.id, shownId);
    expect(c.debt).toBe(0);
    await allSent();
    expect(entriesOf(user.id).map((t) => t.voided)).toEqual([true]);
    expect(await pull()).toBe('unchanged');
    expect(ledgerShown()).toEqual(ledgerStored(user.id));
  });

  it('a start with the kept ledger and its cursor reads only what changed', async () => {
    storedEntries(storedCustomer('Köhnə'), 1_200);
    expect(await pull()).toBe('pulled');
    const { keepLedger } = await import('../../sync/keptLedger');
    keepLedger();
    const stored = page.storage;
    await page.close();
    page = await openPage(false, stored);
    await page.signIn(user);
    // A page opened again: the ledger in memory is nobody's until this user's kept one is shown.
    takeLedger('');
    takeLedger(user.id);
    const { showKeptLedger } = await import('../../sync/ledgerCache');
    expect(showKeptLedger()).toBe(true);
    storedEntries(storedCustomer('Yeni'), 10);
    expect(await bringLedger()).toBe('loaded');
    expect(feedReads('transactions')).toBe(1);
    expect(page.proxy.seen.some((s) => s.path.includes('transactions('))).toBe(false);
    expect(ledgerShown()).toEqual(ledgerStored(user.id));
  });
});
