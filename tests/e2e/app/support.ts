// What the end-to-end scenarios share: the program in a home of its own, a shopkeeper's hands on
// the window (through WebKitWebDriver), the backend's rows read as that shopkeeper through the
// official client, the debt-list file, and the server taken away and brought back.

import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { debtListText } from '../../../ledger/debtList';
import { fmt } from '../../../ledger/format';
import type { Customer, LedgerState } from '../../../ledger/types';
import { type CustomerRow, mapRowToCustomer } from '../../../sync/gateway';
import { debtListFile, userEnvironment, waitFor } from '../desktop/processes.mjs';
import { openSession, type Session } from '../desktop/webdriver.mjs';

const run = promisify(execFile);

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run these tests through tests/suites/60-e2e-app`);
  return value;
}

export const program = required('TARVELA_APP_PROGRAM');
export const backend = { url: required('TARVELA_APP_URL'), key: required('TARVELA_APP_KEY') };
const serverData = required('TARVELA_APP_SERVER_DATA');
const serverPort = required('TARVELA_APP_SERVER_PORT');
const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../../..');

/** Screenshots of the real window land here, to be looked at. */
export const SHOTS = join(ROOT, 'build/app');
mkdirSync(SHOTS, { recursive: true });

// ---- a home for each scenario --------------------------------------------------------------------

export interface Home {
  dir: string;
  /** The window opened last, for a screenshot when a scenario fails. */
  window?: Session;
  defer(fn: () => unknown): void;
  close(): Promise<void>;
}

/** Ends a scenario: a screenshot of the window when it failed, then the home's clean-up. */
export async function closeHome(home: Home | undefined, task: { name: string; result?: { state?: string } }) {
  if (!home) return;
  if (task.result?.state === 'fail' && home.window) {
    const name = `failed-${task.name.replace(/[^\p{L}\p{N}]+/gu, '-').slice(0, 60)}`;
    console.error(`screenshot of the failed scenario: ${await saveShot(home.window, name).catch(String)}`);
  }
  await home.close();
}

export function newHome(): Home {
  const dir = mkdtempSync(join(tmpdir(), 'tarvela-app-'));
  const cleanups: (() => unknown)[] = [];
  return {
    dir,
    defer: (fn) => cleanups.push(fn),
    async close() {
      for (const fn of cleanups.reverse()) {
        try {
          await fn();
        } catch (error) {
          console.error(`clean-up failed: ${error}`);
        }
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// ---- the window ------------------------------------------------------------------------------------

/** Starts the program for this home and waits for its first screen (sign-in or the ledger). */
export async function openApp(home: Home): Promise<Session> {
  const session = await openSession(program, userEnvironment(home.dir), home.defer);
  home.defer(() => session.end());
  home.window = session;
  await session.navigate('tarvela://localhost/');
  await waitFor('the first screen', () => isShown(session, '#auth-screen, #app'), 30_000);
  return session;
}

/** Closes the window as a user does and waits for the program to end. */
export async function closeApp(session: Session): Promise<void> {
  await session.closeWindow();
  await session.end();
  await session.driver.stop();
}

/** Whether an element matching `css` is on show (present, not hidden, with a box). */
export function isShown(session: Session, css: string): Promise<boolean> {
  return session.execute<boolean>(
    `return [...document.querySelectorAll(arguments[0])]
       .some((e) => e.getClientRects().length > 0 && !e.closest('[hidden]'));`,
    [css],
  );
}

export function waitShown(session: Session, css: string, timeoutMs = 20_000): Promise<boolean> {
  return waitFor(`${css} on show`, () => isShown(session, css), timeoutMs);
}

/** The text of every element matching `css`, in page order, blanks collapsed. */
export function textsOf(session: Session, css: string): Promise<string[]> {
  return session.execute<string[]>(
    `return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.replace(/\\s+/g, ' ').trim());`,
    [css],
  );
}

export async function textOf(session: Session, css: string): Promise<string> {
  return (await textsOf(session, css))[0] ?? '';
}

/**
 * Waits until `read` gives `expected` (compared as JSON); gives the last value read. A read that
 * fails (a server still starting) counts as not yet; the last failure is told if none succeeds.
 */
export async function waitValue<T>(what: string, read: () => Promise<T>, expected: T, timeoutMs = 20_000) {
  let last: T | undefined;
  let failure: unknown;
  try {
    await waitFor(
      what,
      async () => {
        try {
          last = await read();
        } catch (e) {
          failure = e;
          return false;
        }
        return JSON.stringify(last) === JSON.stringify(expected);
      },
      timeoutMs,
    );
  } catch {
    const seen =
      last === undefined && failure !== undefined ? `the read failed: ${failure}` : JSON.stringify(last);
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, last seen ${seen}`);
  }
  return last as T;
}

/** Waits until an element matching `css` is on show, then clicks it. */
export async function press(session: Session, css: string): Promise<void> {
  await waitShown(session, css);
  // WebDriver scrolls a target only to the bottom edge, under the fixed bottom bar; a user brings
  // it to the middle first.
  await session.execute(
    `[...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length > 0)
       ?.scrollIntoView({ block: 'center', behavior: 'instant' });`,
    [css],
  );
  await steady(session, css);
  await waitFor(`${css} clickable`, () => clicked(session, css));
}

/**
 * Waits until the element on show stops moving (a card opening grows and scrolls to the middle):
 * WebDriver clicks at a point it read a moment before, as a finger would land where it aimed.
 */
async function steady(session: Session, css: string): Promise<void> {
  let last = '';
  await waitFor(`${css} at rest`, async () => {
    const rect = await session.execute<string>(
      `const e = [...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length > 0);
       if (!e) return '';
       const r = e.getBoundingClientRect();
       return [r.x, r.y, r.width, r.height].join(',');`,
      [css],
    );
    const still = rect !== '' && rect === last;
    last = rect;
    return still;
  });
}

/**
 * Clicks `css`; false when a toast or a closing dialog still lies over it, a redraw replaced it or
 * it is still growing into view, as happens for a moment under a finger too.
 */
function clicked(session: Session, css: string): Promise<boolean> {
  return session.click(css).then(
    () => true,
    (error: Error) => {
      if (/click intercepted|not interactable|stale element/.test(error.message)) return false;
      throw error;
    },
  );
}

/**
 * Clears a field and types into it, key by key, as a user would: tapped first, and typed only once
 * it holds the focus (a dialog gives its first field the focus a moment after it opens).
 */
export async function fill(session: Session, css: string, text: string): Promise<void> {
  await waitShown(session, css);
  await waitFor(`${css} focused`, async () => {
    if (!(await clicked(session, css))) return false;
    return session.execute<boolean>(
      'return document.activeElement === document.querySelector(arguments[0]);',
      [css],
    );
  });
  await session.execute('document.querySelector(arguments[0]).value = "";', [css]);
  if (text) await session.type(css, text);
  const value = await session.execute<string>('return document.querySelector(arguments[0]).value;', [css]);
  if (value !== text)
    throw new Error(`${css} holds ${JSON.stringify(value)} after typing ${JSON.stringify(text)}`);
}

/**
 * Saves what the X server shows of the window, as the user sees it. (WebKitWebDriver's own
 * screenshot waits for a compositor this virtual display does not have.)
 */
export async function saveShot(session: Session, name: string): Promise<string> {
  const path = join(SHOTS, `${name}.png`);
  const { x, y, width, height } = await session.windowRect();
  await run('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', path]);
  return path;
}

/** The customers' cards as the window shows them: name, debt and limit. */
export function cardLines(session: Session): Promise<string[]> {
  return session.execute<string[]>(
    `return [...document.querySelectorAll('#clist .cc')].map((c) =>
       [c.querySelector('.cc-name'), c.querySelector('.cc-debt'), c.querySelector('.cc-lim')]
         .map((e) => e.textContent.trim()).join(' | '));`,
  );
}

/** The same lines for customers as the ledger holds them. */
export function expectedCardLines(customers: Customer[]): string[] {
  return customers.map((c) => `${c.name} | ${fmt(c.debt)} ₼ | / ${fmt(c.limit)} ₼`);
}

// ---- a shopkeeper's hands -----------------------------------------------------------------------

/** The selector of a customer's card, found by name (its id changes once the server gives one). */
export async function card(session: Session, name: string): Promise<string> {
  const id = await session.execute<string | null>(
    `const c = [...document.querySelectorAll('#clist .cc')]
       .find((e) => e.querySelector('.cc-name').textContent === arguments[0]);
     return c ? c.dataset.id : null;`,
    [name],
  );
  if (!id) throw new Error(`no card for ${name}`);
  return `#clist .cc[data-id="${id}"]`;
}

export async function tab(session: Session, name: string): Promise<void> {
  await press(session, `[data-action="tab"][data-tab="${name}"]`);
}

export async function addCustomer(session: Session, name: string, phone: string, limit: string) {
  await press(session, '[data-action="new"]');
  await fill(session, '#m-name', name);
  await fill(session, '#m-phone', phone);
  await fill(session, '#m-limit', limit);
  await press(session, '[data-action="m-save"]');
  await waitFor(`the card of ${name}`, async () =>
    (await textsOf(session, '#clist .cc-name')).includes(name),
  );
}

/** Records an entry through the open card's inline form. */
export async function inlineEntry(
  session: Session,
  cardCss: string,
  kind: 'borc' | 'odenis',
  amount: string,
) {
  await press(session, `${cardCss} [data-action="qa"][data-kind="${kind}"]`);
  await fill(session, `${cardCss} .if-amt`, amount);
  await press(session, `${cardCss} .if-go`);
}

/** Records an entry through the detail view's amount dialog. */
export async function dialogEntry(session: Session, kind: 'borc' | 'odenis', amount: string) {
  await press(session, `.dv-acts [data-action="${kind}"]`);
  await fill(session, '#m-amt', amount);
  await press(session, '[data-action="m-save"]');
}

// ---- accounts ------------------------------------------------------------------------------------

export interface Account {
  name: string;
  shop: string;
  email: string;
  password: string;
}

export function newAccount(tag: string): Account {
  const id = randomUUID().slice(0, 8);
  return {
    name: 'Əli Həsənov',
    shop: `Bərəkət ${id}`,
    email: `${tag}-${id}@tarvela.test`,
    password: 'gizli-şifrə-1',
  };
}

/** Registers through the sign-in screen's second mode; the program then opens the ledger. */
export async function register(session: Session, a: Account): Promise<void> {
  // The screen stays in the mode it was left in, also across a sign-out.
  if (!(await isShown(session, '#auth-name'))) await press(session, '#mode-link');
  await waitShown(session, '#auth-name');
  await fill(session, '#auth-name', a.name);
  await fill(session, '#auth-shop', a.shop);
  await fill(session, '#auth-email', a.email);
  await fill(session, '#auth-pass', a.password);
  await fill(session, '#auth-pass2', a.password);
  await session.click('#email-btn');
  await waitShown(session, '#app', 30_000);
}

export async function signIn(session: Session, a: Account): Promise<void> {
  if (await isShown(session, '#auth-name')) await press(session, '#mode-link');
  await fill(session, '#auth-email', a.email);
  await fill(session, '#auth-pass', a.password);
  await session.click('#email-btn');
  await waitShown(session, '#app', 30_000);
}

// ---- the backend, as the shopkeeper ----------------------------------------------------------------

const signedIn = new Map<string, SupabaseClient>();

/**
 * A client signed in as this shopkeeper, signed in once: a test that reads the backend again and
 * again must not spend the account's sign-ins, which the server limits.
 */
export async function clientOf(a: Account): Promise<SupabaseClient> {
  const kept = signedIn.get(a.email);
  if (kept) return kept;
  const client = createClient(backend.url, backend.key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
  const { error } = await client.auth.signInWithPassword({ email: a.email, password: a.password });
  if (error) throw new Error(`signing in ${a.email}: ${error.message}`);
  signedIn.set(a.email, client);
  return client;
}

/** The shopkeeper's ledger as the backend holds it: active customers and the trash, in id order. */
export async function backendLedger(a: Account): Promise<LedgerState> {
  const client = await clientOf(a);
  const shop = await client.from('shops').select('shop_name').maybeSingle();
  const rows = await client
    .from('customers')
    .select(
      'id, name, phone, debt_limit, deleted_at, client_id, transactions(id, type, amount, note, tx_date, voided, client_id)',
    )
    .order('id');
  if (shop.error || rows.error)
    throw new Error(`reading the backend: ${(shop.error ?? rows.error)?.message}`);
  const customers = (rows.data as CustomerRow[]).map(mapRowToCustomer);
  return {
    shopName: (shop.data as { shop_name: string } | null)?.shop_name ?? '',
    customers: customers.filter((c) => !c.deletedAt),
    deleted: customers.filter((c) => c.deletedAt),
  };
}

/** Each customer as a line: name, phone, limit, debt and entries (kind, amount, voided). */
export function ledgerLines(customers: Customer[]): string[] {
  return customers.map(
    (c) =>
      `${c.name} | ${c.phone} | ${c.limit} | ${c.debt} | ` +
      c.transactions.map((t) => `${t.type} ${t.amount}${t.voided ? ' voided' : ''}`).join(', '),
  );
}

// ---- the debt-list file --------------------------------------------------------------------------

const withoutStamp = (text: string) => text.replace(/^Tarix: .*$/m, 'Tarix: …');

/** The file's text and the text the ledger gives, each with its moment of writing left out. */
export function debtListOf(home: Home, ledger: LedgerState): { file: string; expected: string } {
  const path = debtListFile(home.dir);
  const file = existsSync(path) ? readFileSync(path, 'utf8') : '';
  return { file: withoutStamp(file), expected: withoutStamp(debtListText(ledger, new Date())) };
}

// ---- the server, taken away and brought back -------------------------------------------------------

async function serverScript(script: string): Promise<void> {
  await run('bash', ['-c', `source tests/suites/lib.sh; ${script}`], { cwd: ROOT });
}

/** Stops the server; the page's calls are refused from now on, as when the network is gone. */
export function stopServer(): Promise<void> {
  return serverScript(`server_kill '${serverData}'`);
}

/** Starts the server again on the same address and database, unless it is running. */
export function startServer(): Promise<void> {
  return serverScript(
    `kill -0 "$(cat '${serverData}/server.pid' 2>/dev/null)" 2>/dev/null ||
     server_spawn '${serverData}' "$(pg_cluster_dir '${serverData}')" '${serverPort}'`,
  );
}
