// The sync life of one sign-in: the shop row, the ledger shown at once from the device when one is
// kept, then brought up to date from the backend (the queue first, then the load), and loaded
// again once the backend answers when it could not at first. The page calls these and draws.

import type { User } from '@supabase/supabase-js';
import { S } from '../ledger/state';
import { asCaller, callerFor } from './caller';
import { scheduleBackup } from './debtListFile';
import { sb, withTimeout } from './gateway';
import { keptShopName } from './keptLedger';
import { showKeptLedger } from './ledgerCache';
import { takeLedger } from './ledgerOwner';
import { followShop } from './live';
import { isOnline } from './online';
import { bringLedger } from './pull';
import { flushQueue, QUEUE_INTERVAL_MS } from './replay';
import { me, setMe } from './session';
import { flushOrphanedTempCusts } from './store';

export interface ShopRow {
  id: string;
  shop_name: string;
  email?: string | null;
  full_name?: string | null;
}

/** Why the shop row could not be had: the backend could not be reached, or it answered with an error. */
export type ShopFailure = { reason: 'unreachable' } | { reason: 'error'; message: string };

function metaText(user: User, key: string): string {
  const v = (user.user_metadata as Record<string, unknown> | undefined)?.[key];
  return typeof v === 'string' ? v : '';
}

/** The user's shop row, made on the first sign-in; within the sync time limit. */
export async function ensureShop(user: User): Promise<ShopRow | ShopFailure> {
  const client = sb;
  const caller = client ? await callerFor(client, user.id) : null;
  if (!client || !caller) return { reason: 'unreachable' };
  try {
    const read = await withTimeout(
      asCaller(caller, client.from('shops').select('*').eq('id', user.id).maybeSingle()),
    );
    if (read.error)
      return read.status === 0 ? { reason: 'unreachable' } : { reason: 'error', message: read.error.message };
    const fullName = metaText(user, 'full_name');
    const email = user.email ?? '';
    const row = read.data as ShopRow | null;
    if (!row) {
      const made = await withTimeout(
        asCaller(
          caller,
          client
            .from('shops')
            .insert({
              id: user.id,
              shop_name: metaText(user, 'shop_name') || 'Mağaza',
              email,
              full_name: fullName,
            })
            .select()
            .single(),
        ),
      );
      if (made.error)
        return made.status === 0
          ? { reason: 'unreachable' }
          : { reason: 'error', message: made.error.message };
      return made.data as ShopRow;
    }
    const change: Partial<ShopRow> = {};
    if (!row.email) change.email = email;
    if (!row.full_name && fullName) change.full_name = fullName;
    if (Object.keys(change).length > 0) {
      void asCaller(caller, client.from('shops').update(change).eq('id', user.id)).then(
        () => undefined,
        () => undefined,
      );
      Object.assign(row, change);
    }
    return row;
  } catch {
    return { reason: 'unreachable' };
  }
}

export function isShopRow(r: ShopRow | ShopFailure): r is ShopRow {
  return 'id' in r;
}

/**
 * Opens the ledger of a signed-in user: `me`, whose ledger the page holds (another user's is
 * emptied first), the shop name, and the ledger kept on the device shown at once when there is
 * one. True when the ledger in memory was another user's.
 */
export function openLedger(user: User, shopName: string): boolean {
  setMe({ id: user.id, email: user.email ?? '', shopName });
  const changed = takeLedger(user.id);
  S.shopName = shopName;
  showKeptLedger();
  return changed;
}

/** The shop name kept with this user's ledger on the device, if one is kept. */
export function keptShopOf(user: User): string | undefined {
  return keptShopName(user.id);
}

/**
 * Brings the ledger up to date from the backend: the queue's pass, the load, the store's records;
 * when the load fails, it is tried again with each pass until it succeeds or `current` says the
 * sign-in is over. `loaded` is told each time a load succeeds.
 */
export async function bringUpToDate(current: () => boolean, loaded: () => void): Promise<void> {
  if (isOnline()) await flushQueue();
  if (!current()) return;
  const got = await bringLedger();
  if (!current()) return;
  if (got === 'loaded') loaded();
  else retryLoad(current, loaded);
  // Changes made elsewhere come in from now on, announced by the live channel.
  if (sb && me.id) void followShop(sb, me.id);
  void flushOrphanedTempCusts();
  if (isOnline()) void flushQueue();
  scheduleBackup();
}

function retryLoad(current: () => boolean, loaded: () => void): void {
  const timer = setInterval(() => {
    if (!current()) {
      clearInterval(timer);
      return;
    }
    if (!isOnline()) return;
    void (async () => {
      await flushQueue();
      if (current() && me.id !== '' && (await bringLedger()) === 'loaded') {
        clearInterval(timer);
        if (current()) loaded();
      }
    })();
  }, QUEUE_INTERVAL_MS);
}
