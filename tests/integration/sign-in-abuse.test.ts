// What one client may do to the sign-in of others: make up addresses to fill the server's memory,
// slip a control character past the limits, lock an owner out with wrong passwords, or take every
// hashing place with right ones. Each case runs on a server of its own with its limits set where
// the case needs them. Calls from 127.0.0.2 stand for another client than the owner's 127.0.0.1.

import { afterEach, describe, expect, it } from 'vitest';
import {
  call,
  callFrom,
  newClient,
  type OwnServer,
  residentMiB,
  server,
  startServer,
  type Target,
  uniqueEmail,
} from './support';

const started: OwnServer[] = [];

async function serverWith(options: string[]): Promise<OwnServer> {
  const own = await startServer(options);
  started.push(own);
  return own;
}

afterEach(async () => {
  await Promise.all(started.splice(0).map((own) => own.stop()));
});

const STRANGER = '127.0.0.2';
const OWNER = '127.0.0.1';

async function signInFrom(target: Target, from: string, email: string, password: string) {
  const answer = await callFrom(
    from,
    '/auth/v1/token?grant_type=password',
    { method: 'POST', body: JSON.stringify({ email, password }) },
    target,
  );
  const body = JSON.parse(answer.body) as { error_code?: string; refresh_token?: string };
  return { status: answer.status, code: body.error_code, refresh: body.refresh_token };
}

async function signUp(target: Target, email: string, password: string) {
  const { error } = await newClient(target).auth.signUp({ email, password });
  expect(error).toBeNull();
}

describe('addresses', () => {
  it('a made-up address is refused before anything keeps it: huge ones leave memory flat', async () => {
    const own = await serverWith([]);
    const huge = (i: number) => `${i}-${'a'.repeat(4 * 1024 * 1024)}@tarvela.test`;
    const round = async (from: number) => {
      for (let i = from; i < from + 40; i++) {
        const answer = await signInFrom(own, OWNER, huge(i), 'guess');
        expect(answer).toMatchObject({ status: 400, code: 'validation_failed' });
      }
    };
    // The first round lets the allocator settle; a second one must not grow the server further.
    // A server that kept the addresses grew by about 150 MiB a round; the allocator alone, holding
    // on to freed request buffers, has been seen to add up to about 40.
    await round(0);
    const settled = residentMiB(own.pid);
    await round(40);
    expect(residentMiB(own.pid) - settled).toBeLessThan(80);
  });

  it.each([
    { what: 'a NUL after the address', suffix: '\u0000n' },
    { what: 'a line feed after the address', suffix: '\n' },
    { what: 'a NUL inside the address', infix: '\u0000' },
  ])('$what is no other address: refused, and never signs in', async ({ suffix, infix }) => {
    const own = await serverWith(['--failed-sign-ins-per-address', '3']);
    const email = uniqueEmail('nul');
    await signUp(own, email, 'right-password');
    const [local, domain] = email.split('@');
    const variant = infix ? `${local}${infix}@${domain}` : `${email}${suffix}`;
    for (let i = 0; i < 5; i++)
      expect(await signInFrom(own, OWNER, variant, `guess-${i}`)).toMatchObject({
        status: 400,
        code: 'validation_failed',
      });
    expect(await signInFrom(own, OWNER, variant, 'right-password')).toMatchObject({ status: 400 });
  });

  it('every way of typing one address counts against the same limit', async () => {
    const own = await serverWith(['--failed-sign-ins-per-address', '3']);
    const email = uniqueEmail('typed');
    await signUp(own, email, 'right-password');
    for (const typed of [email, ` ${email.toUpperCase()} `, `\t${email}`])
      expect(await signInFrom(own, OWNER, typed, 'guess')).toMatchObject({
        status: 400,
        code: 'invalid_credentials',
      });
    expect(await signInFrom(own, OWNER, email, 'guess')).toMatchObject({ status: 429 });
  });
});

describe('wrong passwords', () => {
  it("a stranger's guesses slow only the stranger: the owner still signs in", async () => {
    const own = await serverWith(['--failed-sign-ins-per-address', '3']);
    const email = uniqueEmail('owner');
    await signUp(own, email, 'right-password');
    for (let i = 0; i < 3; i++)
      expect(await signInFrom(own, STRANGER, email, `guess-${i}`)).toMatchObject({
        code: 'invalid_credentials',
      });
    expect(await signInFrom(own, STRANGER, email, 'guess-4')).toMatchObject({ status: 429 });
    expect(await signInFrom(own, STRANGER, email, 'right-password')).toMatchObject({ status: 429 });
    expect(await signInFrom(own, OWNER, email, 'right-password')).toMatchObject({ status: 200 });
  });
});

describe('right passwords and refreshes', () => {
  it('are limited per account and per session', async () => {
    const own = await serverWith(['--sign-ins-per-account', '3', '--refreshes-per-session', '3']);
    const [email, other] = [uniqueEmail('loop'), uniqueEmail('calm')];
    await signUp(own, email, 'right-password');
    await signUp(own, other, 'right-password');
    let refresh = '';
    for (let i = 0; i < 3; i++) {
      const answer = await signInFrom(own, OWNER, email, 'right-password');
      expect(answer.status).toBe(200);
      refresh = answer.refresh ?? '';
    }
    expect(await signInFrom(own, OWNER, email, 'right-password')).toMatchObject({ status: 429 });
    expect((await signInFrom(own, OWNER, other, 'right-password')).status).toBe(200);

    const refreshOnce = async () => {
      const answer = await call(
        '/auth/v1/token?grant_type=refresh_token',
        { method: 'POST', body: JSON.stringify({ refresh_token: refresh }) },
        own,
      );
      const body = (await answer.json()) as { refresh_token?: string };
      refresh = body.refresh_token ?? refresh;
      return answer.status;
    };
    for (let i = 0; i < 3; i++) expect(await refreshOnce()).toBe(200);
    expect(await refreshOnce()).toBe(429);
  });

  it('one client signing in in a loop leaves every other client its place in the hashing queue', async () => {
    const own = await serverWith(['--sign-ins-per-account', '100000']);
    const [looped, mine] = [uniqueEmail('looped'), uniqueEmail('mine')];
    await signUp(own, looped, 'right-password');
    await signUp(own, mine, 'right-password');
    let done = false;
    let loopAnswers = 0;
    const loops = Array.from({ length: 20 }, async () => {
      while (!done) {
        await signInFrom(own, STRANGER, looped, 'right-password');
        loopAnswers++;
      }
    });
    try {
      // Once the loops fill the queue, the owner's sign-ins are answered all the same.
      while (loopAnswers < 20) await new Promise((resolve) => setTimeout(resolve, 20));
      for (let i = 0; i < 5; i++)
        expect((await signInFrom(own, OWNER, mine, 'right-password')).status).toBe(200);
    } finally {
      done = true;
      await Promise.all(loops);
    }
  });
});

describe('tokens of one kind', () => {
  it("the development sign-in page's form token is no access token", async () => {
    const query = new URLSearchParams({ provider: 'google', redirect_to: 'http://127.0.0.1:1234/' });
    const page = await (await fetch(new URL(`/auth/v1/authorize?${query}`, server.url))).text();
    const formToken = /name="form_token" value="([^"]+)"/.exec(page)?.[1] ?? '';
    expect(formToken).not.toBe('');
    const read = await call('/rest/v1/customers?select=id', {
      headers: { Authorization: `Bearer ${formToken}` },
    });
    expect(read.status).toBe(401);
  });
});
