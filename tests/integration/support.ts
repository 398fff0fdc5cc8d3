// What every integration test needs: the servers under test, clients for them, fresh accounts,
// and a superuser line into the servers' PostgreSQL cluster to set up and inspect rows without
// row-level security in the way.

import { type ChildProcessWithoutNullStreams, execFileSync, spawn } from 'node:child_process';
import { createHmac, randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { type AddressInfo, connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient, type Session, type SupabaseClient, type User } from '@supabase/supabase-js';
import { MemoryStorage } from '../../sync/testing';

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run these tests through tests/suites/20-integration`);
  return value;
}

export interface Target {
  url: string;
  key: string;
}

/** The server that confirms new accounts on sign-up (the default). */
export const server: Target = { url: required('TARVELA_TEST_URL'), key: required('TARVELA_TEST_KEY') };

/** A second server on the same database that requires each account to be confirmed first. */
export const confirmServer: Target = {
  url: required('TARVELA_TEST_CONFIRM_URL'),
  key: required('TARVELA_TEST_CONFIRM_KEY'),
};

/** A storage the client can keep its session in, shared between clients as a browser's would be. */
export { MemoryStorage };

/** A client as the page makes one, without timers; with a storage when the test needs a stored session. */
export function newClient(target: Target = server, storage?: MemoryStorage): SupabaseClient {
  return createClient(target.url, target.key, {
    auth: storage
      ? { persistSession: true, autoRefreshToken: false, detectSessionInUrl: false, storage }
      : { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
}

/** An address no other test uses; upper case is kept out so tests can add it themselves. */
export function uniqueEmail(tag: string): string {
  return `${tag}-${randomUUID().slice(0, 12)}@tarvela.test`;
}

export interface Account {
  client: SupabaseClient;
  id: string;
  email: string;
  password: string;
  session: Session;
  user: User;
}

/** Signs up a new account on the auto-confirming server and keeps its client signed in. */
export async function signedUpAccount(tag: string, metadata: Record<string, string> = {}): Promise<Account> {
  const client = newClient();
  const email = uniqueEmail(tag);
  const password = `pw-${randomUUID()}`;
  const { data, error } = await client.auth.signUp({ email, password, options: { data: metadata } });
  if (error || !data.session || !data.user) {
    throw new Error(`sign-up of ${email} failed: ${error?.message ?? 'no session'}`);
  }
  return { client, id: data.user.id, email, password, session: data.session, user: data.user };
}

/** A direct HTTP call with the publishable key, for what the client cannot be made to send. */
export function call(path: string, init: RequestInit = {}, target: Target = server): Promise<Response> {
  const headers = new Headers(init.headers);
  if (!headers.has('apikey')) headers.set('apikey', target.key);
  if (!headers.has('Authorization')) headers.set('Authorization', `Bearer ${target.key}`);
  return fetch(new URL(path, target.url), { ...init, headers });
}

// ---- the database, as its superuser ---------------------------------------------------------

const conninfo = () => required('TARVELA_TEST_DB_CONNINFO');

// One psql session for the whole file: starting psql for each statement costs more than the
// calls under test. Statements run one at a time; each ends with a marker on both streams.
let psql: ChildProcessWithoutNullStreams | undefined;
let queue: Promise<unknown> = Promise.resolve();
let statements = 0;

function openSession(): ChildProcessWithoutNullStreams {
  const child = spawn('psql', ['-X', '-q', '-A', '-t', conninfo()]);
  child.stdin.write('set client_min_messages = warning;\n');
  // The session must not keep the test process alive.
  child.unref();
  for (const stream of [child.stdout, child.stderr]) (stream as unknown as { unref(): void }).unref();
  return child;
}

function runStatement(text: string): Promise<string> {
  psql ??= openSession();
  const child = psql;
  const marker = `-- end of statement ${++statements} --`;
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const settle = () => {
      const o = out.indexOf(marker);
      const e = err.indexOf(marker);
      if (o < 0 || e < 0) return;
      child.stdout.off('data', onOut);
      child.stderr.off('data', onErr);
      const errors = err.slice(0, e).trim();
      if (errors) reject(new Error(`${errors}\nin: ${text}`));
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
    child.stdout.on('data', onOut);
    child.stderr.on('data', onErr);
    child.stdin.write(`${text.trim().replace(/;$/, '')};\n\\echo ${marker}\n\\warn ${marker}\n`);
  });
}

/** Runs SQL as the cluster's superuser and returns what psql printed (unaligned, tuples only). */
export function sql(text: string): Promise<string> {
  const result = queue.then(() => runStatement(text));
  queue = result.catch(() => undefined);
  return result;
}

/** Runs a statement whose one result is a JSON value, and parses it. */
export async function sqlJson<T>(text: string): Promise<T> {
  return JSON.parse(await sql(text)) as T;
}

/** A SQL string literal. */
export function lit(value: string): string {
  return `'${value.replaceAll("'", "''")}'`;
}

/** Confirms an account on the confirmation server, as its operator does with the server command. */
export function confirmAccount(email: string): string {
  return execFileSync(
    required('TARVELA_TEST_SERVER_BIN'),
    [
      'confirm',
      email,
      '--data-dir',
      required('TARVELA_TEST_CONFIRM_DATA'),
      '--db-socket',
      required('TARVELA_TEST_DB_SOCKET'),
    ],
    { encoding: 'utf8' },
  ).trim();
}

// ---- servers of a test's own --------------------------------------------------------------

export interface OwnServer extends Target {
  /** The server's data folder, where its secrets are. */
  dataDir: string;
  /** The server's process id, to read its memory. */
  pid: number;
  stop(): Promise<void>;
  /** Ends the server and starts it again on the same port and data folder. */
  restart(between?: () => Promise<unknown>): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as AddressInfo;
      probe.close(() => resolve(port));
    });
  });
}

/** A server process on `port` with its data in `dataDir`; resolves once it listens. */
async function launch(dataDir: string, port: number, options: string[]) {
  const child = spawn(required('TARVELA_TEST_SERVER_BIN'), [
    'serve',
    '--data-dir',
    dataDir,
    '--db-socket',
    required('TARVELA_TEST_DB_SOCKET'),
    '--port',
    String(port),
    ...options,
  ]);
  let log = '';
  const key = await new Promise<string>((resolve, reject) => {
    const onData = (chunk: Buffer) => {
      log += chunk.toString('utf8');
      const found = /^publishable key (\S+)$/m.exec(log);
      if (found?.[1]) resolve(found[1]);
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => reject(new Error(`the server ended (${code}) before it listened:\n${log}`)));
  });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const end = async () => {
    child.kill('SIGTERM');
    await exited;
  };
  return { key, pid: child.pid ?? 0, end };
}

/** Another server on the suite's database, started with `options`, for limits set low for a test. */
export async function startServer(options: string[]): Promise<OwnServer> {
  const dataDir = mkdtempSync(join(tmpdir(), 'tarvela-own-'));
  const port = await freePort();
  let running = await launch(dataDir, port, options);
  const own: OwnServer = {
    url: `http://127.0.0.1:${port}`,
    key: running.key,
    dataDir,
    pid: running.pid,
    async stop() {
      await running.end();
      rmSync(dataDir, { recursive: true, force: true });
    },
    async restart(between) {
      await running.end();
      await between?.();
      running = await launch(dataDir, port, options);
      own.pid = running.pid;
    },
  };
  return own;
}

/** A call from another client address on this machine (any of 127.0.0.0/8 reaches the server). */
export function callFrom(
  localAddress: string,
  path: string,
  init: { method?: string; body?: string; headers?: Record<string, string> } = {},
  target: Target = server,
): Promise<{ status: number; body: string }> {
  const url = new URL(path, target.url);
  const body = init.body ?? '';
  return new Promise((resolve, reject) => {
    const req = httpRequest(
      {
        host: url.hostname,
        port: url.port,
        path: url.pathname + url.search,
        method: init.method ?? 'GET',
        localAddress,
        headers: {
          apikey: target.key,
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
          ...init.headers,
        },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk: string) => {
          text += chunk;
        });
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body: text }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

/** The resident memory of a process, in MiB. */
export function residentMiB(pid: number): number {
  const line = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(line?.[1] ?? 0) / 1024;
}

/** The secret a server signs its access tokens with, read from its data folder. */
export function jwtSecret(dataDir: string): string {
  return (JSON.parse(readFileSync(join(dataDir, 'secrets.json'), 'utf8')) as { jwt_secret: string })
    .jwt_secret;
}

/** An HS256 token with `claims`, signed with `secret`. */
export function signToken(claims: Record<string, unknown>, secret: string): string {
  const part = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const input = `${part({ alg: 'HS256', typ: 'JWT' })}.${part(claims)}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

/** A realtime socket opened with a raw upgrade, which then sends nothing. */
export interface RawSocket {
  /** The status line the upgrade was answered with. */
  status: Promise<string>;
  /** Settles when the socket is closed, by the server or by `end`. */
  closed: Promise<void>;
  isClosed(): boolean;
  end(): void;
}

/**
 * A realtime upgrade with the publishable key from the client address `from` (any of
 * 127.0.0.0/8), naming `host` in its Host header; it joins no channel.
 */
export function upgradeFrom(target: Target, from: string, host = new URL(target.url).host): RawSocket {
  const socket = connect({ host: '127.0.0.1', port: Number(new URL(target.url).port), localAddress: from });
  let closed = false;
  let text = '';
  const status = new Promise<string>((resolve, reject) => {
    socket.on('data', (chunk) => {
      text += chunk.toString('latin1');
      if (text.includes('\r\n')) resolve(text.slice(0, text.indexOf('\r\n')));
    });
    socket.on('close', () => (text ? resolve(text) : reject(new Error('closed before any answer'))));
  });
  // A reset after the server's close is that close, which `closed` reports.
  socket.on('error', () => undefined);
  const ended = new Promise<void>((resolve) =>
    socket.on('close', () => {
      closed = true;
      resolve();
    }),
  );
  socket.write(
    `GET /realtime/v1/websocket?apikey=${target.key}&vsn=2.0.0 HTTP/1.1\r\nHost: ${host}\r\n` +
      'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' +
      'Sec-WebSocket-Version: 13\r\n\r\n',
  );
  return { status, closed: ended, isClosed: () => closed, end: () => socket.destroy() };
}
