// Access tokens are taken only when they can expire and were issued for signed-in users; a
// refresh token replayed within its grace period gets the child already issued, never a new one.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type Account,
  call,
  jwtSecret,
  lit,
  newClient,
  type OwnServer,
  signedUpAccount,
  signToken,
  sql,
  startServer,
} from './support';

let me: Account;
let own: OwnServer;

beforeAll(async () => {
  me = await signedUpAccount('tokens');
  own = await startServer([]);
});

afterAll(async () => {
  await own?.stop();
});

function sessionIdOf(accessToken: string): string {
  const payload = accessToken.split('.')[1] ?? '';
  return (JSON.parse(Buffer.from(payload, 'base64url').toString()) as { session_id: string }).session_id;
}

describe('access tokens', () => {
  const now = () => Math.floor(Date.now() / 1000);
  const claims = () => ({
    sub: me.id,
    role: 'authenticated',
    aud: 'authenticated',
    session_id: sessionIdOf(me.session.access_token),
    iat: now(),
    exp: now() + 600,
  });
  const withToken = (token: string) => ({ headers: { Authorization: `Bearer ${token}` } });

  it('a well-formed token of the server is taken by both sides', async () => {
    const token = signToken(claims(), jwtSecret(own.dataDir));
    expect((await call('/rest/v1/customers?select=id', withToken(token), own)).status).toBe(200);
    expect((await call('/auth/v1/user', withToken(token), own)).status).toBe(200);
  });

  it.each([
    { what: 'without exp', change: { exp: undefined } },
    { what: 'with exp as text', change: { exp: String(now() + 600) } },
    { what: 'with exp null', change: { exp: null } },
    { what: 'for another audience', change: { aud: 'someone-else' } },
    { what: 'without an audience', change: { aud: undefined } },
  ])('a user token $what is refused by both sides', async ({ change }) => {
    const token = signToken({ ...claims(), ...change }, jwtSecret(own.dataDir));
    const rest = await call('/rest/v1/customers?select=id', withToken(token), own);
    expect(rest.status).toBe(401);
    expect(((await rest.json()) as { code: string }).code).toMatch(/^PGRST30[13]$/);
    const auth = await call('/auth/v1/user', withToken(token), own);
    expect(auth.status).toBe(403);
    expect(((await auth.json()) as { error_code: string }).error_code).toBe('bad_jwt');
  });
});

describe('refresh within the grace period', () => {
  it('a replayed refresh token gets the child already issued, however often; after the grace, the session ends', async () => {
    const account = await signedUpAccount('replay');
    const parent = account.session.refresh_token;
    const first = await newClient().auth.refreshSession({ refresh_token: parent });
    expect(first.error).toBeNull();
    const child = first.data.session?.refresh_token;
    expect(child).toBeTruthy();
    expect(child).not.toBe(parent);

    for (let i = 0; i < 3; i++) {
      const again = await newClient().auth.refreshSession({ refresh_token: parent });
      expect(again.error).toBeNull();
      expect(again.data.session?.refresh_token).toBe(child);
      expect(again.data.session?.user.id).toBe(account.id);
    }
    const live = await sql(
      `select count(*) from auth.refresh_tokens where user_id = ${lit(account.id)} and not revoked`,
    );
    expect(live).toBe('1');

    // The grace period over (its start moved back rather than waited for).
    await sql(
      `update auth.refresh_tokens set updated_at = now() - interval '11 seconds' where user_id = ${lit(account.id)} and revoked`,
    );
    const late = await newClient().auth.refreshSession({ refresh_token: parent });
    expect(late.error).toMatchObject({ status: 400, code: 'refresh_token_already_used' });
    const childAfter = await newClient().auth.refreshSession({ refresh_token: child ?? '' });
    expect(childAfter.error?.status).toBe(400);
  });
});
