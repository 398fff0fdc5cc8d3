// A shopkeeper's day in the real window, scenario by scenario. After each, the backend's rows
// (read as that shopkeeper) equal what the window shows, and the debt-list file in the test's
// Documents folder holds the text the ledger gives.

import { afterEach, describe, expect, it } from 'vitest';
import {
  type Account,
  backendLedger,
  closeApp,
  closeHome,
  debtListOf,
  type Home,
  newAccount,
  newHome,
  openApp,
  register,
  saveShot,
  textOf,
  waitShown,
  waitValue,
} from './support';

let home: Home;
afterEach(async ({ task }) => {
  await closeHome(home, task);
});

/** The file and the backend's ledger agree once the page's debounced write has landed. */
async function fileMatchesBackend(account: Account): Promise<void> {
  const ledger = await backendLedger(account);
  await waitValue(
    'the debt-list file',
    async () => {
      const { file, expected } = debtListOf(home, ledger);
      return file === expected ? 'same' : file;
    },
    'same',
  );
}

describe('a new shopkeeper', () => {
  it('registers, sees the empty ledger under the shop name, and is still signed in after a restart', async () => {
    home = newHome();
    const account = newAccount('day');
    const first = await openApp(home);
    await waitShown(first, '#auth-screen');
    await register(first, account);
    await waitValue('the empty list', () => textOf(first, '#clist'), 'Müştəri yoxdur');
    expect(await textOf(first, '.ph-title')).toBe(account.shop);
    await saveShot(first, 'empty-ledger');

    const ledger = await backendLedger(account);
    expect(ledger.shopName).toBe(account.shop);
    expect(ledger.customers).toEqual([]);
    await fileMatchesBackend(account);

    await closeApp(first);
    const second = await openApp(home);
    await waitShown(second, '#app', 30_000);
    await waitValue('the empty list after the restart', () => textOf(second, '#clist'), 'Müştəri yoxdur');
  });
});
