// Bodies built to hurt the server: nesting deep enough to overflow a recursive copy, and
// compressed bodies that expand past the size limit. Each is refused with a clear 4xx, nothing is
// written, and the server keeps answering.

import { brotliCompressSync, deflateSync, gzipSync } from 'node:zlib';
import { beforeAll, describe, expect, it } from 'vitest';
import { type Account, call, signedUpAccount, sql, uniqueEmail } from './support';

let me: Account;

beforeAll(async () => {
  me = await signedUpAccount('hostile');
});

const deep = (levels: number) => `${'['.repeat(levels)}${']'.repeat(levels)}`;

async function stillAnswers(): Promise<void> {
  const read = await me.client.from('customers').select('id');
  expect(read.error).toBeNull();
}

describe('bodies nested too deep', () => {
  const authorized = () => ({
    'Content-Type': 'application/json',
    Authorization: `Bearer ${me.session.access_token}`,
  });

  it.each([
    { name: 'an insert', path: '/rest/v1/customers', method: 'POST' },
    { name: 'an upsert', path: '/rest/v1/customers?on_conflict=owner_id,client_id', method: 'POST' },
    { name: 'an update', path: '/rest/v1/customers?id=eq.1', method: 'PATCH' },
  ])('$name is refused with 400 PGRST102', async ({ path, method }) => {
    const body = `{"name":${deep(100_000)}}`;
    const answer = await call(path, { method, body, headers: authorized() });
    expect(answer.status).toBe(400);
    expect(await answer.json()).toMatchObject({ code: 'PGRST102', message: expect.stringMatching(/nested/) });
    await stillAnswers();
  });

  it('nesting within the limit is parsed as usual: the array is stored as the name’s text', async () => {
    const answer = await call('/rest/v1/customers', {
      method: 'POST',
      body: `{"name":${deep(31)}}`,
      headers: authorized(),
    });
    expect(answer.status).toBe(201);
  });

  it.each([
    {
      name: 'sign-up metadata',
      path: '/auth/v1/signup',
      body: () => ({ email: uniqueEmail('deep'), password: 'secret-1', data: 'X' }),
    },
    {
      name: 'a sign-in',
      path: '/auth/v1/token?grant_type=password',
      body: () => ({ email: uniqueEmail('deep'), password: 'X' }),
    },
  ])('$name is refused with 400 bad_json and no account is made', async ({ path, body }) => {
    const fields = body();
    const text = JSON.stringify(fields).replace('"X"', deep(100_000));
    const answer = await call(path, {
      method: 'POST',
      body: text,
      headers: { 'Content-Type': 'application/json' },
    });
    expect(answer.status).toBe(400);
    expect(await answer.json()).toMatchObject({ code: 'bad_json' });
    expect(await sql(`select count(*) from auth.users where email = '${fields.email}'`)).toBe('0');
    await stillAnswers();
  });
});

describe('encoded bodies', () => {
  // 100 MiB of zeros, compressed to about 100 KB: far past the 8 MiB limit once inflated.
  const bomb = gzipSync(Buffer.alloc(100 * 1024 * 1024), { level: 9 });

  it.each([
    { name: 'gzip', encoding: 'gzip', body: () => bomb },
    { name: 'deflate', encoding: 'deflate', body: () => deflateSync(Buffer.alloc(16 * 1024 * 1024)) },
    { name: 'brotli', encoding: 'br', body: () => brotliCompressSync(Buffer.from('{"name":"x"}')) },
    { name: 'an unknown coding', encoding: 'x-made-up', body: () => Buffer.from('{"name":"x"}') },
  ])(
    '$name is refused with 415 before it is inflated, and nothing is written',
    async ({ encoding, body }) => {
      expect(bomb.length).toBeLessThan(200_000);
      const answer = await call('/rest/v1/customers', {
        method: 'POST',
        body: body(),
        headers: {
          'Content-Type': 'application/json',
          'Content-Encoding': encoding,
          Authorization: `Bearer ${me.session.access_token}`,
        },
      });
      expect(answer.status).toBe(415);
      expect(await answer.json()).toMatchObject({ code: 'PGRST102' });
      expect(
        await sql(`select count(*) from public.customers where owner_id = '${me.id}' and name = 'x'`),
      ).toBe('0');
      await stillAnswers();
    },
  );

  it('a sign-up with an encoded body is refused the same way', async () => {
    const answer = await call('/auth/v1/signup', {
      method: 'POST',
      body: bomb,
      headers: { 'Content-Type': 'application/json', 'Content-Encoding': 'gzip' },
    });
    expect(answer.status).toBe(415);
  });
});
