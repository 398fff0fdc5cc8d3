// The live channel: the backend says "your shop changed" and the page pulls. It only ever asks
// for a pull; what the ledger holds comes from the pull alone, so a lost message costs time, not
// data. The page follows the update of its own shop's counter row through the official client's
// channel, pulls on every head above its cursor and every time the channel is subscribed (a first
// join or a rejoin after the connection was lost, when messages may have been missed), and while
// the page is visible pulls every minute besides. A join refused (a token that expired while the
// machine slept) fetches a fresh token for the client's next attempt; a channel the server ended
// (its token expired while joined) is joined again with a fresh one, after a spread delay.

import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { cursorOf } from './cursor';
import { pullNow } from './pullTriggers';
import { reconnectDelay } from './reconnect';

export const FALLBACK_PULL_MS = 60_000;

interface Following {
  user: string;
  channel: RealtimeChannel;
  timer: ReturnType<typeof setInterval>;
}

let following: Following | null = null;

/** Whether the page is in front; pages without a document (tests) count as visible. */
function visible(): boolean {
  const doc = (globalThis as { document?: { visibilityState?: string } }).document;
  return doc?.visibilityState !== 'hidden';
}

/** Options of a pull on joining, for tests that must show what happens without it. */
export const liveOptions = { pullOnJoin: true };

/** Follows `user`'s shop on `client`; the one followed before is left first. */
export async function followShop(client: SupabaseClient, user: string, tries = 0): Promise<void> {
  if (following?.user === user) return;
  await leaveShop(client);
  // A join with the publishable key alone is refused: the channel carries the user's token, read
  // afresh (the client refreshes a session that expired meanwhile).
  await client.realtime.setAuth();
  const channel: RealtimeChannel = client
    .channel(`shop-head:${user}`)
    .on(
      'postgres_changes',
      { event: 'UPDATE', schema: 'public', table: 'shop_heads', filter: `owner_id=eq.${user}` },
      (payload: { new?: { head?: unknown } }) => {
        const head = Number(payload.new?.head);
        const cursor = cursorOf(user);
        if (!Number.isFinite(head) || cursor === null || head > cursor) void pullNow();
      },
    )
    .subscribe((status) => {
      if (status === 'SUBSCRIBED') {
        tries = 0;
        if (liveOptions.pullOnJoin) void pullNow();
      } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') {
        // The client joins again by itself: with a fresh token, not the one refused.
        void client.realtime.setAuth().catch(() => undefined);
      } else if (status === 'CLOSED' && following?.channel === channel) {
        // Ended by the server, not left here: the client would never join it again.
        tries += 1;
        setTimeout(() => void rejoin(client, channel, user, tries), reconnectDelay(tries));
      }
    });
  const timer = setInterval(() => {
    if (visible()) void pullNow();
  }, FALLBACK_PULL_MS);
  following = { user, channel, timer };
}

/** Joins again a channel the server ended, unless it was left or replaced meanwhile. */
async function rejoin(
  client: SupabaseClient,
  channel: RealtimeChannel,
  user: string,
  tries: number,
): Promise<void> {
  if (following?.channel !== channel) return;
  await leaveShop(client);
  await followShop(client, user, tries).catch(() => undefined);
}

/** Leaves the shop's channel (at sign-out): no more pushes, no more timed pulls. */
export async function leaveShop(client: SupabaseClient | null): Promise<void> {
  const was = following;
  if (!was) return;
  following = null;
  clearInterval(was.timer);
  await (client ? client.removeChannel(was.channel) : was.channel.unsubscribe());
}
