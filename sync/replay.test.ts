import { afterEach, describe, expect, it, test, vi } from 'vitest';
import { S } from '../ledger/state';
import type { Customer } from '../ledger/types';
import type { PendingOp } from './changeOps';
import { registerSyncHooks, type SyncState } from './hooks';
import { type Locks, useLocks } from './lock';
import { QKEY, queueOp, readQueue, removeWaitingOp } from './pending';
import { remapTempId } from './remap';
import { flushQueue, startSync } from './replay';
import { setMe } from './session';
import { readSetAside } from './setAside';
import { backupKey } from './storage';
import { type Call, freshPage, type MemoryStorage, queued, type Responder, USER } from './testing';

let states: SyncState[];
function page(respond?: Responder) {
  const p = freshPage(respond);
  states = p.states;
  return p;
}

const upd = (id: number, debt: number): PendingOp => ({
  table: 'customers',
  action: 'update',
  id,
  data: { debt },
});

describe('a pass', () => {
  it('an empty queue: no call, no indicator', async () => {
    const p = page();
    await flushQueue();
    expect(p.calls).toEqual([]);
    expect(states).toEqual([]);
  });

  it('the failed middle one is left alone; the indicator ends "off" although online', async () => {
    const p = page((call) =>
      call.filters.includes('id=eq.2') ? { error: { message: 'no' }, status: 500 } : {},
    );
    for (const id of [1, 2, 3]) queueOp(upd(id, id));
    await flushQueue();
    expect(p.calls.map((c) => c.filters[0])).toEqual(['id=eq.1', 'id=eq.2', 'id=eq.3']);
    expect(queued()).toEqual([{ ...upd(2, 2), userId: USER }]);
    expect(states).toEqual(['sync', 'off']);
  });

  test.each(['insert', 'update', 'delete', 'whatever'])(
    'a "shops" operation with action %s is sent as an update',
    async (action) => {
      const p = page();
      queueOp({ table: 'shops', action, id: USER, data: { shop_name: 'X' } });
      await flushQueue();
      expect(p.calls).toEqual<Call[]>([
        {
          table: 'shops',
          method: 'update',
          values: { shop_name: 'X' },
          filters: [`id=eq.${USER}`],
          // The rows it changed come back: an update that reaches no shop row stays queued.
          returning: true,
          session: USER,
        },
      ]);
      expect(queued()).toEqual([]);
    },
  );

  it('an unknown table or action is never sent: it is set aside, and what follows goes on', async () => {
    const p = page();
    queueOp({ table: 'nope', action: 'update', id: 1 });
    queueOp({ table: 'customers', action: 'upsert', id: 1 });
    queueOp(upd(1, 5));
    await flushQueue();
    expect(p.calls.map((c) => [c.table, c.method, c.filters[0]])).toEqual([
      ['customers', 'update', 'id=eq.1'],
    ]);
    expect(readQueue().value).toEqual([]);
    expect(readSetAside().map((i) => [i.reason, i.message])).toEqual([
      ['unreadable', 'unknown change nope/update'],
      ['unreadable', 'unknown change customers/upsert'],
    ]);
  });

  it('operations queued during a pass survive behind the kept ones, in order', async () => {
    let release: () => void = () => undefined;
    page((call) =>
      call.filters.includes('id=eq.1')
        ? new Promise((r) => (release = () => r({ error: { message: 'x' }, status: 500 })))
        : {},
    );
    queueOp(upd(1, 1));
    const running = flushQueue();
    await vi.waitFor(() => expect(release).not.toBe(undefined));
    queueOp(upd(8, 8));
    queueOp(upd(9, 9));
    await new Promise((r) => setTimeout(r, 0));
    release();
    await running;
    expect(readQueue().value.map((o) => o.id)).toEqual([1, 8, 9]);
  });

  it('an operation done by its direct call during a pass is neither sent again nor costs a later one its place', async () => {
    let release: () => void = () => undefined;
    const p = page((call) =>
      call.filters.includes('id=eq.1') ? new Promise((r) => (release = () => r({}))) : {},
    );
    queueOp(upd(1, 1));
    queueOp({ ...upd(2, 2), opId: 'direct-2' });
    const running = flushQueue();
    await vi.waitFor(() => expect(p.calls).toHaveLength(1));
    // The direct call for row 2 succeeds while the pass waits on row 1; then row 2 changes again.
    removeWaitingOp('direct-2');
    queueOp(upd(2, 5));
    release();
    await running;
    expect(p.calls.filter((c) => c.filters.includes('id=eq.2'))).toEqual([]);
    expect(queued()).toEqual([{ ...upd(2, 5), userId: USER }]);
  });

  it('a customer insert without owner is sent with the signed-in user; the filled-in owner stays when it fails', async () => {
    const p = page(() => ({ error: { message: 'x' }, status: 500 }));
    setMe(null);
    queueOp({ table: 'customers', action: 'insert', tempId: 'tmp_1', data: { owner_id: null, name: 'A' } });
    setMe({ id: USER, email: '', shopName: '' });
    await flushQueue();
    expect(p.calls[0]?.values).toMatchObject({ owner_id: USER });
    expect(readQueue().value[0]?.data?.owner_id).toBe(USER);
  });

  it('a customer created offline, then a debt on it: one pass inserts it and sends the entry and the debt under its server id', async () => {
    const p = page((call) =>
      call.method === 'upsert' && call.table === 'customers' ? { data: [{ id: 77 }] } : {},
    );
    const c: Customer = { id: 'tmp_5', name: 'A', phone: '1', limit: 9, debt: 3, transactions: [] };
    S.customers.push(c);
    queueOp({
      table: 'customers',
      action: 'insert',
      tempId: 'tmp_5',
      data: { owner_id: USER, name: 'A', client_id: 'k' },
    });
    queueOp({
      table: 'transactions',
      action: 'insert',
      data: { customer_id: 'tmp_5', owner_id: USER, amount: 3 },
    });
    queueOp({ table: 'customers', action: 'update', id: 'tmp_5', data: { debt: 3 } });
    await flushQueue();
    expect(
      p.calls.map((x) => [
        x.table,
        x.method,
        (x.values as { customer_id?: unknown })?.customer_id,
        x.filters,
      ]),
    ).toEqual([
      ['customers', 'upsert', undefined, []],
      ['transactions', 'upsert', 77, []],
      ['customers', 'update', undefined, ['id=eq.77']],
    ]);
    expect(c.id).toBe(77);
    expect(queued()).toEqual([]);
  });

  it('a call that runs past the time limit is aborted, counts as failed and stays; the next pass sends it again', async () => {
    vi.useFakeTimers();
    try {
      const p = page(() => 'hang');
      queueOp(upd(1, 1));
      const running = flushQueue();
      await vi.advanceTimersByTimeAsync(4999);
      expect(queued()).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(2);
      await running;
      expect(queued()).toHaveLength(1);
      expect(states).toEqual(['sync', 'off']);
      // Aborted, it has ended on this side; the backend keeps the newer of two stamped writes.
      const again = flushQueue();
      await vi.advanceTimersByTimeAsync(5001);
      await again;
      expect(p.calls).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('passes never overlap', async () => {
    let release: () => void = () => undefined;
    const p = page(() => new Promise((r) => (release = () => r({}))));
    queueOp(upd(1, 1));
    const first = flushQueue();
    await flushQueue();
    await new Promise((r) => setTimeout(r, 0));
    expect(p.calls).toHaveLength(1);
    release();
    await first;
  });

  it('offline or without client: nothing is tried', async () => {
    const p = page();
    queueOp(upd(1, 1));
    p.setOnline(false);
    await flushQueue();
    expect(p.calls).toEqual([]);
  });
});

describe('operations belong to who queued them', () => {
  it('replays only while that user is signed in; ops queued by nobody replay under anyone', async () => {
    const p = page();
    queueOp(upd(1, 1));
    setMe(null);
    queueOp(upd(2, 2));
    setMe({ id: 'other', email: '', shopName: '' });
    await flushQueue();
    expect(p.calls.map((c) => c.filters[0])).toEqual(['id=eq.2']);
    expect(queued()).toEqual([{ ...upd(1, 1), userId: USER }]);
    // The other user's pass leaves nothing of its own: the indicator is not held at "off".
    expect(states.at(-1)).toBe('on');
  });

  it('another user’s operation on the same row holds up none of the user’s', async () => {
    const p = page();
    queueOp({ ...upd(1, 1), userId: 'other' });
    queueOp(upd(1, 2));
    await flushQueue();
    expect(p.calls.map((c) => [c.filters[0], c.values])).toEqual([['id=eq.1', { debt: 2 }]]);
    expect(queued()).toEqual([{ ...upd(1, 1), userId: 'other' }]);
  });
});

describe('unreadable stored text', () => {
  test.each(['{not json', '{"a":1}', '"text"'])(
    '%s is kept under the backup key before the queue is written',
    async (text) => {
      const p = page();
      p.storage.setItem(QKEY, text);
      queueOp(upd(1, 1));
      expect(p.storage.getItem(backupKey(QKEY))).toBe(text);
      expect(readQueue().value).toHaveLength(1);
      await flushQueue();
      expect(p.storage.getItem(backupKey(QKEY))).toBe(text);
    },
  );

  it('a second, different unreadable text gets a backup of its own', () => {
    const p = page();
    p.storage.setItem(QKEY, 'one');
    readQueue();
    p.storage.setItem(QKEY, 'two');
    readQueue();
    const kept = [...p.storage.items.entries()]
      .filter(([k]) => k.startsWith(backupKey(QKEY)))
      .map(([, v]) => v);
    expect(kept.sort()).toEqual(['one', 'two']);
  });

  it('when the backup cannot be written, the unreadable text is not overwritten', () => {
    const p = page();
    p.storage.setItem(QKEY, '[oops');
    const setItem = p.storage.setItem.bind(p.storage);
    p.storage.setItem = () => {
      throw new Error('full');
    };
    queueOp(upd(1, 1));
    p.storage.setItem = setItem;
    expect(p.storage.getItem(QKEY)).toBe('[oops');
  });
});

describe('remapTempId', () => {
  it('renames the customer, the view marks and the waiting operations that name it', () => {
    page();
    const moved: [string, unknown][] = [];
    const redraws: number[] = [];
    registerSyncHooks({ remapView: (t, r) => moved.push([t, r]), redrawList: () => redraws.push(1) });
    S.customers.push({ id: 'tmp_1', name: 'A', phone: '', limit: 0, debt: 0, transactions: [] });
    queueOp({ table: 'customers', action: 'update', id: 'tmp_1', data: {} });
    queueOp({ table: 'transactions', action: 'insert', data: { customer_id: 'tmp_1' } });
    queueOp({ table: 'customers', action: 'update', id: 'tmp_2', data: {} });
    remapTempId('tmp_1', 5);
    expect(S.customers[0]?.id).toBe(5);
    expect(moved).toEqual([['tmp_1', 5]]);
    expect(redraws).toHaveLength(1);
    expect(readQueue().value.map((o) => o.id ?? o.data?.customer_id)).toEqual([5, 5, 'tmp_2']);
  });
});

describe('timer and network events', () => {
  it('online sets "on" and starts a pass; offline sets "off"; every 8 s a pass', async () => {
    vi.useFakeTimers();
    const p = page();
    const target = new EventTarget();
    const stop = startSync(target);
    try {
      queueOp(upd(1, 1));
      target.dispatchEvent(new Event('offline'));
      expect(states.slice(-1)).toEqual(['off']);
      p.setOnline(true);
      target.dispatchEvent(new Event('online'));
      await vi.advanceTimersByTimeAsync(0);
      expect(p.calls).toHaveLength(1);
      queueOp(upd(2, 2));
      await vi.advanceTimersByTimeAsync(8000);
      expect(p.calls).toHaveLength(2);
    } finally {
      stop();
      vi.useRealTimers();
    }
  });
});

describe('two pages on one storage', () => {
  afterEach(() => useLocks());

  /** A second page: its own copy of the sync modules, on the same storage and locks as this one. */
  async function secondPage(shared: MemoryStorage, locks: Locks, respond: Responder) {
    vi.resetModules();
    const testing = await import('./testing');
    const other = testing.freshPage(respond);
    (await import('./storage')).useStorage(shared);
    (await import('./lock')).useLocks(locks);
    return { ...other, pending: await import('./pending'), replay: await import('./replay') };
  }

  function memoryLocks(): Locks {
    const held = new Set<string>();
    return {
      async request(name, _options, job) {
        if (held.has(name)) return job(null);
        held.add(name);
        try {
          await job({});
        } finally {
          held.delete(name);
        }
      },
    };
  }

  it('a pass writes back only what it did: what the other page took out or added meanwhile stays so', async () => {
    let release: () => void = () => undefined;
    const a = page((call) =>
      call.filters.includes('id=eq.1') ? new Promise((r) => (release = () => r({}))) : {},
    );
    const locks = memoryLocks();
    useLocks(locks);
    const b = await secondPage(a.storage, locks, () => ({}));
    queueOp(upd(1, 1));
    b.pending.queueOp({ ...upd(2, 2), opId: 'b-2' });
    const pass = flushQueue();
    await vi.waitFor(() => expect(a.calls).toHaveLength(1));
    // The other page's direct call of its change succeeds; then it makes another change.
    b.pending.removeWaitingOp('b-2');
    b.pending.queueOp(upd(3, 3));
    release();
    await pass;
    expect(queued().map((o) => o.id)).toEqual([3]);
  });

  it('passes of two pages never overlap', async () => {
    let release: () => void = () => undefined;
    const a = page(() => new Promise((r) => (release = () => r({}))));
    const locks = memoryLocks();
    useLocks(locks);
    const b = await secondPage(a.storage, locks, () => ({}));
    queueOp(upd(1, 1));
    const pass = flushQueue();
    await vi.waitFor(() => expect(a.calls).toHaveLength(1));
    await b.replay.flushQueue();
    expect(b.calls).toEqual([]);
    release();
    await pass;
  });
});
