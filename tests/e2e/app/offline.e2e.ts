// The ledger when the backend is out of reach: work goes on, the indicator says so, and once the
// server is back every change arrives exactly once, also after the window was closed in between.
// And one profile used by two shopkeepers in turn: neither sees nor sends the other's ledger.

import { afterEach, describe, expect, it } from 'vitest';
import type { Session } from '../desktop/webdriver.mjs';
import {
  type Account,
  addCustomer,
  backendLedger,
  card,
  closeApp,
  closeHome,
  debtListOf,
  dialogEntry,
  type Home,
  ledgerLines,
  newAccount,
  newHome,
  openApp,
  press,
  register,
  signIn,
  startServer,
  stopServer,
  tab,
  textOf,
  textsOf,
  waitShown,
  waitValue,
} from './support';

let home: Home;
afterEach(async ({ task }) => {
  await startServer().catch(() => undefined);
  await closeHome(home, task);
});

/** Waits until the backend holds exactly `lines` for this shopkeeper (one queue pass and some). */
async function backendHolds(account: Account, lines: string[]): Promise<void> {
  await waitValue(
    'the backend',
    async () => ledgerLines((await backendLedger(account)).customers),
    lines,
    40_000,
  );
}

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

const pill = (session: Session) => textOf(session, '#sync-lbl');

async function openDetail(session: Session, name: string): Promise<void> {
  const css = await card(session, name);
  await press(session, `${css} .cc-row`);
  await press(session, `${css} [data-action="profile"]`);
  await waitShown(session, '#dv-debt');
}

describe('without the backend', () => {
  it('keeps a new customer, its entries and a void, and sends each once when the server is back', async () => {
    home = newHome();
    const account = newAccount('offline');
    const app = await openApp(home);
    await register(app, account);
    await stopServer();

    await addCustomer(app, 'Nigar Əliyeva', '0701112233', '200');
    await openDetail(app, 'Nigar Əliyeva');
    await dialogEntry(app, 'borc', '25');
    await waitValue('the debt', () => textOf(app, '#dv-debt'), '25,00 ₼');
    await dialogEntry(app, 'borc', '15');
    await waitValue('the debt', () => textOf(app, '#dv-debt'), '40,00 ₼');
    await press(app, '#dv-hist [data-action="void"]');
    await press(app, '[data-action="m-ok"]');
    await waitValue('the debt after the void', () => textOf(app, '#dv-debt'), '25,00 ₼');
    await waitValue('the indicator', () => pill(app), 'Oflayn', 40_000);

    await startServer();
    await backendHolds(account, ['Nigar Əliyeva | 0701112233 | 200 | 25 | borc 25, borc 15 voided']);
    await waitValue('the indicator', () => pill(app), 'Sinxron', 40_000);
    await fileMatchesBackend(account);
  });

  it('replays what was queued when the window was closed, after a restart, once', async () => {
    home = newHome();
    const account = newAccount('restart');
    const first = await openApp(home);
    await register(first, account);
    await stopServer();
    await addCustomer(first, 'Tural Hüseynov', '0509998877', '80');
    await openDetail(first, 'Tural Hüseynov');
    await dialogEntry(first, 'borc', '12.40');
    await waitValue('the debt', () => textOf(first, '#dv-debt'), '12,40 ₼');
    await closeApp(first);

    await startServer();
    const second = await openApp(home);
    await waitShown(second, '#app', 30_000);
    await waitValue('the restored ledger', () => textsOf(second, '#clist .cc-name'), ['Tural Hüseynov']);
    await backendHolds(account, ['Tural Hüseynov | 0509998877 | 80 | 12.4 | borc 12.4']);
    // Another pass must not send anything twice.
    await waitValue('the indicator', () => pill(second), 'Sinxron', 40_000);
    expect(ledgerLines((await backendLedger(account)).customers)).toEqual([
      'Tural Hüseynov | 0509998877 | 80 | 12.4 | borc 12.4',
    ]);
    await fileMatchesBackend(account);
  });
});

describe('two shopkeepers on one profile', () => {
  it("the second never sees the first one's ledger, and the first one's queued change stays theirs", async () => {
    home = newHome();
    const first = newAccount('first');
    const second = newAccount('second');
    const app = await openApp(home);
    await register(app, first);
    await addCustomer(app, 'Ramin Bağırov', '0551231212', '60');
    await backendHolds(first, ['Ramin Bağırov | 0551231212 | 60 | 0 | ']);

    // A change made while the server is away stays queued through the sign-out.
    await stopServer();
    await addCustomer(app, 'Səbinə Qasımova', '0553213232', '90');
    await tab(app, 'settings');
    await press(app, '[data-action="logout"]');
    await waitShown(app, '#auth-screen');
    await startServer();

    await register(app, second);
    await waitValue('the second ledger', () => textOf(app, '#clist'), 'Müştəri yoxdur');
    await waitValue('the indicator', () => pill(app), 'Sinxron', 40_000);
    expect((await backendLedger(second)).customers).toEqual([]);

    await tab(app, 'settings');
    await press(app, '[data-action="logout"]');
    await waitShown(app, '#auth-screen');
    await signIn(app, first);
    await backendHolds(first, [
      'Ramin Bağırov | 0551231212 | 60 | 0 | ',
      'Səbinə Qasımova | 0553213232 | 90 | 0 | ',
    ]);
    expect((await backendLedger(second)).customers).toEqual([]);
  });
});
