// The realtime channel of tarvela-server: the frames of the protocol on a bare WebSocket, and the
// official client's channel API against the same server. A push only says "pull now"; what is
// tested here is who gets one, when, and that nothing a client sends can take the server down.

import { randomUUID } from 'node:crypto';
import { connect } from 'node:net';
import { createClient, type RealtimeChannel, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { jwtSecret, lit, newClient, type OwnServer, signToken, sql, startServer } from './support';

// ---- the counter table ------------------------------------------------------------------------

/**
 * Sets a user's head as a write would; the server finds it at its next read of the heads. Heads
 * only grow, as writes make them: each test sets them above the ones before.
 */
async function setHead(owner: string, head: number): Promise<void> {
  await sql(
    `insert into public.shop_heads (owner_id, head) values (${lit(owner)}, ${head})
     on conflict (owner_id) do update set head = excluded.head`,
  );
}

// ---- a bare socket: frames as sent and received -------------------------------------------

type Frame = [string | null, string | null, string, string, Record<string, unknown>];

class Wire {
  readonly frames: Frame[] = [];
  closed: { code: number; reason: string } | undefined;
  private readonly wakers = new Set<() => void>();

  private constructor(readonly ws: WebSocket) {
    ws.addEventListener('message', (event) => {
      if (typeof event.data === 'string') this.frames.push(JSON.parse(event.data) as Frame);
      this.wake();
    });
    ws.addEventListener('close', (event) => {
      this.closed = { code: event.code, reason: event.reason };
      this.wake();
    });
  }

  static open(target: { url: string; key: string }, query?: string): Promise<Wire> {
    const address = `${target.url.replace('http', 'ws')}/realtime/v1/websocket?${query ?? `apikey=${target.key}&vsn=2.0.0`}`;
    const ws = new WebSocket(address);
    const wire = new Wire(ws);
    return new Promise((resolve, reject) => {
      ws.addEventListener('open', () => resolve(wire));
      ws.addEventListener('error', () => reject(new Error(`no socket at ${address}`)));
    });
  }

  send(frame: Frame | string | Uint8Array<ArrayBuffer>): void {
    this.ws.send(typeof frame === 'string' || frame instanceof Uint8Array ? frame : JSON.stringify(frame));
  }

  /** Waits until `done` holds, checked on every frame and on the close. */
  until<T>(done: () => T | undefined, what: string): Promise<T> {
    return new Promise((resolve, reject) => {
      const check = () => {
        const value = done();
        if (value !== undefined) {
          this.wakers.delete(check);
          resolve(value);
        } else if (this.closed && !what.includes('close')) {
          this.wakers.delete(check);
          reject(new Error(`closed (${this.closed.code} ${this.closed.reason}) while waiting for ${what}`));
        }
      };
      this.wakers.add(check);
      check();
    });
  }

  /** The first frame received after `from` frames that matches. */
  next(match: (f: Frame) => boolean, what: string, from = 0): Promise<Frame> {
    return this.until(() => this.frames.slice(from).find(match), what);
  }

  reply(ref: string): Promise<Frame> {
    return this.next((f) => f[1] === ref && f[3] === 'phx_reply', `the reply to ${ref}`);
  }

  closeCode(): Promise<number> {
    return this.until(() => this.closed?.code, 'the close');
  }

  end(): void {
    this.ws.close();
  }

  private wake() {
    for (const waker of [...this.wakers]) waker();
  }
}

const binding = (filter: string, table = 'shop_heads', event = 'UPDATE') => ({
  event,
  schema: 'public',
  table,
  filter,
});

/** A join exactly as the client sends it for `channel(name)` with these bindings. */
function joinFrame(ref: string, name: string, token: string | undefined, bindings: unknown[]): Frame {
  const payload: Record<string, unknown> = {
    config: {
      broadcast: { ack: false, self: false },
      presence: { key: '', enabled: false },
      postgres_changes: bindings,
      private: false,
    },
  };
  if (token !== undefined) payload.access_token = token;
  return [ref, ref, `realtime:${name}`, 'phx_join', payload];
}

// ---- the server and its users -------------------------------------------------------------

interface User {
  id: string;
  token: string;
  email: string;
  password: string;
}

let own: OwnServer;
let secret: string;
let alice: User;
let bob: User;

async function signUp(tag: string): Promise<User> {
  const email = `${tag}-${randomUUID().slice(0, 12)}@tarvela.test`;
  const password = `pw-${randomUUID()}`;
  const { data, error } = await newClient(own).auth.signUp({ email, password });
  if (error || !data.session || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
  return { id: data.user.id, token: data.session.access_token, email, password };
}

/** A token of `user` as the server issues them, expiring `seconds` from now. */
function tokenFor(user: User, seconds: number): string {
  const now = Math.floor(Date.now() / 1000);
  return signToken(
    {
      sub: user.id,
      role: 'authenticated',
      aud: 'authenticated',
      iat: now,
      exp: now + seconds,
      email: user.email,
    },
    secret,
  );
}

beforeAll(async () => {
  own = await startServer([]);
  secret = jwtSecret(own.dataDir);
  alice = await signUp('live-alice');
  bob = await signUp('live-bob');
  await setHead(alice.id, 1);
  await setHead(bob.id, 1);
});

afterAll(async () => {
  await own?.stop();
});

/** A socket with one channel joined for `user`; the join's reply in hand. */
async function joined(user: User, name = 'heads'): Promise<Wire> {
  const wire = await Wire.open(own);
  wire.send(joinFrame('1', name, user.token, [binding(`owner_id=eq.${user.id}`)]));
  const reply = await wire.reply('1');
  expect(reply[4]).toMatchObject({ status: 'ok' });
  return wire;
}

/** The server still answers: a new socket's heartbeat and a REST call. */
async function stillUp(): Promise<void> {
  const wire = await Wire.open(own);
  wire.send([null, 'alive', 'phoenix', 'heartbeat', {}]);
  expect((await wire.reply('alive'))[4]).toEqual({ status: 'ok', response: {} });
  wire.end();
  const rest = await fetch(`${own.url}/rest/v1/shops?select=id`, { headers: { apikey: own.key } });
  expect(rest.status).toBe(200);
}

// ---- the wire protocol ------------------------------------------------------------------------

describe('joins', () => {
  // Heads the refused joins' checks set: below those of the tests after them.
  let refusedMoves = 1;

  it('a good join gets each binding back with its id, then "Subscribed to PostgreSQL"', async () => {
    const wire = await Wire.open(own);
    wire.send(joinFrame('1', 'heads', alice.token, [binding(`owner_id=eq.${alice.id}`)]));
    const reply = await wire.reply('1');
    expect(reply.slice(0, 4)).toEqual(['1', '1', 'realtime:heads', 'phx_reply']);
    expect(reply[4]).toEqual({
      status: 'ok',
      response: { postgres_changes: [{ id: expect.any(Number), ...binding(`owner_id=eq.${alice.id}`) }] },
    });
    const system = await wire.next((f) => f[3] === 'system', 'the system message');
    expect(system).toEqual([
      '1',
      null,
      'realtime:heads',
      'system',
      { extension: 'postgres_changes', status: 'ok', message: 'Subscribed to PostgreSQL', channel: 'heads' },
    ]);
    wire.end();
  });

  const refused: [string, () => string | undefined, () => unknown[], RegExp][] = [
    ["another user's filter", () => alice.token, () => [binding(`owner_id=eq.${bob.id}`)], /^Unauthorized: /],
    [
      'another table',
      () => alice.token,
      () => [binding(`owner_id=eq.${alice.id}`, 'customers')],
      /^Unauthorized/,
    ],
    ['no filter', () => alice.token, () => [binding('')], /^Unauthorized/],
    ['no bindings', () => alice.token, () => [], /^Unauthorized/],
    ['the publishable key', () => own.key, () => [binding(`owner_id=eq.${alice.id}`)], /^Unauthorized/],
    ['no token', () => undefined, () => [binding(`owner_id=eq.${alice.id}`)], /^Unauthorized/],
    ['an expired token', () => tokenFor(alice, -10), () => [binding(`owner_id=eq.${alice.id}`)], /expired/],
    [
      'a tampered token',
      () => {
        const [head, body, signature] = alice.token.split('.');
        const claims = JSON.parse(Buffer.from(body ?? '', 'base64url').toString()) as Record<string, unknown>;
        const forged = Buffer.from(JSON.stringify({ ...claims, sub: bob.id })).toString('base64url');
        return `${head}.${forged}.${signature}`;
      },
      () => [binding(`owner_id=eq.${bob.id}`)],
      /^JwtSignatureError/,
    ],
  ];
  it.each(refused)(
    'a join with %s is refused, and no push reaches it',
    async (_, token, bindings, reason) => {
      const wire = await Wire.open(own);
      wire.send(joinFrame('1', 'heads', token(), bindings()));
      const reply = await wire.reply('1');
      expect(reply[4]).toMatchObject({
        status: 'error',
        response: { reason: expect.stringMatching(reason) },
      });
      // A change of both users' heads afterwards reaches this socket as nothing: the heartbeat's
      // reply is the next frame.
      await setHead(alice.id, ++refusedMoves);
      await setHead(bob.id, ++refusedMoves);
      const seen = wire.frames.length;
      wire.send([null, 'after', 'phoenix', 'heartbeat', {}]);
      await wire.reply('after');
      // Pushes go out at the server's next read of the heads; a socket that does get them shows
      // when they were sent.
      const watcher = await joined(alice, 'watch');
      await setHead(alice.id, ++refusedMoves);
      await watcher.next((f) => f[3] === 'postgres_changes', 'the watcher push');
      wire.send([null, 'later', 'phoenix', 'heartbeat', {}]);
      await wire.reply('later');
      expect(wire.frames.slice(seen).map((f) => f[3])).toEqual(['phx_reply', 'phx_reply']);
      watcher.end();
      wire.end();
    },
  );
});

describe('on a joined channel', () => {
  it('a heartbeat is answered on the phoenix topic with its ref', async () => {
    const wire = await Wire.open(own);
    wire.send([null, '7', 'phoenix', 'heartbeat', {}]);
    expect(await wire.reply('7')).toEqual([
      null,
      '7',
      'phoenix',
      'phx_reply',
      { status: 'ok', response: {} },
    ]);
    wire.end();
  });

  it('two users on two sockets get only their own pushes, carrying the new head', async () => {
    const a = await joined(alice);
    const b = await joined(bob);
    await setHead(alice.id, 101);
    await setHead(bob.id, 202);
    const toAlice = await a.next((f) => f[3] === 'postgres_changes', "Alice's push");
    const toBob = await b.next((f) => f[3] === 'postgres_changes', "Bob's push");
    expect(toAlice[4]).toMatchObject({
      ids: [expect.any(Number)],
      data: {
        schema: 'public',
        table: 'shop_heads',
        type: 'UPDATE',
        record: { owner_id: alice.id, head: 101 },
        columns: [
          { name: 'owner_id', type: 'uuid' },
          { name: 'head', type: 'int8' },
        ],
      },
    });
    expect((toBob[4].data as { record: unknown }).record).toEqual({ owner_id: bob.id, head: 202 });
    expect(a.frames.filter((f) => f[3] === 'postgres_changes')).toHaveLength(1);
    expect(b.frames.filter((f) => f[3] === 'postgres_changes')).toHaveLength(1);
    a.end();
    b.end();
  });

  it('a fresh token before expiry keeps the channel past the old one', async () => {
    const wire = await Wire.open(own);
    const shortLived = tokenFor(alice, 5);
    wire.send(joinFrame('1', 'heads', shortLived, [binding(`owner_id=eq.${alice.id}`)]));
    expect((await wire.reply('1'))[4]).toMatchObject({ status: 'ok' });
    wire.send(['1', '2', 'realtime:heads', 'access_token', { access_token: tokenFor(alice, 3600) }]);
    // Past the first token's expiry by the wall clock, a change still arrives and no error came.
    const expiry = (Math.floor(Date.now() / 1000) + 7) * 1000;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, expiry - Date.now())));
    await setHead(alice.id, 303);
    const push = await wire.next((f) => f[3] === 'postgres_changes', 'the push');
    expect((push[4].data as { record: { head: number } }).record.head).toBe(303);
    expect(
      wire.frames.filter((f) => f[3] === 'system' || f[3] === 'phx_close').map((f) => f[4].status),
    ).toEqual(['ok']);
    wire.end();
  });

  it('a token that expires without a fresh one ends the channel with the system error; a token after that reaches nothing', async () => {
    const wire = await Wire.open(own);
    wire.send(joinFrame('1', 'heads', tokenFor(alice, 5), [binding(`owner_id=eq.${alice.id}`)]));
    expect((await wire.reply('1'))[4]).toMatchObject({ status: 'ok' });
    const error = await wire.next((f) => f[3] === 'system' && f[4].status === 'error', 'the system error');
    expect(error).toEqual([
      '1',
      null,
      'realtime:heads',
      'system',
      {
        extension: 'system',
        status: 'error',
        message: expect.stringMatching(/^Token has expired \d+ seconds ago$/),
        channel: 'heads',
      },
    ]);
    expect(await wire.next((f) => f[3] === 'phx_close', 'the close')).toEqual([
      '1',
      '1',
      'realtime:heads',
      'phx_close',
      {},
    ]);
    wire.send(['1', '3', 'realtime:heads', 'access_token', { access_token: tokenFor(alice, 3600) }]);
    expect((await wire.reply('3'))[4]).toEqual({ status: 'error', response: { reason: 'unmatched topic' } });
    wire.end();
  });

  it('a leave is answered and stops the pushes', async () => {
    const wire = await joined(alice);
    wire.send(['1', '2', 'realtime:heads', 'phx_leave', {}]);
    expect(await wire.reply('2')).toEqual([
      '1',
      '2',
      'realtime:heads',
      'phx_reply',
      { status: 'ok', response: {} },
    ]);
    await setHead(alice.id, 404);
    const seen = wire.frames.length;
    wire.send([null, 'h', 'phoenix', 'heartbeat', {}]);
    await wire.reply('h');
    expect(wire.frames.slice(seen).map((f) => f[3])).toEqual(['phx_reply']);
    wire.end();
  });
});

describe('what a client may not do', () => {
  const closes: [string, (wire: Wire) => void, number][] = [
    ['malformed JSON', (wire) => wire.send('["1","1","realtime:heads","phx_join",{'), 1007],
    ['a message that is not a frame', (wire) => wire.send('{"topic":"phoenix"}'), 1007],
    [
      'an oversized frame',
      (wire) =>
        wire.send(JSON.stringify([null, '1', 'phoenix', 'heartbeat', { pad: 'x'.repeat(64 * 1024) }])),
      1009,
    ],
    ['a binary frame', (wire) => wire.send(new Uint8Array([3, 1, 2, 3])), 1003],
  ];
  it.each(closes)('%s closes the socket, and the server stays up', async (_, misbehave, code) => {
    const wire = await Wire.open(own);
    misbehave(wire);
    expect(await wire.closeCode()).toBe(code);
    await stillUp();
  });

  it('a thousand joins get at most the channel limit joined, refusals, then the close', async () => {
    const wire = await Wire.open(own);
    for (let i = 0; i < 1000; i++) {
      wire.send(joinFrame(String(i), `heads-${i}`, alice.token, [binding(`owner_id=eq.${alice.id}`)]));
    }
    await wire.closeCode();
    const replies = wire.frames.filter((f) => f[3] === 'phx_reply').map((f) => f[4].status);
    expect(wire.closed?.code).toBe(1008);
    expect(replies.filter((s) => s === 'ok')).toHaveLength(10);
    expect(replies.filter((s) => s === 'error').length).toBeGreaterThan(0);
    await stillUp();
  });

  it('open sockets hold none of the HTTP workers: with more sockets open than workers, REST calls are answered', async () => {
    const sockets = await Promise.all(Array.from({ length: 40 }, () => joined(alice)));
    // One read after another: a crowd of one caller's reads at once is turned away by its share
    // of the database pool (503), a rule of its own.
    const statuses: number[] = [];
    for (let i = 0; i < 40; i++) {
      const read = await fetch(`${own.url}/rest/v1/shops?select=id`, { headers: { apikey: own.key } });
      statuses.push(read.status);
    }
    expect(statuses).toEqual(Array(40).fill(200));
    for (const socket of sockets) socket.end();
  });

  it('a socket without a heartbeat is closed after the heartbeat time', async () => {
    const quick = await startServer(['--realtime-heartbeat-timeout', '1000']);
    try {
      const wire = await Wire.open(quick);
      expect(await wire.closeCode()).toBe(1000);
      expect(wire.closed?.reason).toBe('heartbeat timeout');
    } finally {
      await quick.stop();
    }
  });

  /** The status line the server answers an upgrade request with. */
  function upgradeStatus(path: string): Promise<string> {
    const { port } = new URL(own.url);
    return new Promise((resolve, reject) => {
      const socket = connect(Number(port), '127.0.0.1', () => {
        socket.write(
          `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
            'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n',
        );
      });
      let text = '';
      socket.on('data', (chunk) => {
        text += chunk.toString();
        if (text.includes('\r\n')) {
          resolve(text.slice(0, text.indexOf('\r\n')));
          socket.destroy();
        }
      });
      socket.on('error', reject);
    });
  }
  it.each([
    ['no key', '401', '/realtime/v1/websocket?vsn=2.0.0'],
    ['a wrong key', '401', '/realtime/v1/websocket?apikey=sb_publishable_wrong&vsn=2.0.0'],
    ['the old protocol version', '400', () => `/realtime/v1/websocket?apikey=${own.key}&vsn=1.0.0`],
    ['the right key', '101', () => `/realtime/v1/websocket?apikey=${own.key}&vsn=2.0.0`],
  ] as const)('an upgrade with %s is answered %s', async (_, status, path) => {
    const line = await upgradeStatus(typeof path === 'string' ? path : path());
    expect(line).toMatch(new RegExp(`^HTTP/1.1 ${status} `));
  });
});

describe('the listening database connection', () => {
  it('lost and regained, it pushes the heads that moved meanwhile and only those', async () => {
    const a = await joined(alice);
    const b = await joined(bob);
    // The server knows both heads once it has pushed them (a head it never knew is pushed after a
    // reconnection in any case: whether it moved cannot be told).
    await setHead(alice.id, 5000);
    await setHead(bob.id, 6000);
    await a.next((f) => f[3] === 'postgres_changes', "Alice's first push");
    await b.next((f) => f[3] === 'postgres_changes', "Bob's first push");
    const seenA = a.frames.length;
    const seenB = b.frames.length;
    const listener = "application_name = 'tarvela-realtime'";
    // Its connection ends, and cannot come back until the change below is made: the change's
    // notification reaches nobody.
    await sql('alter role authenticator nologin');
    try {
      await sql(`select pg_terminate_backend(pid) from pg_stat_activity where ${listener}`);
      await waitFor(
        async () => (await sql(`select count(*) from pg_stat_activity where ${listener}`)) === '0',
      );
      await setHead(alice.id, 5005);
    } finally {
      await sql('alter role authenticator login');
    }
    const push = await a.next(
      (f) => f[3] === 'postgres_changes',
      "Alice's push after the reconnection",
      seenA,
    );
    expect((push[4].data as { record: unknown }).record).toEqual({ owner_id: alice.id, head: 5005 });
    // Bob's head did not move: his first push is the one a later change sends.
    await setHead(bob.id, 6006);
    const bobs = await b.next((f) => f[3] === 'postgres_changes', "Bob's push", seenB);
    expect((bobs[4].data as { record: unknown }).record).toEqual({ owner_id: bob.id, head: 6006 });
    a.end();
    b.end();
  });
});

async function waitFor(done: () => Promise<boolean>): Promise<void> {
  while (!(await done())) await new Promise((resolve) => setTimeout(resolve, 50));
}

// ---- the official client ----------------------------------------------------------------------

/** Frames the client sends, recorded on their way out. */
const sent: { url: string; frames: Frame[] }[] = [];
class RecordingWebSocket extends WebSocket {
  private readonly record: { url: string; frames: Frame[] };
  constructor(url: string | URL, protocols?: string | string[]) {
    super(url, protocols);
    this.record = { url: String(url), frames: [] };
    sent.push(this.record);
  }
  override send(data: Parameters<WebSocket['send']>[0]): void {
    if (typeof data === 'string') this.record.frames.push(JSON.parse(data) as Frame);
    super.send(data);
  }
}

type Status = 'SUBSCRIBED' | 'CHANNEL_ERROR' | 'CLOSED' | 'TIMED_OUT';

/** A client signed in as `user`, recording what its socket sends. */
async function signedIn(user: User): Promise<SupabaseClient> {
  const client = createClient(own.url, own.key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: RecordingWebSocket as unknown as typeof WebSocket },
  });
  const { error } = await client.auth.signInWithPassword({ email: user.email, password: user.password });
  if (error) throw new Error(error.message);
  return client;
}

/** Subscribes to updates of `owner`'s head row; resolves with the first status other than a transient one. */
function subscribe(client: SupabaseClient, owner: string, heads: number[], name = 'heads') {
  const statuses: { status: Status; error?: Error }[] = [];
  let channel: RealtimeChannel | undefined;
  const settled = new Promise<{ status: Status; error?: Error }>((resolve) => {
    channel = client
      .channel(name)
      .on(
        'postgres_changes',
        { event: 'UPDATE', schema: 'public', table: 'shop_heads', filter: `owner_id=eq.${owner}` },
        (payload) => heads.push((payload.new as { head: number }).head),
      )
      .subscribe((status, error) => {
        statuses.push({ status: status as Status, error });
        resolve({ status: status as Status, error });
      });
  });
  return { settled, statuses, channel: () => channel as RealtimeChannel };
}

async function until(done: () => boolean): Promise<void> {
  while (!done()) await new Promise((resolve) => setTimeout(resolve, 20));
}

describe('the official client', () => {
  it('subscribes, gets its own head changes as UPDATE events, and records the frames it sends', async () => {
    sent.length = 0;
    const client = await signedIn(alice);
    const heads: number[] = [];
    const sub = subscribe(client, alice.id, heads);
    expect((await sub.settled).status).toBe('SUBSCRIBED');
    await setHead(alice.id, 7007);
    await until(() => heads.includes(7007));
    const fresh = tokenFor(alice, 3600);
    await client.realtime.setAuth(fresh);
    await setHead(alice.id, 7008);
    await until(() => heads.includes(7008));
    client.realtime.sendHeartbeat();
    await client.removeChannel(sub.channel());

    // The contract: what the bundled client sends.
    const record = sent.at(-1);
    expect(record?.url).toBe(
      `${own.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${own.key}&vsn=2.0.0`,
    );
    const frames = record?.frames ?? [];
    const join = frames.find((f) => f[3] === 'phx_join');
    expect(join).toEqual([
      expect.any(String),
      join?.[0],
      'realtime:heads',
      'phx_join',
      {
        config: {
          broadcast: { ack: false, self: false },
          presence: { key: '', enabled: false },
          postgres_changes: [binding(`owner_id=eq.${alice.id}`)],
          private: false,
        },
        access_token: expect.any(String),
      },
    ]);
    expect(frames.find((f) => f[3] === 'access_token')).toEqual([
      join?.[0],
      expect.any(String),
      'realtime:heads',
      'access_token',
      { access_token: fresh },
    ]);
    expect(frames.find((f) => f[3] === 'heartbeat')).toEqual([
      null,
      expect.any(String),
      'phoenix',
      'heartbeat',
      {},
    ]);
    expect(frames.find((f) => f[3] === 'phx_leave')).toEqual([
      join?.[0],
      expect.any(String),
      'realtime:heads',
      'phx_leave',
      {},
    ]);
    await client.realtime.disconnect();
  });

  it("a channel on another user's row reports the error and gets nothing", async () => {
    const client = await signedIn(alice);
    const heads: number[] = [];
    const sub = subscribe(client, bob.id, heads);
    const result = await sub.settled;
    expect(result.status).toBe('CHANNEL_ERROR');
    expect(result.error?.message).toMatch(/Unauthorized/);
    await client.removeAllChannels();
    await client.realtime.disconnect();
  });

  it('signed out, the publishable key alone is refused', async () => {
    const client = createClient(own.url, own.key, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    });
    const sub = subscribe(client, alice.id, []);
    expect((await sub.settled).status).toBe('CHANNEL_ERROR');
    await client.removeAllChannels();
    await client.realtime.disconnect();
  });

  it('a token update before expiry keeps the pushes; an expiry without one closes the channel', async () => {
    let token = tokenFor(alice, 5);
    const client = createClient(own.url, own.key, { accessToken: async () => token });
    // The client asks its callback for the token in the background; a join sent before that
    // carries none and is refused (then retried with it), so the test waits for the token first.
    await client.realtime.setAuth();
    const heads: number[] = [];
    const kept = subscribe(client, alice.id, heads);
    expect((await kept.settled).status).toBe('SUBSCRIBED');
    token = tokenFor(alice, 3600);
    await client.realtime.setAuth();
    const expiry = (Math.floor(Date.now() / 1000) + 7) * 1000;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, expiry - Date.now())));
    await setHead(alice.id, 8008);
    await until(() => heads.includes(8008));
    expect(kept.statuses.map((s) => s.status)).toEqual(['SUBSCRIBED']);
    await client.removeAllChannels();
    await client.realtime.disconnect();

    token = tokenFor(alice, 5);
    const lapsing = createClient(own.url, own.key, { accessToken: async () => token });
    await lapsing.realtime.setAuth();
    const sub = subscribe(lapsing, alice.id, []);
    expect((await sub.settled).status).toBe('SUBSCRIBED');
    await until(() => sub.statuses.some((s) => s.status === 'CLOSED'));
    await lapsing.realtime.disconnect();
  });
});

// ---- a server restart under many subscribers -----------------------------------------------------

/** The clients of the devices below, disconnected at the end. */
const devices: SupabaseClient[] = [];

/** A device as the page runs one: subscribed to its head, reading it (its pull) at every join. */
interface Device {
  joins: number;
  pulled: number;
  pushed: number[];
}

function device(target: OwnServer, token: string, owner: string, joinTimes: number[]): Device {
  const state: Device = { joins: 0, pulled: 0, pushed: [] };
  const client = createClient(target.url, target.key, {
    accessToken: async () => token,
    // With jitter, as the page configures it, so a restarted server is not met by all at once.
    realtime: { reconnectAfterMs: (tries: number) => (tries < 3 ? 300 : 1000) * (0.5 + Math.random()) },
  });
  const pull = async () => {
    const { data } = await client.from('shop_heads').select('head').eq('owner_id', owner).single();
    if (data) state.pulled = Math.max(state.pulled, (data as { head: number }).head);
  };
  void client.realtime.setAuth().then(() =>
    client
      .channel('heads')
      .on(
        'postgres_changes',
        { event: 'UPDATE', schema: 'public', table: 'shop_heads', filter: `owner_id=eq.${owner}` },
        (payload) => state.pushed.push((payload.new as { head: number }).head),
      )
      .subscribe((status) => {
        if (status !== 'SUBSCRIBED') return;
        state.joins += 1;
        joinTimes.push(Date.now());
        void pull();
      }),
  );
  devices.push(client);
  return state;
}

describe('a server restart', () => {
  let restarting: OwnServer;
  const owners = Array.from({ length: 200 }, () => randomUUID());
  const array = `array[${owners.map(lit).join(',')}]::uuid[]`;

  beforeAll(async () => {
    restarting = await startServer([]);
    await sql(
      `insert into auth.users (id, email) select id, 'live-' || id || '@tarvela.test' from unnest(${array}) id`,
    );
    await sql(`insert into public.shop_heads (owner_id, head) select unnest(${array}), 1`);
  });

  afterAll(async () => {
    for (const client of devices.splice(0)) await client.realtime.disconnect();
    await restarting?.stop();
    await sql(`delete from auth.users where id = any(${array})`);
  });

  it('200 subscribed devices all rejoin, each finds the head it missed, and the pushes go on', async () => {
    const secretOf = jwtSecret(restarting.dataDir);
    const joinTimes: number[] = [];
    const now = Math.floor(Date.now() / 1000);
    const all = owners.map((owner) =>
      device(
        restarting,
        signToken(
          { sub: owner, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 3600 },
          secretOf,
        ),
        owner,
        joinTimes,
      ),
    );
    await until(() => all.every((d) => d.joins >= 1 && d.pulled === 1));
    await sql(`update public.shop_heads set head = 2 where owner_id = any(${array})`);
    await until(() => all.every((d) => d.pushed.includes(2)));

    // Down, the heads move: no server is there to push it.
    const down = joinTimes.length;
    await restarting.restart(() =>
      sql(`update public.shop_heads set head = 3 where owner_id = any(${array})`),
    );
    await until(() => all.every((d) => d.joins >= 2 && d.pulled === 3));
    const perSecond = new Map<number, number>();
    for (const at of joinTimes.slice(down))
      perSecond.set(Math.floor(at / 1000), (perSecond.get(Math.floor(at / 1000)) ?? 0) + 1);
    console.log(
      `rejoins after the restart: 200 in ${perSecond.size} s, at most ${Math.max(...perSecond.values())} in one second`,
    );

    await sql(`update public.shop_heads set head = 4 where owner_id = any(${array})`);
    await until(() => all.every((d) => d.pushed.includes(4)));
  });
});
