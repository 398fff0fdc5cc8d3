// A device after its server was restored from a backup: the page's own sync modules (queue, full
// load, operations) signed in to a server that is backed up, written to once more, and restored
// with `./tarvela server restore --force` while the device holds a change it could not send. When
// the server is back, the device's start-up shows the restored ledger, and the waiting change is
// sent, not lost.

import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { S } from '../../ledger/state';
import { addCustomer } from '../../operations/operations';
import { useClient } from '../../sync/gateway';
import { bringUpToDate } from '../../sync/lifecycle';
import { useOnline } from '../../sync/online';
import { isOp, readQueue } from '../../sync/pending';
import { flushQueue } from '../../sync/replay';
import { setMe } from '../../sync/session';
import { useStorage } from '../../sync/storage';
import { MemoryStorage } from '../../sync/testing';
import { bash, run, type Server, startServer, stopServer } from './support';

const EMAIL = `device-${process.pid}@tarvela.test`;
const PASSWORD = 'beş-altı-yeddi';

const data = mkdtempSync(join(tmpdir(), 'tarvela-backup-device.'));
const files = mkdtempSync(join(tmpdir(), 'tarvela-backup-device-files.'));
let server: Server;
let client: SupabaseClient;
const online = { value: true };

function names(list: { name: string }[]): string[] {
  return list.map((c) => c.name).sort();
}

async function serverNames(): Promise<string[]> {
  const { data: rows, error } = await client.from('customers').select('name');
  if (error) throw new Error(error.message);
  return names(rows ?? []);
}

function waiting(): number {
  return readQueue().value.filter(isOp).length;
}

/** Sends what waits until nothing does, as the page's queue passes do. */
async function sent(): Promise<void> {
  await expect
    .poll(
      async () => {
        await flushQueue();
        return waiting();
      },
      { timeout: 60_000 },
    )
    .toBe(0);
}

beforeAll(async () => {
  server = await startServer(data);
  client = createClient(server.url, server.key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
  const { data: made, error } = await client.auth.signUp({ email: EMAIL, password: PASSWORD });
  if (error || !made.user) throw new Error(error?.message ?? 'no user');
  const shop = await client.from('shops').insert({ id: made.user.id, shop_name: 'Mağaza', email: EMAIL });
  if (shop.error) throw new Error(shop.error.message);
  // The device: the page's modules with their storage, network state and client.
  useStorage(new MemoryStorage());
  useOnline(() => online.value);
  useClient(client);
  setMe({ id: made.user.id, email: EMAIL, shopName: 'Mağaza' });
  S.customers = [];
  S.deleted = [];
});

afterAll(async () => {
  await bash('throwaway_remove "$DATA"; rm -rf "$FILES"', { DATA: data, FILES: files });
});

test('after a restore the device loads the restored ledger and sends the change it held', async () => {
  addCustomer('Əvvəl Gələn', '0501112233', 100);
  await sent();
  const backup = join(files, 'shop.tar');
  const made = await run(data, ['backup', backup]);
  expect(made.status, made.out).toBe(0);

  // After the backup: one change reaches the server, one waits on the device.
  addCustomer('Sonra Gələn', '0502223344', 100);
  await sent();
  online.value = false;
  addCustomer('Növbədə Qalan', '0503334455', 100);
  expect(waiting()).toBeGreaterThan(0);
  // The control: the server and the device have the change the restore takes back.
  expect(await serverNames()).toEqual(['Sonra Gələn', 'Əvvəl Gələn']);
  expect(names(S.customers)).toEqual(['Növbədə Qalan', 'Sonra Gələn', 'Əvvəl Gələn']);

  await stopServer(data);
  const restored = await run(data, ['restore', backup, '--force']);
  expect(restored.status, restored.out).toBe(0);
  server = await startServer(data, new URL(server.url).port);

  // The device comes back online and starts as after a sign-in: its queue, then a full load.
  online.value = true;
  let loaded = false;
  await bringUpToDate(
    () => true,
    () => {
      loaded = true;
    },
  );
  expect(loaded).toBe(true);
  await sent();
  expect(await serverNames()).toEqual(['Növbədə Qalan', 'Əvvəl Gələn']);
  expect(names(S.customers)).toEqual(['Növbədə Qalan', 'Əvvəl Gələn']);
});
