// Sign-up, sign-in, stored sessions, refresh and sign-out, as the page calls them through the
// official client.

import { AuthWeakPasswordError } from '@supabase/supabase-js';
import { describe, expect, it } from 'vitest';
import {
  type Account,
  call,
  confirmAccount,
  confirmServer,
  lit,
  MemoryStorage,
  newClient,
  signedUpAccount,
  sql,
  uniqueEmail,
} from './support';

describe('sign-up', () => {
  it('confirms at once by default: a session and the shop metadata come back', async () => {
    const client = newClient();
    const email = uniqueEmail('signup');
    const { data, error } = await client.auth.signUp({
      email,
      password: 'secret-1',
      options: { data: { full_name: 'Əli Hüseynov', shop_name: 'Əli Market' } },
    });
    expect(error).toBeNull();
    expect(data.session?.access_token).toBeTruthy();
    expect(data.session?.refresh_token).toBeTruthy();
    expect(data.user?.email).toBe(email);
    expect(data.user?.user_metadata).toMatchObject({ full_name: 'Əli Hüseynov', shop_name: 'Əli Market' });
    expect(data.session?.user.id).toBe(data.user?.id);
    // The session is live: the server knows the user behind it.
    const me = await client.auth.getUser();
    expect(me.error).toBeNull();
    expect(me.data.user?.id).toBe(data.user?.id);
  });

  it('with confirmation required: a user without a session, refused until confirmed, then signed in', async () => {
    const client = newClient(confirmServer);
    const email = uniqueEmail('confirm');
    const password = 'secret-2';
    const signUp = await client.auth.signUp({ email, password, options: { data: { shop_name: 'Dükan' } } });
    expect(signUp.error).toBeNull();
    expect(signUp.data.session).toBeNull();
    expect(signUp.data.user?.email).toBe(email);
    expect(signUp.data.user?.identities?.length).toBe(1);

    const early = await client.auth.signInWithPassword({ email, password });
    expect(early.error?.message).toBe('Email not confirmed');
    expect(early.error?.status).toBe(400);
    expect(early.error?.code).toBe('email_not_confirmed');
    expect(early.data.session).toBeNull();

    expect(confirmAccount(email)).toContain(email);

    const late = await client.auth.signInWithPassword({ email, password });
    expect(late.error).toBeNull();
    expect(late.data.user?.id).toBe(signUp.data.user?.id);
    expect(late.data.user?.user_metadata.shop_name).toBe('Dükan');
  });

  it('refuses a second account for a registered address', async () => {
    const first = await signedUpAccount('twice');
    const { data, error } = await newClient().auth.signUp({ email: first.email, password: 'other-password' });
    expect(error?.status).toBe(422);
    expect(error?.code).toBe('user_already_exists');
    expect(error?.message).toBe('User already registered');
    expect(data.session).toBeNull();
    // The first password still signs in; the second does not.
    const again = await newClient().auth.signInWithPassword({ email: first.email, password: first.password });
    expect(again.error).toBeNull();
    const other = await newClient().auth.signInWithPassword({
      email: first.email,
      password: 'other-password',
    });
    expect(other.error?.message).toBe('Invalid login credentials');
  });

  it('answers a repeat sign-up waiting for confirmation exactly as for a new address, revealing nothing', async () => {
    const email = uniqueEmail('confirm-twice');
    const first = await newClient(confirmServer).auth.signUp({
      email,
      password: 'secret-3',
      options: { data: { full_name: 'Əsl Sahib', shop_name: 'Əsl' } },
    });
    expect(first.error).toBeNull();
    await sql(`update auth.users set last_sign_in_at = now() - interval '1 day' where email = ${lit(email)}`);
    const data = { full_name: 'Başqası', shop_name: 'Yeni' };
    const second = await newClient(confirmServer).auth.signUp({
      email,
      password: 'secret-4',
      options: { data },
    });
    const fresh = await newClient(confirmServer).auth.signUp({
      email: uniqueEmail('confirm-new'),
      password: 'secret-4',
      options: { data },
    });
    expect(second.error).toBeNull();
    expect(second.data.session).toBeNull();

    // The same answer as a new address gets, key for key; only the address, id and times differ.
    const shape = (user: unknown): unknown =>
      JSON.parse(JSON.stringify(user), (key, value) =>
        [
          'id',
          'user_id',
          'identity_id',
          'sub',
          'email',
          'created_at',
          'updated_at',
          'confirmation_sent_at',
        ].includes(key)
          ? typeof value
          : value,
      );
    expect(shape(second.data.user)).toEqual(shape(fresh.data.user));
    // Nothing of the real account: not its id, name or times.
    const text = JSON.stringify(second.data.user);
    expect(text).not.toContain(first.data.user?.id);
    expect(text).not.toContain('Əsl');
    expect(second.data.user?.created_at).not.toBe(first.data.user?.created_at);
    expect(second.data.user).not.toHaveProperty('last_sign_in_at');

    // An address waiting for confirmation is no one's yet: the confirmation proves whoever signed up
    // last, so a stranger who signed it up first keeps nothing.
    confirmAccount(email);
    const signIn = await newClient(confirmServer).auth.signInWithPassword({ email, password: 'secret-4' });
    expect(signIn.error).toBeNull();
    expect(signIn.data.user?.user_metadata).toMatchObject(data);
    const earlier = await newClient(confirmServer).auth.signInWithPassword({ email, password: 'secret-3' });
    expect(earlier.error?.message).toBe('Invalid login credentials');
  });

  it.each([
    { name: '12345', password: '12345', accepted: false, reason: 'length' },
    { name: 'abcde', password: 'abcde', accepted: false, reason: 'length' },
    { name: '123456', password: '123456', accepted: true },
    { name: 'çəğışö', password: 'çəğışö', accepted: true },
    { name: 'three ə (six bytes)', password: 'əəə', accepted: false, reason: 'length' },
    { name: 'six spaces', password: '      ', accepted: false, reason: 'characters' },
    { name: 'six NULs', password: '\u0000'.repeat(6), accepted: false, reason: 'characters' },
    { name: 'a line feed inside', password: 'abc\ndef', accepted: false, reason: 'characters' },
    { name: '72 characters', password: 'ə'.repeat(72), accepted: true },
    { name: '73 characters', password: 'a'.repeat(73), accepted: false, reason: 'length' },
    { name: 'a megabyte', password: 'a'.repeat(1024 * 1024), accepted: false, reason: 'length' },
  ])('password $name: accepted $accepted', async ({ password, accepted, reason }) => {
    const { data, error } = await newClient().auth.signUp({ email: uniqueEmail('pw'), password });
    if (accepted) {
      expect(error).toBeNull();
      expect(data.session).not.toBeNull();
    } else {
      expect(error).toBeInstanceOf(AuthWeakPasswordError);
      expect(error?.status).toBe(422);
      expect(error?.code).toBe('weak_password');
      expect((error as AuthWeakPasswordError).reasons).toContain(reason);
      expect(data.user).toBeNull();
    }
  });
});

describe('sign-in', () => {
  it.each([
    { name: 'a wrong password', attempt: (a: Account) => ({ email: a.email, password: 'not-the-password' }) },
    {
      name: 'the password in upper case',
      attempt: (a: Account) => ({ email: a.email, password: a.password.toUpperCase() }),
    },
    {
      name: 'an unknown address',
      attempt: (_: Account) => ({ email: uniqueEmail('nobody'), password: 'whatever-1' }),
    },
  ])('$name answers exactly "Invalid login credentials"', async ({ attempt }) => {
    const account = await signedUpAccount('login');
    const { data, error } = await newClient().auth.signInWithPassword(attempt(account));
    expect(error?.message).toBe('Invalid login credentials');
    expect(error?.status).toBe(400);
    expect(error?.code).toBe('invalid_credentials');
    expect(data.session).toBeNull();
  });

  it.each([
    { name: 'surrounding spaces', typed: (e: string) => `  ${e}  ` },
    { name: 'upper case', typed: (e: string) => e.toUpperCase() },
    { name: 'spaces and mixed case', typed: (e: string) => ` ${e[0]?.toUpperCase()}${e.slice(1)}\t` },
  ])('an address typed with $name signs in to the same account', async ({ typed }) => {
    const account = await signedUpAccount('typed');
    const { data, error } = await newClient().auth.signInWithPassword({
      email: typed(account.email),
      password: account.password,
    });
    expect(error).toBeNull();
    expect(data.user?.id).toBe(account.id);
  });

  it('an address signed up in upper case is the same account in lower case', async () => {
    const email = uniqueEmail('caps');
    const signUp = await newClient().auth.signUp({ email: email.toUpperCase(), password: 'secret-5' });
    expect(signUp.error).toBeNull();
    expect(signUp.data.user?.email).toBe(email);
    const signIn = await newClient().auth.signInWithPassword({ email, password: 'secret-5' });
    expect(signIn.data.user?.id).toBe(signUp.data.user?.id);
  });
});

describe('session', () => {
  it('is restored from storage by a new client, which then reads the user’s rows', async () => {
    const storage = new MemoryStorage();
    const account = await signedUpAccount('restore');
    const first = newClient(undefined, storage);
    const signIn = await first.auth.signInWithPassword({ email: account.email, password: account.password });
    expect(signIn.error).toBeNull();
    const inserted = await first
      .from('shops')
      .insert({ id: account.id, shop_name: 'Bərpa', email: account.email, full_name: '' })
      .select()
      .single();
    expect(inserted.error).toBeNull();

    // A page load: a new client over the same storage.
    const second = newClient(undefined, storage);
    const { data, error } = await second.auth.getSession();
    expect(error).toBeNull();
    expect(data.session?.user.id).toBe(account.id);
    expect(data.session?.access_token).toBe(signIn.data.session?.access_token);
    const shop = await second.from('shops').select('*').eq('id', account.id).maybeSingle();
    expect(shop.error).toBeNull();
    expect(shop.data?.shop_name).toBe('Bərpa');
  });

  it('refreshes with a new refresh token; the old one is refused once its grace period is over', async () => {
    const account = await signedUpAccount('refresh');
    const old = account.session.refresh_token;
    const { data, error } = await account.client.auth.refreshSession();
    expect(error).toBeNull();
    const fresh = data.session;
    expect(fresh?.refresh_token).toBeTruthy();
    expect(fresh?.refresh_token).not.toBe(old);
    expect(fresh?.user.id).toBe(account.id);
    const me = await account.client.auth.getUser(fresh?.access_token);
    expect(me.data.user?.id).toBe(account.id);

    // Two windows refreshing at once both succeed for a few seconds; later the old token is spent.
    await sql(
      `update auth.refresh_tokens set updated_at = now() - interval '11 seconds' where user_id = ${lit(account.id)} and revoked`,
    );
    const reused = await newClient().auth.refreshSession({ refresh_token: old });
    expect(reused.error?.status).toBe(400);
    expect(reused.data.session).toBeNull();
  });

  it('refuses a refresh token it never issued', async () => {
    const { data, error } = await newClient().auth.refreshSession({ refresh_token: 'made-up-token' });
    expect(error?.status).toBe(400);
    expect(error?.code).toBe('refresh_token_not_found');
    expect(data.session).toBeNull();
  });

  it('ends on sign-out: the old access token no longer gets the user, the refresh token is spent', async () => {
    const account = await signedUpAccount('signout');
    const { access_token, refresh_token } = account.session;
    const before = await account.client.auth.getUser();
    expect(before.error).toBeNull();
    expect(before.data.user?.email).toBe(account.email);

    const out = await account.client.auth.signOut();
    expect(out.error).toBeNull();
    expect((await account.client.auth.getSession()).data.session).toBeNull();

    const after = await newClient().auth.getUser(access_token);
    expect(after.data.user).toBeNull();
    expect(after.error).not.toBeNull();
    const raw = await call('/auth/v1/user', { headers: { Authorization: `Bearer ${access_token}` } });
    expect(raw.status).toBe(403);
    const refreshed = await newClient().auth.refreshSession({ refresh_token });
    expect(refreshed.error?.status).toBe(400);
  });

  it.each([
    { scope: 'global' as const, otherSurvives: false },
    { scope: 'local' as const, otherSurvives: true },
  ])(
    'sign-out with scope $scope: the session of another device survives: $otherSurvives',
    async ({ scope, otherSurvives }) => {
      const account = await signedUpAccount('devices');
      const other = newClient();
      const signIn = await other.auth.signInWithPassword({
        email: account.email,
        password: account.password,
      });
      expect(signIn.error).toBeNull();
      expect((await account.client.auth.signOut({ scope })).error).toBeNull();
      const check = await other.auth.getUser();
      expect(check.data.user?.id === account.id).toBe(otherSurvives);
    },
  );
});
