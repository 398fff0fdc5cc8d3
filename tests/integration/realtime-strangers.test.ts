// Realtime sockets opened by a stranger with the publishable key alone, which is public: from one
// client address only a share of them is held until they join a channel, and one that joins none
// is closed after the join time, so the shopkeeper's own socket, from another address, still
// joins and gets its pushes.

import { createClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  lit,
  type OwnServer,
  type RawSocket,
  server,
  signedUpAccount,
  sql,
  startServer,
  uniqueEmail,
  upgradeFrom,
} from './support';

/** Any of 127.0.0.0/8 reaches the server: the stranger is another client address on this machine. */
const STRANGER = '127.0.0.2';

async function until(done: () => boolean): Promise<void> {
  while (!done()) await new Promise((resolve) => setTimeout(resolve, 20));
}

async function setHead(owner: string, head: number): Promise<void> {
  await sql(
    `insert into public.shop_heads (owner_id, head) values (${lit(owner)}, ${head})
     on conflict (owner_id) do update set head = excluded.head`,
  );
}

const SWITCHING = 'HTTP/1.1 101 Switching Protocols';

describe('a stranger holding sockets without joining', () => {
  let held: OwnServer;
  const strangers: RawSocket[] = [];

  beforeAll(async () => {
    // A small share per address, and a join time longer than the test: nothing is closed for it here.
    held = await startServer(['--realtime-unjoined-per-address', '4', '--realtime-join-timeout', '600000']);
  });

  afterAll(async () => {
    for (const socket of strangers) socket.end();
    await held?.stop();
  });

  it('gets its share, then 429; the shopkeeper from another address joins and gets its pushes', async () => {
    strangers.push(...Array.from({ length: 4 }, () => upgradeFrom(held, STRANGER)));
    expect(await Promise.all(strangers.map((s) => s.status))).toEqual(Array(4).fill(SWITCHING));
    const turnedAway = upgradeFrom(held, STRANGER);
    strangers.push(turnedAway);
    expect(await turnedAway.status).toMatch(/^HTTP\/1\.1 429 /);

    const client = createClient(held.url, held.key, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    });
    const { data, error } = await client.auth.signUp({
      email: uniqueEmail('slots'),
      password: 'pw-slots-1234',
    });
    if (error || !data.session || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
    const owner = data.user.id;
    await setHead(owner, 1);
    await client.realtime.setAuth(data.session.access_token);
    const heads: number[] = [];
    const status = await new Promise<string>((resolve) =>
      client
        .channel('heads')
        .on(
          'postgres_changes',
          { event: 'UPDATE', schema: 'public', table: 'shop_heads', filter: `owner_id=eq.${owner}` },
          (payload) => heads.push((payload.new as { head: number }).head),
        )
        .subscribe((s) => resolve(s)),
    );
    expect(status).toBe('SUBSCRIBED');
    await setHead(owner, 2);
    await until(() => heads.includes(2));
    // The stranger held its share all along: the shopkeeper got in beside it, not after it.
    expect(strangers.slice(0, 4).map((s) => s.isClosed())).toEqual([false, false, false, false]);
    await client.removeAllChannels();
    await client.realtime.disconnect();
  });
});

describe('the join time', () => {
  it('closes a socket that joined nothing, and keeps an older one that joined', async () => {
    const account = await signedUpAccount('slots-joined');
    const ws = new WebSocket(
      `${server.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${server.key}&vsn=2.0.0`,
    );
    const replies: unknown[][] = [];
    let wsClosed = false;
    ws.addEventListener('message', (event) => replies.push(JSON.parse(String(event.data)) as unknown[]));
    ws.addEventListener('close', () => {
      wsClosed = true;
    });
    await new Promise((resolve) => ws.addEventListener('open', resolve));
    await setHead(account.id, 1);
    const filter = `owner_id=eq.${account.id}`;
    const join = {
      config: {
        broadcast: { ack: false, self: false },
        presence: { key: '', enabled: false },
        postgres_changes: [{ event: 'UPDATE', schema: 'public', table: 'shop_heads', filter }],
        private: false,
      },
      access_token: account.session.access_token,
    };
    ws.send(JSON.stringify(['1', '1', 'realtime:heads', 'phx_join', join]));
    await until(() => replies.some((f) => f[1] === '1'));
    expect(replies.find((f) => f[1] === '1')?.[4]).toMatchObject({ status: 'ok' });

    const stranger = upgradeFrom(server, STRANGER);
    expect(await stranger.status).toBe(SWITCHING);
    await stranger.closed;

    // Opened before the stranger, joined: still answering.
    expect(wsClosed).toBe(false);
    ws.send(JSON.stringify([null, 'alive', 'phoenix', 'heartbeat', {}]));
    await until(() => replies.some((f) => f[1] === 'alive') || wsClosed);
    expect(replies.find((f) => f[1] === 'alive')?.[4]).toEqual({ status: 'ok', response: {} });
    ws.close();
  });
});
