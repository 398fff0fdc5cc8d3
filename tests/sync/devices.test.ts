// Two devices of one user in one process: each is a full copy of the page's modules (its own
// ledger, queue, storage and client through its own fault proxy). Each scenario runs as one row;
// after it, both devices pull, and each ledger equals the stored rows and the other's.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { type Device, openDevice } from './device';
import { SocketCut } from './socketCut';
import type { Account } from './support';

let user: Account;
let A: Device;
let B: Device;

beforeEach(async () => {
  const { newAccount } = await import('./support');
  user = await newAccount('dv');
  A = await openDevice(user);
  B = await openDevice(user);
});
afterEach(async () => {
  for (const d of [A, B]) {
    await d.m.live.leaveShop(d.page.client);
    await d.m.sendOrder.allSent();
    await d.page.close();
  }
});

/** A customer made on A and known to both. */
async function shared(name: string, limit = 100): Promise<void> {
  A.m.ops.addCustomer(name, '050', limit);
  await A.m.support.until(() => typeof A.customer(name)?.id === 'number');
  await A.m.sendOrder.allSent();
  await B.m.pull.pull();
  expect(B.customer(name)).toBeDefined();
}

async function settle(): Promise<void> {
  for (const d of [A, B]) {
    d.page.online.value = true;
    await d.m.sendOrder.allSent();
    await d.m.replay.flushQueue();
  }
  for (const d of [A, B]) expect(await d.m.pull.pull()).not.toBe('failed');
}

const tick = () => new Promise((r) => setTimeout(r, 5));

describe('two devices of one user', () => {
  it.each([
    {
      what: 'A renames; B, not yet pulled, changes the phone',
      run: async () => {
        A.m.ops.updateCustomer(A.customer('Əli'), 'Əli Məmmədov', '050', 100);
        await A.m.sendOrder.allSent();
        await tick();
        const b = B.customer('Əli');
        B.m.ops.updateCustomer(b, b.name, '055', b.limit);
      },
      check: () =>
        expect([A.customer('Əli Məmmədov')?.phone, B.customer('Əli Məmmədov')?.phone]).toEqual([
          '055',
          '055',
        ]),
    },
    {
      what: 'A offline changes the phone; B changes the limit later',
      run: async () => {
        A.page.online.value = false;
        const a = A.customer('Əli');
        A.m.ops.updateCustomer(a, a.name, '070', a.limit);
        await tick();
        const b = B.customer('Əli');
        B.m.ops.updateCustomer(b, b.name, b.phone, 300);
      },
      check: () => expect([A.customer('Əli')?.phone, A.customer('Əli')?.limit]).toEqual(['070', 300]),
    },
    {
      what: 'limit 100: A and B each record 60',
      run: async () => {
        A.m.ops.addTransaction(A.customer('Əli').id, 'borc', 60, '');
        B.m.ops.addTransaction(B.customer('Əli').id, 'borc', 60, '');
      },
      check: () => expect([A.customer('Əli')?.debt, B.customer('Əli')?.debt]).toEqual([120, 120]),
    },
    {
      what: 'A removes the customer while B, offline, records 30 on it',
      run: async () => {
        B.page.online.value = false;
        B.m.ops.addTransaction(B.customer('Əli').id, 'borc', 30, '');
        A.m.ops.deleteCustomer(A.customer('Əli'));
        await A.m.sendOrder.allSent();
      },
      check: () => {
        for (const d of [A, B]) {
          expect(d.m.state.S.deleted.map((c) => [c.name, c.debt])).toEqual([['Əli', 30]]);
        }
        expect([A.told, B.told]).toEqual([[], ['Əli']]);
      },
    },
  ])('$what', async ({ run, check }) => {
    await shared('Əli');
    await run();
    await settle();
    // Once more: what one device sent last shows on the other after its next pull.
    await settle();
    const stored = A.m.ledgers.ledgerStored(user.id);
    expect(A.shown()).toEqual(stored);
    expect(B.shown()).toEqual(stored);
    check();
  });
});

describe('a customer this device still knows by its temporary id', () => {
  it.each([
    { what: 'A reads the customer and the entry in one pull', pullFirst: false },
    { what: 'A read the customer before the entry was recorded', pullFirst: true },
  ])("another device's entry on it is never skipped: $what", async ({ pullFirst }) => {
    A.page.proxy.failNext((m, p) => m === 'POST' && A.m.support.isRest(m, p, 'customers'), 'drop');
    A.m.ops.addCustomer('Nihad', '050', 100);
    await A.m.sendOrder.allSent();
    expect(typeof A.customer('Nihad').id).toBe('string');
    if (pullFirst) expect(await A.m.pull.pull()).not.toBe('failed');
    await B.m.pull.pull();
    B.m.ops.addTransaction(B.customer('Nihad').id, 'borc', 44, '');
    await B.m.sendOrder.allSent();
    // A pulls before its next pass, its insert still unanswered.
    expect(await A.m.pull.pull()).not.toBe('failed');
    await settle();
    expect(A.customer('Nihad').debt).toBe(44);
    const stored = A.m.ledgers.ledgerStored(user.id);
    expect(A.shown()).toEqual(stored);
    expect(B.shown()).toEqual(stored);
  });
});

describe('an import on a device that has not pulled yet', () => {
  const list = 'Ad Soyad;Telefon;Limit\r\nƏli Həsənov;0501234567;100\r\n';

  it.each([
    {
      what: 'the book is brought up to date first: the customer B added is not added again',
      reachable: true,
    },
    { what: 'control: the server unreachable, it says so and plans against what it shows', reachable: false },
  ])('$what', async ({ reachable }) => {
    B.m.ops.addCustomer('Əli Həsənov', '0501234567', 100);
    await B.m.sendOrder.allSent();
    if (!reachable)
      A.page.proxy.plan = ({ method, path }) => (A.m.support.isRest(method, path) ? 'refuse' : null);
    const book = await A.m.importRun.planAgainstBook([A.m.importRead.parseCsv(list, 'siyahi.csv')]);
    A.page.proxy.plan = () => null;
    if (!book.planned.ok) throw new Error(book.planned.error);
    expect([book.upToDate, book.planned.plan.customers]).toEqual(reachable ? [true, 0] : [false, 1]);
    if (!reachable) return;
    await A.m.importRun.runImport(
      book.planned.plan,
      () => undefined,
      () => false,
    );
    await settle();
    expect(A.m.support.customersOf(user.id).map((c) => c.name)).toEqual(['Əli Həsənov']);
  });
});

describe('the live channel', () => {
  // The fault proxy carries no WebSocket: the device that listens talks to the server directly.
  beforeEach(async () => {
    await A.page.close();
    A = await openDevice(user, true);
  });

  it('a change on B shows on A without a pull being asked for', async () => {
    await shared('Canlı');
    await A.m.live.followShop(A.page.client, user.id);
    const channel = A.page.client.getChannels()[0];
    await A.m.support.until(() => channel?.state === 'joined');
    B.m.ops.addTransaction(B.customer('Canlı').id, 'borc', 7, '');
    await B.m.sendOrder.allSent();
    await A.m.support.until(() => A.customer('Canlı')?.debt === 7);
  });

  it.each([
    [true, 'shows'],
    [false, 'does not show (control: no pull on joining)'],
  ])("offline while B worked, on joining again A %s B's work", async (pullOnJoin, _what) => {
    await shared('Yoxdu');
    A.m.live.liveOptions.pullOnJoin = pullOnJoin;
    A.page.online.value = false;
    B.m.ops.addTransaction(B.customer('Yoxdu').id, 'borc', 9, '');
    await B.m.sendOrder.allSent();
    A.page.online.value = true;
    const reads = () => A.page.proxy.seen.filter((s) => s.path.startsWith('/rest/v1/shop_heads')).length;
    const before = reads();
    let joined = false;
    await A.m.live.followShop(A.page.client, user.id);
    const channel = A.page.client.getChannels()[0];
    await A.m.support.until(() => {
      joined = channel?.state === 'joined';
      return joined;
    });
    if (pullOnJoin) await A.m.support.until(() => A.customer('Yoxdu')?.debt === 9);
    else {
      await tick();
      expect(reads()).toBe(before);
      expect(A.customer('Yoxdu')?.debt).toBe(0);
    }
  });

  it.each([
    [true, 'shows'],
    [false, 'does not show (control: no pull on joining)'],
  ])(
    "a socket dropped without a word: the heartbeat notices, A joins again and %s B's work",
    async (pullOnJoin) => {
      await shared('Səssiz');
      const cut = new SocketCut(A.m.support.SERVER_URL);
      const url = await cut.start();
      try {
        await A.page.close();
        A = await openDevice(user, { url, heartbeatMs: 300 });
        A.m.live.liveOptions.pullOnJoin = pullOnJoin;
        await A.m.live.followShop(A.page.client, user.id);
        const channel = A.page.client.getChannels()[0];
        await A.m.support.until(() => channel?.state === 'joined');
        // The network goes while B works: the push of B's change is lost with the socket.
        cut.cutSilently();
        B.m.ops.addTransaction(B.customer('Səssiz').id, 'borc', 11, '');
        await B.m.sendOrder.allSent();
        cut.restore();
        await A.m.support.until(() => cut.sockets === 2 && channel?.state === 'joined');
        if (pullOnJoin) await A.m.support.until(() => A.customer('Səssiz')?.debt === 11);
        else {
          await tick();
          expect(A.customer('Səssiz')?.debt).toBe(0);
        }
      } finally {
        await A.m.live.leaveShop(A.page.client);
        await cut.stop();
      }
    },
  );

  it('a token that expired while A slept ends its channel; A joins again with a fresh one and hears B', async () => {
    await shared('Yuxu');
    await A.m.live.followShop(A.page.client, user.id);
    const first = A.page.client.getChannels()[0];
    await A.m.support.until(() => first?.state === 'joined');
    const expired = await A.m.support.expireSession(A.page.client);
    // The server holds the token that expired: it ends the channel, as it does when the hour passes.
    await A.page.client.realtime.setAuth(expired);
    await A.m.support.until(() => {
      const now = A.page.client.getChannels()[0];
      return now !== undefined && now !== first && now.state === 'joined';
    });
    expect(A.page.client.realtime.accessTokenValue).not.toBe(expired);
    B.m.ops.addTransaction(B.customer('Yuxu').id, 'borc', 13, '');
    await B.m.sendOrder.allSent();
    await A.m.support.until(() => A.customer('Yuxu')?.debt === 13);
  });
});
