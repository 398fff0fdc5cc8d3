// Database sessions of a test's own, for what one shared line cannot show: transactions held open
// side by side, a statement that waits for another's lock, a user's own session under row-level
// security. Each session is one psql process; statements run one at a time in it.

import { type ChildProcessWithoutNullStreams, spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sql } from './support';

function conninfo(database: string): string {
  const base = process.env.TARVELA_TEST_DB_CONNINFO;
  if (!base)
    throw new Error(
      'TARVELA_TEST_DB_CONNINFO is not set; run these tests through tests/suites/20-integration',
    );
  // The last value of a keyword wins.
  return `${base} dbname=${database}`;
}

export class Session {
  private readonly child: ChildProcessWithoutNullStreams;
  private queue: Promise<unknown> = Promise.resolve();
  private count = 0;
  /** The server process of this session, as pg_stat_activity names it. */
  pid = 0;

  private constructor(database: string) {
    this.child = spawn('psql', ['-X', '-q', '-A', '-t', conninfo(database)]);
    this.child.stdin.write('set client_min_messages = warning;\n');
  }

  /** A superuser session on `database`. */
  static async open(database = 'postgres'): Promise<Session> {
    const session = new Session(database);
    session.pid = Number(await session.run('select pg_backend_pid()'));
    return session;
  }

  /** A session on `database` as the signed-in user `userId`, the way the API runs a request. */
  static async asUser(userId: string, database = 'postgres'): Promise<Session> {
    const session = await Session.open(database);
    const claims = JSON.stringify({ sub: userId, role: 'authenticated' });
    await session.run(`select set_config('request.jwt.claims', '${claims}', false)`);
    await session.run('set role authenticated');
    return session;
  }

  /** Runs one statement; rejects with psql's error text. */
  run(text: string): Promise<string> {
    const result = this.queue.then(() => this.send(text));
    this.queue = result.catch(() => undefined);
    return result;
  }

  private send(text: string): Promise<string> {
    const marker = `-- end of statement ${++this.count} --`;
    const { stdout, stderr, stdin } = this.child;
    return new Promise((resolve, reject) => {
      let out = '';
      let err = '';
      const onExit = () => reject(new Error(`psql ended: ${err.trim()}`));
      this.child.once('exit', onExit);
      const settle = () => {
        const o = out.indexOf(marker);
        const e = err.indexOf(marker);
        if (o < 0 || e < 0) return;
        stdout.off('data', onOut);
        stderr.off('data', onErr);
        this.child.off('exit', onExit);
        const errors = err.slice(0, e).trim();
        if (errors) reject(new Error(errors));
        else resolve(out.slice(0, o).trim());
      };
      const onOut = (chunk: Buffer) => {
        out += chunk.toString('utf8');
        settle();
      };
      const onErr = (chunk: Buffer) => {
        err += chunk.toString('utf8');
        settle();
      };
      stdout.on('data', onOut);
      stderr.on('data', onErr);
      // A meta-command (\i) ends at its line's end; a statement needs its semicolon.
      const line = text.startsWith('\\') ? text.trim() : `${text.trim().replace(/;$/, '')};`;
      stdin.write(`${line}\n\\echo ${marker}\n\\warn ${marker}\n`);
    });
  }

  async close(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const ended = new Promise<void>((resolve) => this.child.once('exit', () => resolve()));
    this.child.stdin.end('\\q\n');
    await ended;
  }
}

/**
 * Settles as "waits" once the session's statement waits for a lock, or as "done" once `pending`
 * settled (whichever comes first). Looks again until one of the two is so.
 */
export async function waitsOrDone(session: Session, pending: Promise<unknown>): Promise<'waits' | 'done'> {
  let done = false;
  pending.then(
    () => {
      done = true;
    },
    () => {
      done = true;
    },
  );
  for (;;) {
    const waiting = await sql(`select wait_event_type from pg_stat_activity where pid = ${session.pid}`);
    if (done) return 'done';
    if (waiting === 'Lock') return 'waits';
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

const schemaDir = fileURLToPath(new URL('../../backend/schema/', import.meta.url));

/**
 * A database of its own with the migrations applied as the server applies them: every one, or
 * those whose names come before `before`.
 */
export async function freshDatabase(name: string, before = '~'): Promise<Session> {
  await sql(`create database ${name}`);
  const session = await Session.open(name);
  const files = [
    ...readdirSync(join(schemaDir, 'local'))
      .filter((f) => f.endsWith('.sql'))
      .sort()
      .map((f) => join(schemaDir, 'local', f)),
    ...readdirSync(schemaDir)
      .filter((f) => f.endsWith('.sql') && f < before)
      .sort()
      .map((f) => join(schemaDir, f)),
  ];
  for (const file of files) await session.run(`\\i ${file}`);
  return session;
}

/** Applies one migration of the schema folder in `session`'s database. */
export function applyMigration(session: Session, file: string): Promise<string> {
  return session.run(`\\i ${join(schemaDir, file)}`);
}

/** Ends every session on the database, then drops it. */
export async function dropDatabase(name: string): Promise<void> {
  await sql(`select pg_terminate_backend(pid) from pg_stat_activity where datname = '${name}'`);
  await sql(`drop database if exists ${name} with (force)`);
}
