// Passwords cost the server on purpose, so asking for them is limited: wrong passwords per address
// and per client, sign-ups per client, and hashing on a few threads of its own, so that reads and
// writes never wait behind a crowd of sign-ins. Each case runs on a server of its own with its
// limits set low, so the rest of the suite is not limited by it.

import { randomUUID } from 'node:crypto';
import { afterEach, describe, expect, it } from 'vitest';
import { call, newClient, type OwnServer, startServer, type Target, uniqueEmail } from './support';

const started: OwnServer[] = [];

async function serverWith(options: string[]): Promise<OwnServer> {
  const own = await startServer(options);
  started.push(own);
  return own;
}

afterEach(async () => {
  await Promise.all(started.splice(0).map((own) => own.stop()));
});

async function signIn(target: Target, email: string, password: string) {
  const answer = await call(
    '/auth/v1/token?grant_type=password',
    {
      method: 'POST',
      body: JSON.stringify({ email, password }),
      headers: { 'Content-Type': 'application/json' },
    },
    target,
  );
  return { status: answer.status, body: (await answer.json()) as { error_code?: string; msg?: string } };
}

async function signUp(target: Target, email: string, password: string) {
  return newClient(target).auth.signUp({ email, password });
}

const limited = {
  status: 429,
  body: { error_code: 'over_request_rate_limit', msg: 'Request rate limit reached' },
};
const wrong = { status: 400, body: { error_code: 'invalid_credentials' } };

describe('failed sign-ins', () => {
  it('are limited per address: past the limit even the right password waits, other addresses do not', async () => {
    const own = await serverWith(['--failed-sign-ins-per-address', '3']);
    const [victim, other] = [uniqueEmail('victim'), uniqueEmail('bystander')];
    for (const email of [victim, other])
      expect((await signUp(own, email, 'right-password')).error).toBeNull();

    for (let i = 0; i < 3; i++) expect(await signIn(own, victim, `guess-${i}`)).toMatchObject(wrong);
    expect(await signIn(own, victim, 'guess-4')).toMatchObject(limited);
    expect(await signIn(own, victim, 'right-password')).toMatchObject(limited);
    expect((await signIn(own, other, 'right-password')).status).toBe(200);
  });

  it('are limited per client across addresses; the official client reads the code', async () => {
    const own = await serverWith(['--failed-sign-ins-per-client', '3']);
    for (let i = 0; i < 3; i++)
      expect(await signIn(own, uniqueEmail('nobody'), 'guess')).toMatchObject(wrong);
    expect(await signIn(own, uniqueEmail('nobody'), 'guess')).toMatchObject(limited);

    const { data, error } = await newClient(own).auth.signInWithPassword({
      email: uniqueEmail('nobody'),
      password: 'guess',
    });
    expect(data.session).toBeNull();
    expect(error).toMatchObject({ status: 429, code: 'over_request_rate_limit' });
  });

  it('right passwords do not count against the limit', async () => {
    const own = await serverWith(['--failed-sign-ins-per-address', '2', '--failed-sign-ins-per-client', '2']);
    const email = uniqueEmail('regular');
    expect((await signUp(own, email, 'right-password')).error).toBeNull();
    for (let i = 0; i < 5; i++) expect((await signIn(own, email, 'right-password')).status).toBe(200);
  });
});

describe('sign-ups', () => {
  it('are limited per client; nothing is stored for a refused one', async () => {
    const own = await serverWith(['--sign-ups-per-client', '2']);
    for (let i = 0; i < 2; i++)
      expect((await signUp(own, uniqueEmail('many'), 'pw-123456')).error).toBeNull();
    const email = uniqueEmail('many');
    const refused = await signUp(own, email, 'pw-123456');
    expect(refused.error).toMatchObject({ status: 429, code: 'over_request_rate_limit' });
    expect(refused.data.user).toBeNull();
    expect((await signIn(own, email, 'pw-123456')).status).toBe(400);
  });
});

describe('password hashing', () => {
  it('a crowd of sign-ins does not hold up reads: hashing has its own few threads, the rest are told to wait', async () => {
    const own = await serverWith([]);
    const answered: string[] = [];
    const crowd = Array.from({ length: 64 }, async () => {
      const answer = await signIn(own, `crowd-${randomUUID()}@tarvela.test`, 'guess');
      answered.push(
        answer.status === 429 ? 'refused' : answer.status === 400 ? 'hashed' : `other ${answer.status}`,
      );
    });
    // The read is sent after the whole crowd: with hashing on the request threads it would wait
    // until every thread had finished a hash and taken up the next, so half the crowd first.
    const read = await call('/rest/v1/customers?select=id', {}, own);
    const hashedBeforeRead = answered.filter((a) => a === 'hashed').length;
    expect(read.status).toBe(200);
    await Promise.all(crowd);

    expect(hashedBeforeRead).toBeLessThan(32);
    expect(answered.filter((a) => a.startsWith('other'))).toEqual([]);
    expect(answered).toContain('refused');
    expect(answered).toContain('hashed');
  });
});
