import { afterEach, beforeEach, describe, expect, it, test, vi } from 'vitest';
import { td } from '../ledger/dates';
import { S } from '../ledger/state';
import type { Customer } from '../ledger/types';
import { type Row, useClient } from '../sync/gateway';
import { registerSyncHooks } from '../sync/hooks';
import { loadLedger } from '../sync/ledgerCache';
import { QKEY, queueOp, readQueue } from '../sync/pending';
import { flushQueue } from '../sync/replay';
import { allSent } from '../sync/sendOrder';
import { setMe } from '../sync/session';
import { flushOrphanedTempCusts, readStore, TCUST_KEY } from '../sync/store';
import { type Call, freshPage, queued, USER } from '../sync/testing';
import {
  addCustomer,
  addTransaction,
  deleteCustomer,
  deleteTransaction,
  registerOperationHooks,
  restoreCustomer,
  tryAddTransaction,
  updateCustomer,
  updateShopName,
} from './operations';

function loaded(id: number, limit: number, debt = 0): Customer {
  const c: Customer = { id, name: `Müştəri ${id}`, phone: '050', limit, debt: 0, transactions: [] };
  if (debt) c.transactions.push({ id: id * 100, type: 'borc', amount: debt, date: '2026-01-02' });
  c.debt = debt;
  S.customers.push(c);
  return c;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

interface Asked {
  title: string;
  msg: string;
  lbl: string;
  ok: () => void;
  cancel?: () => void;
}
let asked: Asked[];
let toasts: string[];

beforeEach(() => {
  asked = [];
  toasts = [];
  registerOperationHooks({
    confirm: (title, msg, lbl, ok, cancel) =>
      asked.push({ title, msg, lbl, ok, ...(cancel ? { cancel } : {}) }),
    toast: (m) => toasts.push(m),
  });
});

describe('the limit question', () => {
  test.each([
    { name: 'exactly at the limit', limit: 200, debt: 180, amount: 20, asks: false },
    { name: '0.01 over', limit: 200, debt: 180, amount: 20.01, asks: true },
    { name: 'limit 0, any debt entry', limit: 0, debt: 0, amount: 0.01, asks: true },
    { name: 'rounded amount decides', limit: 200, debt: 180, amount: 20.004, asks: false },
  ])('$name', ({ limit, debt, amount, asks }) => {
    freshPage();
    const c = loaded(1, limit, debt);
    const done = vi.fn();
    tryAddTransaction(1, 'borc', amount, '', done);
    expect(asked).toHaveLength(asks ? 1 : 0);
    expect(done).toHaveBeenCalledTimes(asks ? 0 : 1);
    expect(c.transactions).toHaveLength(debt ? (asks ? 1 : 2) : asks ? 0 : 1);
  });

  it('words the question with excess, new debt and limit', () => {
    freshPage();
    const c = loaded(1, 200, 180);
    c.name = 'Əli <Bəy>';
    tryAddTransaction(1, 'borc', 25, '', () => undefined);
    expect(asked[0]).toMatchObject({
      title: 'Limit Aşımı',
      lbl: 'Davam Et',
      msg:
        '<b>Əli &lt;Bəy&gt;</b> üçün bu borc limiti <b>5,00 ₼</b> aşır. Yeni borc <b>205,00 ₼</b> ' +
        '(limit: 200,00 ₼) olacaq. Davam edilsin?',
    });
  });

  it('never questions a payment, also one that makes the debt negative', () => {
    freshPage();
    const c = loaded(1, 0, 10);
    const done = vi.fn();
    tryAddTransaction(1, 'odenis', 50, '', done);
    expect(asked).toHaveLength(0);
    expect(done).toHaveBeenCalledWith(true);
    expect(c.debt).toBe(-40);
  });

  test.each([
    { outcome: 'confirmed', act: (a: Asked) => a.ok(), calls: [[true]], entries: 2 },
    { outcome: 'declined', act: (a: Asked) => a.cancel?.(), calls: [[false]], entries: 1 },
    { outcome: 'closed', act: () => undefined, calls: [], entries: 1 },
  ])('$outcome', ({ act, calls, entries }) => {
    freshPage();
    const c = loaded(1, 100, 100);
    const done = vi.fn();
    tryAddTransaction(1, 'borc', 1, '', done);
    act(asked[0] as Asked);
    expect(done.mock.calls).toEqual(calls);
    expect(c.transactions).toHaveLength(entries);
  });

  it('an unknown customer is not added', () => {
    freshPage();
    const done = vi.fn();
    tryAddTransaction(9, 'odenis', 1, '', done);
    expect(done).toHaveBeenCalledWith(false);
  });
});

describe('offline, the queue gets exactly these operations in order', () => {
  beforeEach(() => {
    freshPage().setOnline(false);
  });

  it('a debt entry: its insert, then the debt update', () => {
    const c = loaded(7, 500);
    addTransaction(7, 'borc', 12.345, 'Çay');
    expect(queued()).toEqual([
      {
        table: 'transactions',
        action: 'insert',
        userId: USER,
        data: {
          customer_id: 7,
          owner_id: USER,
          type: 'borc',
          amount: 12.35,
          note: 'Çay',
          tx_date: td(),
          client_id: 'cid-1',
        },
      },
      { table: 'customers', action: 'update', id: 7, userId: USER, data: { debt: 12.35 } },
    ]);
    expect(c.transactions[0]).toMatchObject({ clientId: 'cid-1', amount: 12.35 });
  });

  it('voiding a loaded entry: its update by id, then the debt update', () => {
    loaded(7, 500, 30);
    deleteTransaction(7, '700');
    expect(readQueue().value.map((o) => [o.table, o.action, o.id, o.data])).toEqual([
      ['transactions', 'update', 700, { voided: true }],
      ['customers', 'update', 7, { debt: 0 }],
    ]);
  });

  it('voiding an entry of this run: its void by client id, then the debt update; the waiting insert is voided too', async () => {
    loaded(7, 500);
    addTransaction(7, 'borc', 5, '');
    const t = S.customers[0]?.transactions[0];
    deleteTransaction(7, t?.id ?? '');
    await allSent();
    const q = readQueue().value;
    expect(q.map((o) => [o.table, o.action, o.clientId])).toEqual([
      ['transactions', 'insert', undefined],
      ['customers', 'update', undefined],
      ['transactions', 'update', 'cid-1'],
      ['customers', 'update', undefined],
    ]);
    expect(q[0]?.data?.voided).toBe(true);
    expect(q[3]?.data).toEqual({ debt: 0 });
  });

  it('voiding twice changes nothing the second time', () => {
    const c = loaded(7, 500, 30);
    deleteTransaction(7, 700);
    deleteTransaction(7, 700);
    expect(c.debt).toBe(0);
    expect(readQueue().value).toHaveLength(2);
  });

  it('a new customer: its store record and its insert, both with one client id', () => {
    addCustomer('Aygün', '055', 300);
    const c = S.customers[0] as Customer;
    const store = readStore().value;
    expect(Object.keys(store)).toEqual([c.id]);
    expect(store[String(c.id)]?.data).toEqual({
      owner_id: USER,
      name: 'Aygün',
      phone: '055',
      debt_limit: 300,
      debt: 0,
      client_id: 'cid-1',
    });
    expect(queued()).toEqual([
      { table: 'customers', action: 'insert', tempId: c.id, userId: USER, data: store[String(c.id)]?.data },
    ]);
  });

  it('nobody signed in: only the insert, with no owner and no user', () => {
    setMe(null);
    addCustomer('Aygün', '055', 300);
    expect(readStore().value).toEqual({});
    expect(queued()).toEqual([
      expect.objectContaining({
        table: 'customers',
        action: 'insert',
        data: expect.objectContaining({ owner_id: null }),
      }),
    ]);
    expect(readQueue().value[0]?.userId).toBeUndefined();
  });

  test.each([
    {
      op: 'edit',
      run: (c: Customer) => updateCustomer(c, c.name === 'Yeni' ? 'Yenidən' : 'Yeni', '1', 9),
      data: {
        name: 'Yeni',
        name_stamp: expect.any(Number),
        phone: '1',
        phone_stamp: expect.any(Number),
        debt_limit: 9,
        limit_stamp: expect.any(Number),
      },
    },
    {
      op: 'edit of the phone alone',
      run: (c: Customer) => updateCustomer(c, c.name, c.phone === '1' ? '2' : '1', c.limit),
      data: { phone: '1', phone_stamp: expect.any(Number) },
    },
    {
      op: 'remove',
      run: (c: Customer) => deleteCustomer(c),
      data: { deleted_at: td(), removal_stamp: expect.any(Number) },
    },
  ])('$op: one update, only while signed in', ({ run, data }) => {
    const c = loaded(3, 10);
    run(c);
    expect(readQueue().value.map((o) => o.data)).toEqual([data]);
    setMe(null);
    run(c);
    expect(readQueue().value).toHaveLength(1);
  });

  it('remove then restore: at the end of the list, today then null', () => {
    loaded(1, 10);
    const c = loaded(2, 10);
    loaded(3, 10);
    deleteCustomer(c);
    restoreCustomer(c);
    expect(S.customers.map((x) => x.id)).toEqual([1, 3, 2]);
    expect(c.deletedAt).toBeUndefined();
    const [removed, restored] = queued().map((o) => o.data ?? {});
    expect([removed?.deleted_at, restored?.deleted_at]).toEqual([td(), null]);
    // Stamped in the order made: the backend keeps the later one, whichever lands last.
    expect(Number(restored?.removal_stamp)).toBeGreaterThan(Number(removed?.removal_stamp));
  });
});

describe('online', () => {
  it('entries on a customer whose insert is unanswered wait in the queue behind it, then go with the server id', async () => {
    let answer: (v: { data: unknown }) => void = () => undefined;
    const page = freshPage((call) =>
      call.table === 'customers' && call.method === 'upsert' ? new Promise((r) => (answer = r)) : {},
    );
    addCustomer('Aygün', '055', 300);
    const c = S.customers[0] as Customer;
    addTransaction(c.id, 'borc', 40, '');
    addTransaction(c.id, 'odenis', 10, '');
    await tick();
    expect(page.calls.map((x) => x.method)).toEqual(['upsert']);
    // Nothing lives only in memory: both entries are in the stored queue.
    expect(queued().filter((o) => o.table === 'transactions' && o.action === 'insert')).toHaveLength(2);
    answer({ data: [{ id: 41 }] });
    await vi.waitFor(() => expect(readStore().value).toEqual({}));
    await allSent();
    const sent = page.calls.slice(1).filter((x) => x.table === 'transactions');
    expect(sent.map((x) => (x.values as { customer_id: number; client_id: string }).client_id)).toEqual([
      'cid-2',
      'cid-3',
    ]);
    expect(sent.every((x) => (x.values as { customer_id: number }).customer_id === 41)).toBe(true);
    expect(c.id).toBe(41);
    expect(queued()).toEqual([]);
  });

  it('entries on a new customer, one queued offline and one made online, reach the backend in the order made', async () => {
    // The server is down when the customer is made; its insert goes through with the next pass.
    let serverUp = false;
    const page = freshPage((call) =>
      call.table === 'customers' && call.method === 'upsert' && !serverUp
        ? { error: { message: 'down' }, status: 503 }
        : call.method === 'upsert' && call.table === 'customers'
          ? { data: [{ id: 41 }] }
          : {},
    );
    addCustomer('Aygün', '055', 300);
    await allSent();
    const c = S.customers[0] as Customer;
    page.setOnline(false);
    addTransaction(c.id, 'borc', 1, 'first');
    page.setOnline(true);
    addTransaction(c.id, 'borc', 2, 'second');
    await allSent();
    serverUp = true;
    await flushQueue();
    await allSent();
    const notes = page.calls
      .filter((x) => x.table === 'transactions')
      .map((x) => (x.values as { note: string }).note);
    expect(notes).toEqual(['first', 'second']);
    expect(queued()).toEqual([]);
  });

  it('a change to a customer whose insert is unanswered is queued at once, not sent under its temporary id', async () => {
    const page = freshPage((call) => (call.method === 'upsert' ? 'hang' : {}));
    addCustomer('Aygün', '055', 300);
    const c = S.customers[0] as Customer;
    updateCustomer(c, 'Aygün X', '055', 300);
    await tick();
    expect(page.calls.map((x) => x.method)).toEqual(['upsert']);
    expect(queued()).toEqual([
      expect.objectContaining({ table: 'customers', action: 'insert', tempId: c.id }),
      expect.objectContaining({ table: 'customers', action: 'update', id: c.id }),
    ]);
  });

  test.each([
    {
      answer: { error: { message: 'boom' }, status: 500 },
      toast: 'Xəta: yadda saxlanmadı — server hazırda cavab vermir, sonra yenidən göndəriləcək',
      queued: 1,
    },
    {
      answer: {
        error: { message: 'value too long for type character varying(200)', code: '22001' },
        status: 400,
      },
      toast: 'Xəta: yadda saxlanmadı — server bu dəyişikliyi qəbul etmədi',
      queued: 0,
    },
    { answer: { data: [] }, toast: 'Xəbərdarlıq: dəyişiklik bazaya yazılmadı', queued: 1 },
    { answer: { error: { message: 'TypeError: fetch failed' }, status: 0 }, toast: undefined, queued: 1 },
    { answer: { data: [{ id: USER }] }, toast: undefined, queued: 0 },
  ])('shop rename answered $answer.status', async ({ answer, toast, queued }) => {
    freshPage(() => answer);
    updateShopName('Yeni Mağaza');
    await vi.waitFor(() => expect(readQueue().value).toHaveLength(queued));
    await tick();
    expect(toasts).toEqual(toast ? [toast] : []);
    expect(S.shopName).toBe('Yeni Mağaza');
  });
});

describe('demo mode', () => {
  afterEach(() => setMe(null));
  it('changes the ledger only: no call, no queue, no store', () => {
    const page = freshPage();
    setMe({ id: 'demo', email: 'demo@tarvela.az', shopName: 'Demo Mağaza' });
    loaded(1, 10, 5);
    addCustomer('A', '1', 10);
    const c = S.customers[1] as Customer;
    addTransaction(c.id, 'borc', 50, '');
    deleteTransaction(1, 100);
    updateCustomer(c, 'B', '2', 20);
    deleteCustomer(c);
    restoreCustomer(c);
    updateShopName('D');
    for (const online of [true, false]) page.setOnline(online);
    expect(page.calls).toEqual<Call[]>([]);
    expect(page.storage.items.has(QKEY)).toBe(false);
    expect(page.storage.items.has(TCUST_KEY)).toBe(false);
    expect(toasts).toEqual([]);
    expect(S.shopName).toBe('D');
  });

  it('without a client the offline path is taken', () => {
    freshPage();
    useClient(null);
    loaded(1, 10);
    addTransaction(1, 'borc', 1, '');
    expect(readQueue().value).toHaveLength(2);
  });
});

describe('nothing waits only in memory', () => {
  const kinds = (ops: { table: string; action: string }[]) => ops.map((o) => `${o.table} ${o.action}`);

  beforeEach(() => void vi.useFakeTimers());
  afterEach(async () => {
    // Every hung call ends at its time limit, and its hold after that.
    await vi.advanceTimersByTimeAsync(70_000);
    vi.useRealTimers();
  });

  it('an entry, a void and each customer change are in the stored queue while their calls are on their way', async () => {
    const page = freshPage(() => 'hang');
    const c = loaded(7, 500, 30);
    addTransaction(7, 'borc', 5, '');
    deleteTransaction(7, 700);
    updateCustomer(c, 'Yeni', '1', 9);
    addCustomer('Aygün', '055', 300);
    await vi.advanceTimersByTimeAsync(0);
    expect(page.calls.length).toBeGreaterThan(0);
    // What a window closed now leaves behind:
    // Each entry change is followed by the backend's copy of the debt.
    expect(kinds(queued())).toEqual([
      'transactions insert',
      'customers update',
      'transactions update',
      'customers update',
      'customers update',
      'customers insert',
    ]);
  });

  it('a direct call that hangs ends at the time limit; the entries behind it are queued, none held in memory', async () => {
    const page = freshPage((call) => (call.table === 'transactions' ? 'hang' : {}));
    loaded(7, 500);
    addTransaction(7, 'borc', 5, '');
    addTransaction(7, 'borc', 6, '');
    await vi.advanceTimersByTimeAsync(5001);
    await allSent();
    expect(page.calls.filter((x) => x.table === 'transactions')).toHaveLength(1);
    const entries = queued().filter((o) => o.table === 'transactions');
    expect(entries.map((o) => o.data?.amount)).toEqual([5, 6]);
  });
});

describe('a pass that meets a rename keeps the order of one customer’s changes', () => {
  const put = (call: Call) => call.method === 'update' && call.table === 'customers';
  const sentRemovals = (calls: Call[]) =>
    calls
      .filter((x) => put(x) && x.filters.includes('id=eq.41'))
      .map((x) => (x.values as { deleted_at?: unknown }).deleted_at);

  test.each([
    { by: 'its own direct insert', insertFails: false },
    { by: 'the store’s replay at sign-in', insertFails: true },
  ])('a customer removed and restored while new, renamed by $by during the pass', async ({ insertFails }) => {
    let openOther: () => void = () => undefined;
    let openInsert: () => void = () => undefined;
    const insertGate = new Promise<void>((r) => (openInsert = r));
    let upserts = 0;
    const page = freshPage(async (call) => {
      if (call.method === 'upsert' && call.table === 'customers') {
        if (++upserts === 1 && insertFails) return { error: { message: 'no' }, status: 500 };
        await insertGate;
        return { data: [{ id: 41 }] };
      }
      if (put(call) && call.filters.includes('id=eq.9')) await new Promise<void>((r) => (openOther = r));
      return {};
    });
    addCustomer('Yeni', '055', 300);
    const c = S.customers[0] as Customer;
    await tick();
    if (insertFails) {
      await allSent();
      // Only the store still holds the customer, as after an older page.
      page.storage.setItem(QKEY, JSON.stringify(readQueue().value.filter((o) => o.action !== 'insert')));
    }
    deleteCustomer(c);
    queueOp({ table: 'customers', action: 'update', id: 9, data: { name: 'Başqası' } });
    restoreCustomer(c);

    const pass = flushQueue();
    await vi.waitFor(() => expect(page.calls.some((x) => x.filters.includes('id=eq.9'))).toBe(true));
    if (insertFails) void flushOrphanedTempCusts();
    openInsert();
    await vi.waitFor(() => expect(c.id).toBe(41));
    openOther();
    await pass;
    expect(sentRemovals(page.calls)).toEqual([]);

    await allSent();
    await flushQueue();
    expect(sentRemovals(page.calls)).toEqual([td(), null]);
    expect(queued()).toEqual([]);
  });
});

describe('a call that ends after another user has signed in', () => {
  const OTHER = { id: 'other', email: 'o@tarvela.test', shopName: 'Başqa' };
  const ME = { id: USER, email: 'u@tarvela.test', shopName: 'Mağaza' };
  const entryCalls = (calls: Call[]) =>
    calls
      .filter((x) => x.table === 'transactions')
      .map((x) => (x.method === 'update' ? `void ${x.filters[0]}` : (x.values as Row).amount));

  test.each([
    { what: 'an entry', act: () => addTransaction(7, 'borc', 5, ''), sent: [5, 2] },
    { what: 'a void', act: () => deleteTransaction(7, 700), sent: ['void id=eq.700', 2] },
  ])('what $what leaves queued when its call fails stays the user’s', async ({ act, sent }) => {
    // The call fails, but only once the other user is signed in.
    let fail: () => void = () => undefined;
    const gate = new Promise<void>((r) => (fail = r));
    let failing = 1;
    const page = freshPage(async (call) => {
      if (call.table === 'transactions' && failing-- > 0) {
        await gate;
        return { error: { message: 'unavailable' }, status: 503 };
      }
      return {};
    });
    loaded(7, 500, 30);
    act();
    await tick();
    setMe(OTHER);
    fail();
    await allSent();
    const before = page.calls.length;
    await flushQueue();
    expect(page.calls.slice(before)).toEqual([]);

    setMe(ME);
    addTransaction(7, 'odenis', 2, '');
    await allSent();
    await flushQueue();
    await allSent();
    expect(queued()).toEqual([]);
    expect(entryCalls(page.calls.slice(before))).toEqual(sent);
  });
});

describe('a sign-out while a call leaves', () => {
  const OTHER = { id: 'other', email: 'o@tarvela.test', shopName: 'Başqa' };

  test.each([
    { what: 'an entry', act: (c: Customer) => addTransaction(c.id, 'borc', 5, '') },
    { what: 'a void', act: (c: Customer) => deleteTransaction(c.id, 700) },
    { what: 'an edit', act: (c: Customer) => updateCustomer(c, 'Yeni', '1', 9) },
    { what: 'a removal', act: (c: Customer) => deleteCustomer(c) },
    { what: 'a new customer', act: () => addCustomer('Aygün', '055', 300) },
    { what: 'a shop rename', act: () => updateShopName('Yeni Mağaza') },
    {
      what: 'a pass',
      act: (c: Customer, setOnline: (online: boolean) => void) => {
        setOnline(false);
        updateCustomer(c, 'Yeni', '1', 9);
        setOnline(true);
        void flushQueue();
      },
    },
  ])('$what goes out with the session of the user who made it', async ({ act }) => {
    // The client reads its session only as a call leaves; meanwhile another user signs in.
    let read: () => void = () => undefined;
    const reading = new Promise<void>((r) => (read = r));
    const page = freshPage(
      () => ({ data: [{ id: 41 }] }),
      () => reading,
    );
    act(loaded(7, 500, 30), page.setOnline);
    await tick();
    setMe(OTHER);
    read();
    await allSent();
    await tick();
    expect(page.calls.length).toBeGreaterThan(0);
    expect(page.calls.map((x) => x.session)).toEqual(page.calls.map(() => USER));
  });
});

describe('a window closed before its new customer’s insert was answered', () => {
  it('the next start sends the customer’s changes in the order made, also those made after its load', async () => {
    // The insert lands, but the window closes before its answer: the next start loads the row.
    let landed = false;
    const row = { id: 41, client_id: 'cid-1', name: 'Yeni', phone: '055', debt_limit: 300, deleted_at: null };
    const page = freshPage((call) => {
      if (call.table === 'customers' && call.method === 'select') {
        const none =
          !landed || call.filters.some((f) => f.startsWith('id=gt.') || f.startsWith('deleted_at=not'));
        return { data: none ? [] : [{ ...row, transactions: [] }] };
      }
      if (call.table === 'customers' && call.method === 'upsert') return { data: [{ id: 41 }] };
      return {};
    });
    page.setOnline(false);
    addCustomer('Yeni', '055', 300);
    updateCustomer(S.customers[0] as Customer, 'Bir', '055', 300);
    landed = true;
    S.customers = [];
    page.setOnline(true);

    expect(await loadLedger()).toBe('loaded');
    const shown = S.customers[0] as Customer;
    expect(shown.name).toBe('Bir');
    updateCustomer(shown, 'İki', '055', 300);
    await allSent();
    await flushQueue();
    await allSent();
    const names = page.calls
      .filter((x) => x.table === 'customers' && x.method === 'update' && 'name' in (x.values as Row))
      .map((x) => (x.values as Row).name);
    expect(names).toEqual(['Bir', 'İki']);
    expect(S.customers).toMatchObject([{ id: 41, name: 'İki' }]);
    expect(queued()).toEqual([]);
  });
});

describe('a pass that settles a new customer while the ledger loads', () => {
  it('the loaded ledger shows it under its server id with every entry, and it goes on syncing', async () => {
    // The read of the customers comes before the insert has landed, its answer after the pass.
    let answerRead: () => void = () => undefined;
    const readAnswered = new Promise<void>((r) => (answerRead = r));
    let reads = 0;
    const page = freshPage(async (call) => {
      if (call.table === 'customers' && call.method === 'select') {
        if (++reads === 1) await readAnswered;
        return { data: [] };
      }
      if (call.table === 'customers' && call.method === 'upsert') return { data: [{ id: 41 }] };
      return {};
    });
    page.setOnline(false);
    addCustomer('Yeni', '055', 300);
    const c = S.customers[0] as Customer;
    addTransaction(c.id, 'borc', 5, '');
    page.setOnline(true);
    addTransaction(c.id, 'borc', 7, '');

    const loading = loadLedger();
    await tick();
    await flushQueue();
    await allSent();
    answerRead();
    expect(await loading).toBe('loaded');
    const shown = S.customers.map((x) => [x.id, x.transactions.map((t) => t.amount).sort()]);
    expect(shown).toEqual([[41, [5, 7]]]);

    addTransaction(41, 'odenis', 2, '');
    await allSent();
    expect(queued()).toEqual([]);
    expect(
      page.calls.filter((x) => x.table === 'transactions').map((x) => (x.values as Row).customer_id),
    ).toEqual([41, 41, 41]);
  });
});

describe('temporary ids', () => {
  afterEach(() => void vi.useRealTimers());

  it('are never given twice, also after a restart whose clock went back', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const when = new Date('2026-07-10T11:00:00');
    vi.setSystemTime(when);
    const first = freshPage();
    first.setOnline(false);
    addCustomer('Birinci', '1', 1);
    const firstId = String(S.customers[0]?.id);

    // The window closes; the next start finds the clock back at the same moment.
    vi.resetModules();
    vi.setSystemTime(when);
    const testing = await import('../sync/testing');
    const ops = await import('./operations');
    const ledger = await import('../ledger/state');
    const second = testing.freshPage();
    second.setOnline(false);
    for (const [k, v] of first.storage.items) second.storage.setItem(k, v);
    ops.addCustomer('İkinci', '2', 2);
    const secondId = String(ledger.S.customers[0]?.id);
    expect(secondId).not.toBe(firstId);
    const store = second.storage.getItem(TCUST_KEY);
    expect(Object.keys(JSON.parse(store ?? '{}'))).toEqual([firstId, secondId]);
  });
});

describe('a full storage', () => {
  it('loses no restore or edit: the user is told once, the change waits in memory and goes out with a later pass', async () => {
    const page = freshPage();
    page.setOnline(false);
    const told: number[] = [];
    registerSyncHooks({ storageFull: () => told.push(1) });
    const c = loaded(5, 10);
    deleteCustomer(c);
    const setItem = page.storage.setItem.bind(page.storage);
    page.storage.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
    restoreCustomer(c);
    updateCustomer(c, 'Yeni', '1', 9);
    expect(told).toEqual([1]);
    const change = (d: Row | undefined) => (d && 'deleted_at' in d ? d.deleted_at : d?.name);
    expect(queued().map((o) => change(o.data))).toEqual([td(), null, 'Yeni']);

    page.setOnline(true);
    await flushQueue();
    expect(page.calls.map((x) => change(x.values as Row))).toEqual([td(), null, 'Yeni']);
    page.storage.setItem = setItem;
    queueOp({ table: 'customers', action: 'update', id: 5, data: { debt: 0 } });
    expect(JSON.parse(page.storage.getItem(QKEY) ?? '[]')).toHaveLength(1);
  });
});
