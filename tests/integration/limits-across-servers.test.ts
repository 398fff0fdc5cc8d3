// Several servers on one database, as behind a proxy: the limits that guard accounts (wrong
// passwords per address, right passwords per account, refreshes per session) are counted in the
// database, so attempts spread over two servers are refused at the same count as on one. The
// control is a limit each server keeps in its own memory (wrong passwords per client): the same
// attempts spread over two servers pass twice as many times, so the count can see the difference.

import { afterEach, describe, expect, it } from 'vitest';
import {
  call,
  newClient,
  type OwnServer,
  server,
  sql,
  startServer,
  type Target,
  uniqueEmail,
} from './support';

const started: OwnServer[] = [];

async function twoServers(options: string[]): Promise<[OwnServer, OwnServer]> {
  const pair = await Promise.all([startServer(options), startServer(options)]);
  started.push(...pair);
  return pair;
}

afterEach(async () => {
  await Promise.all(started.splice(0).map((own) => own.stop()));
});

const LIMIT = 4;

async function post(target: Target, path: string, body: object) {
  const answer = await call(path, { method: 'POST', body: JSON.stringify(body) }, target);
  return { status: answer.status, body: (await answer.json()) as { refresh_token?: string } };
}

const signIn = (target: Target, email: string, password: string) =>
  post(target, '/auth/v1/token?grant_type=password', { email, password });

async function signUp(target: Target, email: string) {
  const { data, error } = await newClient(target).auth.signUp({ email, password: 'right-password' });
  expect(error).toBeNull();
  return data.session?.refresh_token ?? '';
}

// One kind of attempt, made on the given server; `passed` is the status of one that the limit let
// through (every other answer must be 429).
interface Attempts {
  passed: number;
  attempt(target: Target, i: number): Promise<number>;
}

type Case = { limit: string; shared: boolean; attempts: (first: Target) => Promise<Attempts> };

const cases: Case[] = [
  {
    limit: '--failed-sign-ins-per-address',
    shared: true,
    attempts: async (first) => {
      const email = uniqueEmail('guessed');
      await signUp(first, email);
      return { passed: 400, attempt: async (t, i) => (await signIn(t, email, `guess-${i}`)).status };
    },
  },
  {
    limit: '--sign-ins-per-account',
    shared: true,
    attempts: async (first) => {
      const email = uniqueEmail('looped');
      await signUp(first, email);
      return { passed: 200, attempt: async (t) => (await signIn(t, email, 'right-password')).status };
    },
  },
  {
    limit: '--refreshes-per-session',
    shared: true,
    attempts: async (first) => {
      let refresh = await signUp(first, uniqueEmail('refreshed'));
      return {
        passed: 200,
        attempt: async (t) => {
          const answer = await post(t, '/auth/v1/token?grant_type=refresh_token', { refresh_token: refresh });
          refresh = answer.body.refresh_token ?? refresh;
          return answer.status;
        },
      };
    },
  },
  {
    // The control: kept in each server's memory.
    limit: '--failed-sign-ins-per-client',
    shared: false,
    attempts: async () => ({
      passed: 400,
      attempt: async (t) => (await signIn(t, uniqueEmail('nobody'), 'guess')).status,
    }),
  },
];

describe('attempts spread over two servers on one database', () => {
  it.each(cases)('$limit, counted in the database: $shared', async ({ limit, shared, attempts }) => {
    const [a, b] = await twoServers([limit, String(LIMIT)]);
    const { passed, attempt } = await attempts(a);
    // Alternating between the servers until both refuse.
    const answers: number[] = [];
    for (let i = 0; i < 3 * LIMIT && answers.slice(-2).join() !== '429,429'; i++)
      answers.push(await attempt(i % 2 ? b : a, i));
    const through = answers.filter((status) => status === passed).length;
    expect(answers.filter((status) => status !== passed && status !== 429)).toEqual([]);
    expect(through).toBe(shared ? LIMIT : 2 * LIMIT);
  });

  it('guesses sent at once to both servers are each counted once', async () => {
    const [a, b] = await twoServers(['--failed-sign-ins-per-address', String(LIMIT)]);
    const email = uniqueEmail('crowded');
    await signUp(a, email);
    // LIMIT to each server: within one client's share of each server's hashing places.
    const answers = await Promise.all(
      Array.from(
        { length: 2 * LIMIT },
        async (_, i) => (await signIn(i % 2 ? b : a, email, `guess-${i}`)).status,
      ),
    );
    expect(answers.filter((status) => status === 400)).toHaveLength(LIMIT);
    expect(answers.filter((status) => status === 429)).toHaveLength(LIMIT);
  });
});

describe('the buckets in the database', () => {
  it('those full again for an hour are removed as others are spent, so the table stays small', async () => {
    // Buckets last touched two hours ago, as a database that ran for a while keeps them.
    const stale = Array.from({ length: 8 }, (_, i) => `'\\x${(0xabcdef00 + i).toString(16)}'::bytea`);
    await sql(
      `insert into auth.attempt_buckets (key, attempts, at) select k, 0, now() - interval '2 hours' from unnest(array[${stale.join(',')}]) k`,
    );
    const email = uniqueEmail('kept');
    for (let i = 0; i < 3; i++) expect((await signIn(server, email, `guess-${i}`)).status).toBe(400);
    expect(
      await sql(`select count(*) from auth.attempt_buckets where key = any(array[${stale.join(',')}])`),
    ).toBe('0');
  });
});
