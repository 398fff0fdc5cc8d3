// A server's backup and restore as an operator runs them: a ledger written through the official
// client, `./tarvela server backup` while the server runs, `./tarvela server restore` into a fresh
// data folder, and the ledger read back through the official client from a server on it.

import { chmodSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { bash, type Ran, run, type Server, startServer, stopServer } from './support';

function client(s: Server): SupabaseClient {
  return createClient(s.url, s.key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
}

const EMAIL = `backup-${process.pid}@tarvela.test`;
const PASSWORD = 'bir-iki-üç-dörd';

async function signIn(s: Server): Promise<SupabaseClient> {
  const c = client(s);
  const { error } = await c.auth.signInWithPassword({ email: EMAIL, password: PASSWORD });
  if (error) throw new Error(`sign-in on ${s.url}: ${error.message}`);
  return c;
}

/** A shop with active and removed customers, voided entries and text that must come back as it was. */
async function writeLedger(c: SupabaseClient, owner: string): Promise<void> {
  const check = ({ error }: { error: { message: string } | null }) => {
    if (error) throw new Error(error.message);
  };
  check(await c.from('shops').insert({ id: owner, shop_name: 'Əli Market', email: EMAIL }));
  const customers = [
    { client_id: 'c1', name: 'Ayşə Qasımova', phone: '0501234567', debt_limit: 300 },
    { client_id: 'c2', name: '=2+2 Şəhriyar', phone: '0557654321', debt_limit: 150.5 },
    { client_id: 'c3', name: 'Günel', phone: '', debt_limit: 0, deleted_at: '2026-07-01' },
  ];
  const { data, error } = await c.from('customers').insert(customers).select('id,client_id');
  if (error || !data) throw new Error(error?.message ?? 'no customers');
  const id = (cid: string) => data.find((r) => r.client_id === cid)?.id;
  check(
    await c.from('transactions').insert([
      {
        client_id: 't1',
        customer_id: id('c1'),
        type: 'borc',
        amount: 120.5,
        note: 'Çörək, süd',
        tx_date: '2026-06-20',
      },
      { client_id: 't2', customer_id: id('c1'), type: 'odenis', amount: 20, note: '', tx_date: '2026-06-28' },
      {
        client_id: 't3',
        customer_id: id('c2'),
        type: 'borc',
        amount: 99.99,
        note: 'səhv',
        tx_date: '2026-07-01',
        voided: true,
      },
      {
        client_id: 't4',
        customer_id: id('c3'),
        type: 'borc',
        amount: 5,
        note: 'İ ı Ə ə',
        tx_date: '2026-07-02',
      },
    ]),
  );
}

async function readLedger(c: SupabaseClient): Promise<unknown> {
  const shop = await c.from('shops').select('id,shop_name,email');
  const customers = await c
    .from('customers')
    .select(
      'id,client_id,name,phone,debt_limit,debt,deleted_at,transactions(id,client_id,type,amount,note,tx_date,voided)',
    )
    .order('id');
  if (shop.error || customers.error) throw new Error((shop.error ?? customers.error)?.message);
  for (const row of customers.data) row.transactions.sort((a, b) => a.id - b.id);
  return { shop: shop.data, customers: customers.data };
}

const folders: string[] = [];
function folder(tag: string): string {
  const dir = mkdtempSync(join(tmpdir(), `tarvela-backup-${tag}.`));
  folders.push(dir);
  return dir;
}

afterAll(async () => {
  for (const dir of folders) await bash('throwaway_remove "$DATA"', { DATA: dir });
});

describe('a server backed up while it runs and restored into a fresh data folder', () => {
  let original: Server;
  let backup: string;
  let before: unknown;
  let restored: string;
  let restoring: Ran;

  beforeAll(async () => {
    original = await startServer(folder('original'));
    const c = client(original);
    const { data, error } = await c.auth.signUp({ email: EMAIL, password: PASSWORD });
    if (error || !data.user) throw new Error(error?.message ?? 'no user');
    await writeLedger(c, data.user.id);
    before = await readLedger(c);
    backup = join(folder('files'), 'nightly.tar');
    const made = await run(original.data, ['backup', backup]);
    expect(made.status, made.out).toBe(0);
    // Written after the backup: the restored server must not have it.
    const later = await c
      .from('customers')
      .insert({ client_id: 'c4', name: 'Sonra', phone: '', debt_limit: 0 });
    expect(later.error).toBeNull();
    restored = folder('restored');
    restoring = await run(restored, ['restore', backup]);
  });

  test('the restored server signs the same account in and reads back the same ledger', async () => {
    expect(statSync(backup).mode & 0o777).toBe(0o600);
    expect(restoring.status, restoring.out).toBe(0);
    const server = await startServer(restored);
    try {
      const now = await readLedger(await signIn(server));
      expect(now).toEqual(before);
      // The control: the comparison sees a ledger that differs (the original took a write since).
      expect(await readLedger(await signIn(original))).not.toEqual(now);
    } finally {
      await stopServer(restored);
    }
  });

  const notBackup = () => {
    const file = join(folder('bad'), 'notes.tar');
    writeFileSync(file, 'just text');
    return file;
  };
  /** A backup whose database ends halfway: its table of contents reads, its data does not. */
  const damaged = async () => {
    const dir = folder('bad');
    const r = await bash(
      'tar -xf "$FILE" -C "$DIR" && truncate -s "$(( $(stat -c %s "$DIR/database.dump") / 2 ))" "$DIR/database.dump" && tar -cf "$DIR/damaged.tar" -C "$DIR" manifest roles.sql database.dump',
      { FILE: backup, DIR: dir },
    );
    expect(r.status, r.out).toBe(0);
    return join(dir, 'damaged.tar');
  };
  /** The backup unpacked into a folder of its own, changed by `change`, and packed again. */
  const altered = async (change: (dir: string) => void) => {
    const dir = folder('crafted');
    const out = await bash('tar -xf "$FILE" -C "$DIR"', { FILE: backup, DIR: dir });
    expect(out.status, out.out).toBe(0);
    change(dir);
    const packed = await bash('tar -cf "$DIR/crafted.tar" -C "$DIR" manifest roles.sql database.dump', {
      DIR: dir,
    });
    expect(packed.status, packed.out).toBe(0);
    return dir;
  };
  /** A folder the database's own user may write to: where a program run from a file leaves its mark. */
  const marksFolder = () => {
    const dir = folder('marks');
    chmodSync(dir, 0o777);
    return dir;
  };
  /** Three lines that run a shell, run a program and make a superuser when roles.sql is replayed. */
  const craftedRoles = (marks: string) =>
    altered((dir) => {
      const lines = [
        `\\! id > ${marks}/shell`,
        `COPY (SELECT 1) TO PROGRAM 'id > ${marks}/program';`,
        'CREATE ROLE intruder SUPERUSER;',
      ];
      writeFileSync(
        join(dir, 'roles.sql'),
        `${readFileSync(join(dir, 'roles.sql'), 'utf8')}${lines.join('\n')}\n`,
      );
    });
  /** The statement that loads the entries' rows, replaced by one as long that runs a program. */
  const craftedRows = (marks: string) =>
    altered((dir) => {
      const file = join(dir, 'database.dump');
      const dump = readFileSync(file);
      const start = dump.indexOf('COPY public.transactions (');
      const end = dump.indexOf('FROM stdin;\n', start) + 'FROM stdin;\n'.length;
      const payload = `COPY (SELECT 1) TO PROGRAM 'id > ${marks}/rows';`;
      expect(start).toBeGreaterThan(0);
      expect(payload.length).toBeLessThan(end - start);
      dump.write(payload.padEnd(end - start - 1, ' '), start, 'latin1');
      writeFileSync(file, dump);
    });
  /** The SQL as the superuser of the original server's database. */
  const asSuperuser = (sql: string) =>
    bash(
      'pg_as_owner "$PG_BIN/psql" -h "$(pg_cluster_dir "$DATA")/run" -p "$PG_PORT_DEFAULT" -U postgres -d postgres -X -q -v ON_ERROR_STOP=1 -c "$SQL"',
      { DATA: original.data, SQL: sql },
    );
  /** A backup of the original server with something of `sql` in it that the server never makes. */
  const backupWith = async (sql: string, undo: string) => {
    const made = await asSuperuser(sql);
    expect(made.status, made.out).toBe(0);
    const file = join(folder('crafted'), 'backup.tar');
    const r = await run(original.data, ['backup', file]);
    expect(r.status, r.out).toBe(0);
    const undone = await asSuperuser(undo);
    expect(undone.status, undone.out).toBe(0);
    return file;
  };
  // Where a program the refused files would run leaves its mark; it must stay empty.
  let marks = '';
  const refusals: [string, () => Promise<string[]> | string[], boolean, RegExp][] = [
    [
      'a data folder that holds a database, without --force',
      () => ['restore', backup],
      false,
      /holds a database already/,
    ],
    [
      'a file that is not a backup, even with --force',
      () => ['restore', notBackup(), '--force'],
      false,
      /is not a Tarvela backup/,
    ],
    [
      'a damaged backup, even with --force',
      async () => ['restore', await damaged(), '--force'],
      false,
      /nothing was restored/,
    ],
    [
      'the folder while its server runs, even with --force',
      () => ['restore', backup, '--force'],
      true,
      /is running; stop it first/,
    ],
    [
      'roles.sql with a shell command, a program and a superuser added',
      async () => ['restore', join(await craftedRoles(marks), 'crafted.tar'), '--force'],
      false,
      /refused: the roles\.sql of .* holds what a Tarvela backup never has \(line \d+: \\! id > /,
    ],
    [
      'rows whose load statement runs a program',
      async () => ['restore', join(await craftedRows(marks), 'crafted.tar'), '--force'],
      false,
      /to COPY to or from an external program[\s\S]*nothing was restored/,
    ],
    [
      'a database with a schema of its own',
      async () => [
        'restore',
        await backupWith(
          'create schema extra; create table extra.notes (x int)',
          'drop schema extra cascade',
        ),
        '--force',
      ],
      false,
      /refused: the database in .* holds what Tarvela never makes \(.* extra /,
    ],
    [
      'a database with rows of a table the migrations do not make',
      async () => [
        'restore',
        await backupWith(
          'create table public.notes (x int); insert into public.notes values (1)',
          'drop table public.notes',
        ),
        '--force',
      ],
      false,
      /refused: the backup holds rows of public\.notes/,
    ],
    [
      'a backup of a server with a migration this one does not know',
      async () => [
        'restore',
        await backupWith(
          "insert into tarvela_meta.migrations (name) values ('999_later.sql')",
          "delete from tarvela_meta.migrations where name = '999_later.sql'",
        ),
        '--force',
      ],
      false,
      /made by a newer server: .* the migration 999_later\.sql/,
    ],
  ];
  test.each(refusals)('refused: %s; the restored ledger is as it was', async (_, args, running, message) => {
    marks ||= marksFolder();
    // The folder holds a restored database with a write of its own that a wrongful restore would lose.
    const server = await startServer(restored);
    const c = await signIn(server);
    await c
      .from('customers')
      .upsert(
        { client_id: 'mine', name: 'Yalnız burada', phone: '', debt_limit: 0 },
        { onConflict: 'owner_id,client_id', ignoreDuplicates: true },
      );
    const kept = await readLedger(c);
    if (!running) await stopServer(restored);
    try {
      const r = await run(restored, await args());
      expect(r.status, r.out).not.toBe(0);
      expect(r.out).toMatch(message);
      expect(readdirSync(marks)).toEqual([]);
      const after = running ? server : await startServer(restored);
      expect(await readLedger(await signIn(after))).toEqual(kept);
    } finally {
      await stopServer(restored);
    }
  });

  // The controls: replayed as the superuser, as a restore must never do, the crafted files do run
  // what they hold, so the refusals above are what kept the marks away.
  const replayed: [string, (marks: string) => Promise<string>, string, string[]][] = [
    [
      'roles.sql',
      craftedRoles,
      'pg_as_owner "$PG_BIN/psql" -h "$CLUSTER/run" -p "$PG_PORT_DEFAULT" -U postgres -d postgres -X -q -f - <"$DIR/roles.sql"; true',
      ['program', 'shell'],
    ],
    [
      'the rows',
      craftedRows,
      'pg_as_owner "$PG_BIN/pg_restore" -h "$CLUSTER/run" -p "$PG_PORT_DEFAULT" -U postgres -d postgres --data-only --table=transactions <"$DIR/database.dump"; true',
      ['rows'],
    ],
  ];
  test.each(replayed)(
    'control: the crafted %s, replayed as the superuser, run programs',
    async (_, craft, replay, left) => {
      const control = marksFolder();
      const dir = await craft(control);
      const r = await bash(`CLUSTER=$(pg_cluster_dir "$DATA"); ${replay}`, { DATA: original.data, DIR: dir });
      expect(r.status, r.out).toBe(0);
      expect(readdirSync(control).sort()).toEqual(left);
      await asSuperuser('drop role if exists intruder');
    },
  );

  test('--force replaces a database with the backup', async () => {
    const r = await run(restored, ['restore', backup, '--force']);
    expect(r.status, r.out).toBe(0);
    const server = await startServer(restored);
    try {
      expect(await readLedger(await signIn(server))).toEqual(before);
    } finally {
      await stopServer(restored);
    }
  });
});
