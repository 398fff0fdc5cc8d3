// The change feed in the database: each change of a shop's rows takes the shop's next number, so
// a device that reads "above my cursor, at most the head" never misses a change. Run as the shop's
// user in sessions of their own (the API's role and claims), with a superuser looking on. A control
// shows that the concurrency check can see a skipped change: the same reader over numbers from a
// global sequence misses one. Then the API's side: reads past the row cap in number order, and
// what no client may write or read.

import { randomUUID } from 'node:crypto';
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { applyMigration, dropDatabase, freshDatabase, Session, waitsOrDone } from './sessions';
import { type Account, signedUpAccount, sql } from './support';

let admin: Session;
const sessions: Session[] = [];

beforeAll(async () => {
  admin = await Session.open();
});

// The cluster takes few connections: each test ends its own sessions.
afterEach(async () => {
  for (const s of sessions.splice(0)) await s.close();
});

afterAll(async () => {
  await admin.close();
});

async function userSession(owner: string, database = 'postgres'): Promise<Session> {
  const s = await Session.asUser(owner, database);
  sessions.push(s);
  return s;
}

async function newOwner(db: Session = admin): Promise<string> {
  return db.run(`insert into auth.users (email) values ('feed-${randomUUID()}@tarvela.test') returning id`);
}

const dbClock = async () =>
  Number(await admin.run('select floor(extract(epoch from clock_timestamp()) * 1000)'));

async function head(owner: string, db: Session = admin): Promise<number> {
  return Number(
    await db.run(`select coalesce((select head from public.shop_heads where owner_id = '${owner}'), 0)`),
  );
}

/** Every row and tombstone of the shop numbered above `after`, in number order, as "table:client id". */
async function numberedAbove(owner: string, after: number): Promise<{ no: number; row: string }[]> {
  const text = await admin.run(`
    select coalesce(json_agg(json_build_object('no', change_no, 'row', row) order by change_no), '[]')
    from (
      select change_no, 'shops:' as row from public.shops where id = '${owner}' and change_no > ${after}
      union all
      select change_no, 'customers:' || client_id from public.customers
        where owner_id = '${owner}' and change_no > ${after}
      union all
      select change_no, 'transactions:' || client_id from public.transactions
        where owner_id = '${owner}' and change_no > ${after}
      union all
      select change_no, 'tombstone of ' || table_name || ':' || client_id from public.tombstones
        where owner_id = '${owner}' and change_no > ${after}
    ) changed`);
  return JSON.parse(text);
}

const customer = (owner: string, client = 'c1') =>
  `(select id from public.customers where owner_id = '${owner}' and client_id = '${client}')`;
const entry = (owner: string, client: string, type = 'borc', amount = 5) =>
  `(${customer(owner)}, '${owner}', '${client}', '${type}', ${amount})`;
const insertEntries = (...values: string[]) =>
  `insert into public.transactions (customer_id, owner_id, client_id, type, amount) values ${values.join(', ')}`;

/** A user with a shop, customer c1 (each field stamped 1000) and its entry e1 of 20. */
async function shopWithCustomer(): Promise<{ owner: string; user: Session }> {
  const owner = await newOwner();
  const user = await userSession(owner);
  await user.run(`insert into public.shops (id, shop_name, name_stamp) values ('${owner}', 'Dükan', 1000)`);
  await user.run(`insert into public.customers
      (owner_id, client_id, name, phone, debt_limit, name_stamp, phone_stamp, limit_stamp, removal_stamp)
      values ('${owner}', 'c1', 'Aygün', '0501112233', 100, 1000, 1000, 1000, 1000)`);
  await user.run(insertEntries(entry(owner, 'e1', 'borc', 20)));
  return { owner, user };
}

describe('each kind of change moves the head by its count and numbers what it changed', () => {
  const kinds: { kind: string; write: (o: string) => string; changed: string[] }[] = [
    {
      kind: 'a new customer',
      write: (o) => `insert into public.customers (owner_id, client_id, name) values ('${o}', 'c2', 'Elçin')`,
      changed: ['customers:c2'],
    },
    {
      kind: 'a new entry (the debt it moves takes no number of its own)',
      write: (o) => insertEntries(entry(o, 'e2')),
      changed: ['transactions:e2'],
    },
    {
      kind: 'an entry sent again and ignored',
      write: (o) => `${insertEntries(entry(o, 'e1'))} on conflict (owner_id, client_id) do nothing`,
      changed: [],
    },
    {
      kind: 'three entries in one statement',
      write: (o) => insertEntries(entry(o, 'e2'), entry(o, 'e3', 'odenis', 2), entry(o, 'e4')),
      changed: ['transactions:e2', 'transactions:e3', 'transactions:e4'],
    },
    {
      kind: 'a void',
      write: () => `update public.transactions set voided = true where client_id = 'e1'`,
      changed: ['transactions:e1'],
    },
    {
      kind: 'a rename',
      write: () =>
        `update public.customers set name = 'Aygün Əliyeva', name_stamp = 2000 where client_id = 'c1'`,
      changed: ['customers:c1'],
    },
    {
      kind: 'an edit that changes nothing',
      write: () => `update public.customers set name = name where client_id = 'c1'`,
      changed: [],
    },
    {
      kind: 'an edit older than the stored one',
      write: () => `update public.customers set name = 'Köhnə', name_stamp = 500 where client_id = 'c1'`,
      changed: [],
    },
    {
      kind: 'a debt written by a page',
      write: () => `update public.customers set debt = 999 where client_id = 'c1'`,
      changed: [],
    },
    {
      kind: 'a removal to the trash',
      write: () =>
        `update public.customers set deleted_at = '2026-12-01', removal_stamp = 2000 where client_id = 'c1'`,
      changed: ['customers:c1'],
    },
    {
      kind: 'a new shop name',
      write: (o) => `update public.shops set shop_name = 'Yeni Dükan', name_stamp = 2000 where id = '${o}'`,
      changed: ['shops:'],
    },
    {
      kind: 'an entry deleted',
      write: () => `delete from public.transactions where client_id = 'e1'`,
      changed: ['tombstone of transactions:e1'],
    },
    {
      kind: 'a customer deleted with its entries',
      write: () => `delete from public.customers where client_id = 'c1'`,
      changed: ['tombstone of customers:c1'],
    },
  ];

  it.each(kinds)('$kind', async ({ write, changed }) => {
    const { owner, user } = await shopWithCustomer();
    const before = await head(owner);
    await user.run(write(owner));
    const after = await head(owner);
    const numbered = await numberedAbove(owner, before);
    // Each changed row once, with the numbers right above the old head and none skipped.
    expect(after - before).toBe(changed.length);
    expect(numbered.map((n) => n.no)).toEqual(changed.map((_, i) => before + i + 1));
    expect(numbered.map((n) => n.row).sort()).toEqual([...changed].sort());
  });

  it('a number sent by the client is never kept', async () => {
    const { owner, user } = await shopWithCustomer();
    await user.run(
      `insert into public.customers (owner_id, client_id, name, change_no) values ('${owner}', 'c2', 'X', 1000000)`,
    );
    await user.run(`update public.transactions set change_no = 1000000, note = 'x' where client_id = 'e1'`);
    await user.run(`update public.customers set change_no = 1000000 where client_id = 'c1'`);
    const top = await head(owner);
    expect(top).toBeLessThan(10);
    expect(Math.max(...(await numberedAbove(owner, 0)).map((n) => n.no))).toBe(top);
  });

  it('no write announces its new head (a notifying commit puts the writers of every shop in one row)', async () => {
    const { owner, user } = await shopWithCustomer();
    const listener = await Session.open();
    sessions.push(listener);
    await listener.run('listen shop_heads');
    const before = await head(owner);
    await user.run(`update public.customers set name = 'Aysel' where client_id = 'c1'`);
    expect(await head(owner)).toBe(before + 1);
    expect(await listener.run('select 1')).toBe('1');
  });

  it('a rolled-back write leaves no gap', async () => {
    const { owner, user } = await shopWithCustomer();
    const before = await head(owner);
    await user.run('begin');
    await user.run(
      `insert into public.customers (owner_id, client_id, name) values ('${owner}', 'gone', 'X')`,
    );
    await user.run('rollback');
    expect(await head(owner)).toBe(before);
    await user.run(`insert into public.customers (owner_id, client_id, name) values ('${owner}', 'c2', 'Y')`);
    expect(await numberedAbove(owner, before)).toEqual([{ no: before + 1, row: 'customers:c2' }]);
  });
});

describe('purging tombstones', () => {
  it('removes the old ones of each shop and raises its floor to the newest removed', async () => {
    const { owner, user } = await shopWithCustomer();
    await user.run(insertEntries(entry(owner, 'e2'), entry(owner, 'e3')));
    for (const client of ['e1', 'e2', 'e3']) {
      await user.run(`delete from public.transactions where client_id = '${client}'`);
    }
    const numbers = (
      await admin.run(`select string_agg(change_no::text, ',' order by change_no) from public.tombstones
          where owner_id = '${owner}'`)
    )
      .split(',')
      .map(Number);
    await admin.run(`update public.tombstones set created_at = now() - interval '100 days'
        where owner_id = '${owner}' and change_no < ${numbers[2]}`);
    await expect(user.run('select public.purge_tombstones()')).rejects.toThrow(/permission denied/);
    await admin.run(`select public.purge_tombstones(interval '90 days')`);
    expect(
      await admin.run(`select tombstone_floor || ' ' || (select string_agg(change_no::text, ',')
          from public.tombstones where owner_id = '${owner}') from public.shop_heads where owner_id = '${owner}'`),
    ).toBe(`${numbers[1]} ${numbers[2]}`);
  });
});

// ---- writers side by side, and the reader that must not miss one ---------------------------

/** The pull: the head, then the customers numbered above the cursor and at most the head. */
async function pull(db: Session, owner: string, cursor: number): Promise<{ head: number; seen: string[] }> {
  const top = await head(owner, db);
  const rows = await db.run(`select coalesce(string_agg(client_id, ',' order by change_no), '')
      from public.customers where owner_id = '${owner}' and change_no > ${cursor} and change_no <= ${top}`);
  return { head: top, seen: rows ? rows.split(',') : [] };
}

const newCustomerSql = (owner: string, client: string) =>
  `insert into public.customers (owner_id, client_id, name) values ('${owner}', '${client}', 'Müştəri')`;

/**
 * Two writers of one shop, each in an open transaction; the second commits as soon as it can, the
 * reader pulls in between and after both. Gives whether the second writer had to wait, and what the
 * reader saw, in order.
 */
async function twoWritersOfOneShop(database: string): Promise<{ second: string; seen: string[] }> {
  const db = database === 'postgres' ? admin : await Session.open(database);
  if (db !== admin) sessions.push(db);
  const owner = await newOwner(db);
  const first = await userSession(owner, database);
  const second = await userSession(owner, database);
  await first.run(newCustomerSql(owner, 'before'));
  let cursor = (await pull(db, owner, 0)).head;
  const seen: string[] = [];

  await first.run('begin');
  await first.run(newCustomerSql(owner, 'first'));
  await second.run('begin');
  const inserting = second.run(newCustomerSql(owner, 'second'));
  const state = await waitsOrDone(second, inserting);
  const committing = second.run('commit');
  if (state === 'done') await committing;
  const between = await pull(db, owner, cursor);
  seen.push(...between.seen);
  cursor = between.head;

  await first.run('commit');
  await inserting;
  await committing;
  const afterBoth = await pull(db, owner, cursor);
  seen.push(...afterBoth.seen);
  return { second: state, seen };
}

describe('writers side by side', () => {
  it('two open transactions of one shop become visible in number order: the reader misses neither', async () => {
    expect(await twoWritersOfOneShop('postgres')).toEqual({ second: 'waits', seen: ['first', 'second'] });
  });

  it('writers of two shops wait for nothing', async () => {
    const [a, b] = [await newOwner(), await newOwner()];
    const [first, second] = [await userSession(a), await userSession(b)];
    await first.run('begin');
    await first.run(newCustomerSql(a, 'a1'));
    await second.run('begin');
    const inserting = second.run(newCustomerSql(b, 'b1'));
    expect(await waitsOrDone(second, inserting)).toBe('done');
    await second.run('commit');
    await first.run('commit');
    expect([await head(a), await head(b)]).toEqual([1, 1]);
  });

  it('an entry and an edit of its customer at the same moment: neither deadlocks', async () => {
    const { owner, user } = await shopWithCustomer();
    const other = await userSession(owner);
    await user.run('begin');
    await user.run(newCustomerSql(owner, 'c2'));
    const editing = other.run(
      `update public.customers set name = 'Aysel', name_stamp = 2000 where client_id = 'c1'`,
    );
    expect(await waitsOrDone(other, editing)).toBe('waits');
    // The entry moves c1's debt: it needs c1's row, which the edit must not be holding.
    await user.run(insertEntries(entry(owner, 'e2', 'borc', 5)));
    await user.run('commit');
    await editing;
    expect(
      await admin.run(
        `select name || ' ' || debt from public.customers where owner_id = '${owner}' and client_id = 'c1'`,
      ),
    ).toBe('Aysel 25.00');
  });

  describe('control: numbers from one global sequence', () => {
    const control = `feed_control_${randomUUID().replaceAll('-', '').slice(0, 12)}`;

    beforeAll(async () => {
      const db = await freshDatabase(control);
      // The feed as it would be without a counter per shop: numbers from a sequence, no row held
      // while the writer's transaction is open, the head as the largest number committed.
      await db.run('create sequence public.global_change_no');
      await db.run(`create or replace function public.number_change() returns trigger
          language plpgsql security definer as $$ begin new.change_no := nextval('public.global_change_no'); return new; end $$`);
      await db.run('drop table public.shop_heads cascade');
      await db.run(`create view public.shop_heads as
          select owner_id, max(change_no) as head from public.customers group by owner_id`);
      await db.close();
    });

    afterAll(async () => {
      await dropDatabase(control);
    });

    it('the same reader misses the change that committed late', async () => {
      expect(await twoWritersOfOneShop(control)).toEqual({ second: 'done', seen: ['second'] });
    });
  });
});

// ---- the stored debt ----------------------------------------------------------------------

describe('the stored debt is the sum of the entries that count, whatever order writes come in', () => {
  // A and B: two devices each record 60; P: a page writes the debt it computed; V: A's entry
  // voided; O: a payment of 30. Every order ends at 60 − 30.
  const steps: Record<string, (o: string) => string> = {
    A: (o) => insertEntries(entry(o, 'a', 'borc', 60)),
    B: (o) => insertEntries(entry(o, 'b', 'borc', 60)),
    P: () => `update public.customers set debt = 60 where client_id = 'c1'`,
    V: () => `update public.transactions set voided = true where client_id = 'a'`,
    O: (o) => insertEntries(entry(o, 'o', 'odenis', 30)),
  };
  const debtAndSum = (o: string) =>
    admin.run(`select c.debt || ' ' || coalesce(sum(case when t.voided then 0 when t.type = 'borc'
        then t.amount else -t.amount end), 0)
      from public.customers c left join public.transactions t on t.customer_id = c.id
      where c.owner_id = '${o}' and c.client_id = 'c1' group by c.id`);

  it.each(['ABPVO', 'BPAOV', 'POBAV', 'AVPBO', 'OABVP'])('in the order %s', async (order) => {
    const { owner, user } = await shopWithCustomer();
    await user.run(`delete from public.transactions where client_id = 'e1'`);
    for (const step of order) {
      await user.run(steps[step]?.(owner) ?? '');
      const [debt, sum] = (await debtAndSum(owner)).split(' ');
      expect(Number(debt), `after ${step}`).toBe(Number(sum));
    }
    expect(await debtAndSum(owner)).toBe('30.00 30.00');
  });

  it('two devices recording 60 at the same moment: 120 on top of the 20 already owed', async () => {
    const { owner, user } = await shopWithCustomer();
    const other = await userSession(owner);
    await user.run('begin');
    await user.run(steps.A?.(owner) ?? '');
    const recording = other.run(steps.B?.(owner) ?? '');
    expect(await waitsOrDone(other, recording)).toBe('waits');
    await user.run('commit');
    await recording;
    expect(await debtAndSum(owner)).toBe('140.00 140.00');
  });
});

// ---- stamps, one per field ----------------------------------------------------------------

describe('each field keeps the stamp of its last edit', () => {
  const fields = (o: string) =>
    admin.run(`select json_build_object('name', name, 'phone', phone, 'limit', debt_limit,
        'stamps', array[name_stamp, phone_stamp, limit_stamp], 'details', details_stamp,
        'removed', deleted_at, 'removal', removal_stamp)
      from public.customers where owner_id = '${o}' and client_id = 'c1'`);
  const stored = { name: 'Aygün', phone: '0501112233', limit: 100, removed: null, removal: 1000 };

  it.each([
    {
      edit: 'a null stamp applies and never lowers the stored one',
      set: `name = 'Nərgiz', name_stamp = null`,
      is: { ...stored, name: 'Nərgiz', stamps: [1000, 1000, 1000], details: 1000 },
    },
    {
      edit: 'a write without a stamp applies and keeps the stored ones',
      set: `phone = '0559990000'`,
      is: { ...stored, phone: '0559990000', stamps: [1000, 1000, 1000], details: 1000 },
    },
    {
      edit: 'an older stamp leaves its field while a newer one of another field applies',
      set: `name = 'Köhnə', name_stamp = 500, phone = '0559990000', phone_stamp = 1500`,
      is: { ...stored, phone: '0559990000', stamps: [1000, 1500, 1000], details: 1500 },
    },
    {
      edit: 'an edit stamp for all three stamps only the fields it changes',
      set: `name = 'Aygün', phone = '0709998877', debt_limit = 100, details_stamp = 1500`,
      is: { ...stored, phone: '0709998877', stamps: [1000, 1500, 1000], details: 1500 },
    },
    {
      edit: 'an older edit stamp for all three leaves them',
      set: `name = 'Köhnə', phone = '0', debt_limit = 5, details_stamp = 900`,
      is: { ...stored, stamps: [1000, 1000, 1000], details: 1000 },
    },
    {
      edit: 'a removal with a null stamp applies and never lowers the stored one',
      set: `deleted_at = '2026-12-01', removal_stamp = null`,
      is: { ...stored, removed: '2026-12-01', stamps: [1000, 1000, 1000], details: 1000 },
    },
    {
      edit: 'an older removal stamp leaves the removal',
      set: `deleted_at = '2026-12-01', removal_stamp = 999`,
      is: { ...stored, stamps: [1000, 1000, 1000], details: 1000 },
    },
  ])('$edit', async ({ set, is }) => {
    const { owner, user } = await shopWithCustomer();
    await user.run(`update public.customers set ${set} where client_id = 'c1'`);
    expect(JSON.parse(await fields(owner))).toEqual(is);
  });

  it('a stamp ahead of the database’s clock is kept as the clock, so a later edit still wins', async () => {
    const { owner, user } = await shopWithCustomer();
    const tenMinutes = 10 * 60 * 1000;
    const before = await dbClock();
    await user.run(`update public.customers set name = 'Gələcək', name_stamp = ${before + tenMinutes}
        where client_id = 'c1'`);
    await user.run(`update public.shops set shop_name = 'Gələcək', name_stamp = ${before + tenMinutes}
        where id = '${owner}'`);
    await user.run(`insert into public.customers (owner_id, client_id, name, phone_stamp)
        values ('${owner}', 'c2', 'Təzə', ${before + tenMinutes})`);
    const after = await dbClock();
    const stamps = (
      await admin.run(`select name_stamp from public.customers where client_id = 'c1' and owner_id = '${owner}'
        union all select name_stamp from public.shops where id = '${owner}'
        union all select phone_stamp from public.customers where client_id = 'c2' and owner_id = '${owner}'`)
    )
      .split('\n')
      .map(Number);
    for (const stamp of stamps) {
      expect(stamp).toBeGreaterThanOrEqual(before);
      expect(stamp).toBeLessThanOrEqual(after);
    }
    // Another device edits a moment later by the right clock, with a stamp taken after that write.
    const later = (await dbClock()) + 1;
    await user.run(`update public.customers set name = 'İndi', name_stamp = ${later} where client_id = 'c1'`);
    await user.run(`update public.shops set shop_name = 'İndi', name_stamp = ${later} where id = '${owner}'`);
    expect(
      await admin.run(`select c.name || ' ' || s.shop_name from public.customers c join public.shops s on s.id = c.owner_id
          where c.owner_id = '${owner}' and c.client_id = 'c1'`),
    ).toBe('İndi İndi');
  });

  it('the shop’s name: an older stamp leaves it, a null one applies and never lowers it', async () => {
    const { owner, user } = await shopWithCustomer();
    const shop = () =>
      admin.run(`select shop_name || ' ' || name_stamp from public.shops where id = '${owner}'`);
    await user.run(`update public.shops set shop_name = 'Köhnə', name_stamp = 999 where id = '${owner}'`);
    expect(await shop()).toBe('Dükan 1000');
    await user.run(`update public.shops set shop_name = 'Yeni', name_stamp = null where id = '${owner}'`);
    expect(await shop()).toBe('Yeni 1000');
  });
});

// ---- what was stored before ----------------------------------------------------------------

describe('a database from before the feed', () => {
  const name = `feed_upgrade_${randomUUID().replaceAll('-', '').slice(0, 12)}`;

  afterAll(async () => {
    await dropDatabase(name);
  });

  it('gets its rows numbered per shop, its debts added up and its stamps no later than now', async () => {
    const db = await freshDatabase(name, '004');
    sessions.push(db);
    const [a, b] = [await newOwner(db), await newOwner(db)];
    const future = Date.now() + 3_600_000;
    await db.run(`insert into public.shops (id, name_stamp) values ('${a}', ${future})`);
    await db.run(`insert into public.customers (owner_id, client_id, name, debt, details_stamp, removal_stamp)
        values ('${a}', 'a1', 'A', 999, ${future}, 500), ('${a}', 'a2', 'B', 0, 700, null),
               ('${b}', 'b1', 'C', 5, null, ${future})`);
    await db.run(`insert into public.transactions (customer_id, owner_id, type, amount, voided)
        select id, owner_id, t.type, t.amount, t.voided from public.customers,
          (values ('borc', 50, false), ('odenis', 20, false), ('borc', 7, true)) t(type, amount, voided)
        where client_id in ('a1', 'b1')`);
    const started = Date.now();
    await applyMigration(db, '004_change_feed.sql');
    const ended = Date.now();

    const heads = JSON.parse(
      await db.run(`select json_object_agg(owner_id, head) from public.shop_heads`),
    ) as Record<string, number>;
    expect(heads).toEqual({ [a]: 1 + 2 + 3, [b]: 1 + 3 });
    for (const [owner, top] of [
      [a, 6],
      [b, 4],
    ] as const) {
      const numbers = await db.run(`select string_agg(change_no::text, ',' order by change_no) from (
          select change_no from public.shops where id = '${owner}'
          union all select change_no from public.customers where owner_id = '${owner}'
          union all select change_no from public.transactions where owner_id = '${owner}') n`);
      expect(numbers.split(',').map(Number)).toEqual(Array.from({ length: top }, (_, i) => i + 1));
    }
    const customers = JSON.parse(
      await db.run(`select json_agg(json_build_object('c', client_id, 'debt', debt, 'stamps',
          array[details_stamp, name_stamp, phone_stamp, limit_stamp, removal_stamp]) order by client_id)
        from public.customers`),
    ) as { c: string; debt: number; stamps: (number | null)[] }[];
    expect(customers.map((c) => [c.c, c.debt])).toEqual([
      ['a1', 30],
      ['a2', 0],
      ['b1', 30],
    ]);
    const [a1, a2, b1] = customers.map((c) => c.stamps);
    for (const clamped of [a1?.[0], b1?.[4], Number(await db.run(`select name_stamp from public.shops`))]) {
      expect(clamped).toBeGreaterThanOrEqual(started - 1000);
      expect(clamped).toBeLessThanOrEqual(ended);
    }
    expect(a1?.slice(1, 4)).toEqual([a1?.[0], a1?.[0], a1?.[0]]);
    expect(a1?.[4]).toBe(500);
    expect(a2).toEqual([700, 700, 700, 700, null]);
  });
});

describe('the head changes reach no one by notification', () => {
  const schemaDir = fileURLToPath(new URL('../../backend/schema/', import.meta.url));
  const names: string[] = [];

  afterAll(async () => {
    for (const name of names) await dropDatabase(name);
  });

  // A self-hosted database made its notification when the feed came; a hosted project, with its
  // realtime publication, never did. The migration that takes it away applies to both unchanged.
  it.each([
    ['self-hosted', false],
    ['hosted (with a realtime publication)', true],
  ])('%s: after the migrations no trigger of the counter table notifies', async (_, hosted) => {
    const name = `feed_notify_${randomUUID().replaceAll('-', '').slice(0, 12)}`;
    names.push(name);
    const db = await freshDatabase(name, '004');
    sessions.push(db);
    // (This cluster has no logical decoding: making the publication warns about it.)
    if (hosted) await db.run('set client_min_messages = error; create publication supabase_realtime');
    await applyMigration(db, '004_change_feed.sql');
    const triggers = `select count(*) from pg_trigger where tgrelid = 'public.shop_heads'::regclass and not tgisinternal`;
    expect(await db.run(triggers)).toBe(hosted ? '0' : '1');
    for (const file of readdirSync(schemaDir)
      .filter((f) => f.endsWith('.sql') && f > '004_z')
      .sort()) {
      await applyMigration(db, file);
    }
    expect(await db.run(triggers)).toBe('0');
    expect(await db.run(`select count(*) from pg_proc where proname = 'notify_shop_head'`)).toBe('0');
    if (hosted) {
      expect(
        await db.run(
          `select string_agg(tablename, ',') from pg_publication_tables where pubname = 'supabase_realtime'`,
        ),
      ).toBe('shop_heads');
    }
  });
});

// ---- through the API -----------------------------------------------------------------------

describe('the feed through the API', () => {
  let owner: Account;
  let other: Account;

  beforeAll(async () => {
    [owner, other] = [await signedUpAccount('feed-owner'), await signedUpAccount('feed-other')];
    const o = owner.id;
    await sql(`insert into public.shops (id, shop_name) values ('${o}', 'Dükan')`);
    await sql(`insert into public.customers (owner_id, client_id, name)
        select '${o}', 'c' || g, 'Müştəri ' || g from generate_series(1, 1205) g`);
    await sql(`insert into public.transactions (customer_id, owner_id, client_id, type, amount)
        select id, owner_id, 'e' || id, 'borc', 1 from public.customers where owner_id = '${o}' and client_id = 'c1'`);
    await sql(`delete from public.transactions where owner_id = '${o}'`);
    await sql(`update public.customers set name = 'Birinci' where owner_id = '${o}' and client_id = 'c1'`);
  });

  it('reads the rows above a cursor up to the head, in number order, page by page past the row cap', async () => {
    const { data: heads, error } = await owner.client.from('shop_heads').select('head, tombstone_floor');
    expect(error).toBeNull();
    const top = Number(heads?.[0]?.head);
    const cursor = 1; // the shop row
    const numbers: number[] = [];
    // Each page starts above the last number read (not at an offset: a row changed meanwhile leaves
    // the range and would shift every row after it).
    for (let after = cursor; ; ) {
      const page = await owner.client
        .from('customers')
        .select('change_no')
        .gt('change_no', after)
        .lte('change_no', top)
        .order('change_no')
        .limit(1000);
      expect(page.error).toBeNull();
      const read = (page.data ?? []).map((r) => Number(r.change_no));
      numbers.push(...read);
      if (read.length < 1000) break;
      after = read.at(-1) ?? top;
    }
    // 1,205 customers, each once, the last of them c1, renamed after its entry came and went.
    expect(numbers).toHaveLength(1205);
    expect(numbers).toEqual([...numbers].sort((a, b) => a - b));
    expect(new Set(numbers).size).toBe(1205);
    expect(numbers.at(-1)).toBe(top);
    const capped = await owner.client.from('customers').select('change_no').gt('change_no', cursor);
    expect(capped.data).toHaveLength(1000);
    const tombstones = await owner.client
      .from('tombstones')
      .select('table_name, change_no')
      .gt('change_no', cursor)
      .lte('change_no', top);
    expect(tombstones.data).toEqual([{ table_name: 'transactions', change_no: top - 1 }]);
  });

  it('another user reads none of it', async () => {
    for (const table of ['shop_heads', 'tombstones', 'shops', 'customers', 'transactions']) {
      const answer = await other.client.from(table).select('*');
      expect(answer.error).toBeNull();
      expect(answer.data).toEqual([]);
    }
  });

  it.each([
    {
      what: 'the head',
      run: (a: Account) => a.client.from('shop_heads').update({ head: 0 }).eq('owner_id', a.id),
    },
    {
      what: 'the tombstone floor',
      run: (a: Account) => a.client.from('shop_heads').update({ tombstone_floor: 99 }).eq('owner_id', a.id),
    },
    {
      what: 'a counter row',
      run: (a: Account) => a.client.from('shop_heads').insert({ owner_id: a.id, head: 5 }),
    },
    {
      what: 'away the counter',
      run: (a: Account) => a.client.from('shop_heads').delete().eq('owner_id', a.id),
    },
    {
      what: 'a tombstone',
      run: (a: Account) =>
        a.client
          .from('tombstones')
          .insert({ owner_id: a.id, change_no: 999999, table_name: 'customers', row_id: '1' }),
    },
    {
      what: 'over a tombstone',
      run: (a: Account) => a.client.from('tombstones').update({ row_id: 'x' }).eq('owner_id', a.id),
    },
    {
      what: 'away a tombstone',
      run: (a: Account) => a.client.from('tombstones').delete().eq('owner_id', a.id),
    },
  ])('no client writes $what: refused, nothing changed', async ({ run }) => {
    const feed = () =>
      sql(`select (select row(head, tombstone_floor)::text from public.shop_heads where owner_id = '${owner.id}')
          || (select count(*) || ',' || string_agg(row_id, ',') from public.tombstones where owner_id = '${owner.id}')`);
    const before = await feed();
    for (const account of [owner, other]) {
      const answer = await run(account);
      expect(answer.error?.code).toBe('42501');
      expect(answer.status).toBe(403);
    }
    expect(await feed()).toBe(before);
  });
});
