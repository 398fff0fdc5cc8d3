// What the browser tests share: the pages, the servers, fresh accounts with seeded ledgers, and
// the page's landmarks.

import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the browser tests through tests/suites/40-browser`);
  return value;
}

/** The page built against the server that confirms new accounts at once. */
export const APP = '/app/index.html';
/** The page built against the server that requires each account to be confirmed. */
export const CONFIRM_APP = '/confirm/index.html';
/** The page built without backend settings. */
export const PLAIN = '/plain/index.html';
/** The page with its inner parts reachable from the test. */
export const HARNESS = '/harness/index.html';

export const server = { url: required('TARVELA_TEST_URL'), key: required('TARVELA_TEST_KEY') };

/** Screenshots land here, to be looked at. */
export const SHOTS = join(dirname(fileURLToPath(import.meta.url)), '../../build/browser');
mkdirSync(SHOTS, { recursive: true });

export function shot(name: string): string {
  return join(SHOTS, `${name}.png`);
}

export function uniqueEmail(tag: string): string {
  return `${tag}-${randomUUID().slice(0, 10)}@tarvela.test`;
}

export function nodeClient(): SupabaseClient {
  return createClient(server.url, server.key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
}

export type Entry = [type: 'borc' | 'odenis', amount: number, day: string];

export interface SeedCustomer {
  name: string;
  phone: string;
  limit: number;
  entries: Entry[];
}

export interface Account {
  email: string;
  password: string;
  id: string;
}

/** A new account on the auto-confirming server, with these customers (in this id order) and entries. */
export async function seededAccount(
  tag: string,
  customers: SeedCustomer[] = [],
  metadata: Record<string, string> = { full_name: 'Test Adamı', shop_name: 'Test Mağaza' },
): Promise<Account> {
  const client = nodeClient();
  const email = uniqueEmail(tag);
  const password = `pw-${randomUUID().slice(0, 8)}`;
  const { data, error } = await client.auth.signUp({ email, password, options: { data: metadata } });
  if (error || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
  const id = data.user.id;
  for (const c of customers) {
    const made = await client
      .from('customers')
      .insert({ owner_id: id, name: c.name, phone: c.phone, debt_limit: c.limit, debt: 0 })
      .select()
      .single();
    if (made.error) throw new Error(made.error.message);
    for (const [type, amount, tx_date] of c.entries) {
      const tx = await client
        .from('transactions')
        .insert({ customer_id: made.data.id, owner_id: id, type, amount, note: '', tx_date });
      if (tx.error) throw new Error(tx.error.message);
    }
  }
  await client.auth.signOut();
  return { email, password, id };
}

/** The account's shop row as the account itself reads it, or null. */
export async function shopRowOf(account: Account): Promise<Record<string, unknown> | null> {
  const client = nodeClient();
  const signed = await client.auth.signInWithPassword({ email: account.email, password: account.password });
  if (signed.error) throw new Error(signed.error.message);
  const { data, error } = await client.from('shops').select('*').eq('id', account.id).maybeSingle();
  if (error) throw new Error(error.message);
  return data;
}

export async function signIn(page: Page, email: string, password: string): Promise<void> {
  await page.fill('#auth-email', email);
  await page.fill('#auth-pass', password);
  await page.click('#email-btn');
}

/** The names on the customer cards, top to bottom. */
export function cardNames(page: Page): Promise<string[]> {
  return page.locator('#clist .cc-name').allInnerTexts();
}
