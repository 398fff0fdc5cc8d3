// The live channel: the backend says "your shop changed" and the page pulls. It only ever asks
// for a pull; what the ledger holds comes from the pull alone, so a lost message costs time, not
// data. The page follows the update of its own shop's counter row through the official client's
// channel, pulls on every head above its cursor and every time the channel is subscribed (a first
// join or a rejoin after the connection was lost, when messages may have been missed), and while
// the page is visible pulls every minute besides.

import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { cursorOf } from './cursor';
import { pullNow } from './pullTriggers';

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
export async function followShop(client: SupabaseClient, user: string): Promise<void> {
  if (following?.user === user) return;
  await leaveShop(client);
  // A join with the publishable key alone is refused: the channel carries the user's token.
  await client.realtime.setAuth();
  const channel = client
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
      if (status === 'SUBSCRIBED' && liveOptions.pullOnJoin) void pullNow();
    });
  const timer = setInterval(() => {
    if (visible()) void pullNow();
  }, FALLBACK_PULL_MS);
  following = { user, channel, timer };
}

/** Leaves the shop's channel (at sign-out): no more pushes, no more timed pulls. */
export async function leaveShop(client: SupabaseClient | null): Promise<void> {
  const was = following;
  if (!was) return;
  following = null;
  clearInterval(was.timer);
  await (client ? client.removeChannel(was.channel) : was.channel.unsubscribe());
}
