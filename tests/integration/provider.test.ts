// Google sign-in through the server's development page: the client's provider address, the
// page's form, the return to the page with the session in the fragment, and the allow-list of
// return addresses.

import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  confirmAccount,
  confirmServer,
  newClient,
  server,
  signedUpAccount,
  type Target,
  uniqueEmail,
} from './support';

const RETURN_TO = 'http://127.0.0.1:5173/app';

interface Form {
  action: URL;
  fields: URLSearchParams;
}

function htmlText(value: string): string {
  return value
    .replaceAll('&quot;', '"')
    .replaceAll('&#39;', "'")
    .replaceAll('&lt;', '<')
    .replaceAll('&gt;', '>')
    .replaceAll('&amp;', '&');
}

function attribute(tag: string, name: string): string | undefined {
  const found = new RegExp(`\\s${name}="([^"]*)"`).exec(tag);
  return found?.[1] === undefined ? undefined : htmlText(found[1]);
}

/** The sign-in form of the page, as a browser would submit it. */
function readForm(html: string, pageUrl: string): Form {
  const formTag = /<form\b[^>]*>/.exec(html)?.[0];
  if (!formTag) throw new Error('the page has no form');
  expect(attribute(formTag, 'method')?.toLowerCase()).toBe('post');
  const action = new URL(attribute(formTag, 'action') ?? '', pageUrl);
  const fields = new URLSearchParams();
  for (const [tag] of html.matchAll(/<input\b[^>]*>/g)) {
    const name = attribute(tag, 'name');
    if (name) fields.set(name, attribute(tag, 'value') ?? '');
  }
  return { action, fields };
}

/** Starts Google sign-in as the page does and returns the address the window is sent to. */
async function providerUrl(
  provider: 'google' | 'github',
  redirectTo: string,
  target?: Target,
): Promise<string> {
  const { data, error } = await newClient(target).auth.signInWithOAuth({
    provider,
    options: { redirectTo, skipBrowserRedirect: true },
  });
  expect(error).toBeNull();
  if (!data.url) throw new Error('no provider address');
  return data.url;
}

/** The development page's form, as a browser finds it when sent to the provider address. */
async function devForm(redirectTo = RETURN_TO): Promise<Form> {
  const url = await providerUrl('google', redirectTo);
  const page = await fetch(url, { redirect: 'manual' });
  expect(page.status).toBe(200);
  expect(page.headers.get('content-type')).toMatch(/^text\/html/);
  // Another site's script may not read the page and the form token in it.
  expect(page.headers.get('access-control-allow-origin')).toBeNull();
  // Nor sniff it as another type, nor learn its address (the return address is in it) from a link.
  expect(page.headers.get('x-content-type-options')).toBe('nosniff');
  expect(page.headers.get('referrer-policy')).toBe('same-origin');
  const html = await page.text();
  expect(html).toMatch(/development/i);
  return readForm(html, url);
}

/** Posts the form as the page itself does: from the server's own origin. */
function post(form: Form, origin = server.url): Promise<Response> {
  return fetch(form.action, {
    method: 'POST',
    body: form.fields,
    redirect: 'manual',
    headers: { Origin: new URL(origin).origin },
  });
}

/** Goes through the development page with the given person and returns where it sends the window. */
async function signInThroughPage(email: string, fullName: string, redirectTo = RETURN_TO): Promise<URL> {
  const form = await devForm(redirectTo);
  form.fields.set('email', email);
  form.fields.set('full_name', fullName);
  const posted = await post(form);
  expect(posted.status).toBe(303);
  const location = posted.headers.get('location');
  if (!location) throw new Error('no Location on the answer');
  return new URL(location);
}

describe('Google sign-in through the development page', () => {
  it('returns to the page with a session in the fragment that the client accepts', async () => {
    const email = uniqueEmail('google');
    const back = await signInThroughPage(email, 'Leyla Məmmədova');
    expect(`${back.origin}${back.pathname}`).toBe(RETURN_TO);
    expect(back.search).toBe('');
    const fragment = new URLSearchParams(back.hash.slice(1));
    for (const key of ['access_token', 'expires_at', 'expires_in', 'provider_token', 'refresh_token']) {
      expect(fragment.get(key), key).toBeTruthy();
    }
    expect(fragment.get('token_type')).toBe('bearer');
    expect(Number(fragment.get('expires_at'))).toBeGreaterThan(Date.now() / 1000);

    const client = newClient();
    const set = await client.auth.setSession({
      access_token: fragment.get('access_token') ?? '',
      refresh_token: fragment.get('refresh_token') ?? '',
    });
    expect(set.error).toBeNull();
    const { data, error } = await client.auth.getUser();
    expect(error).toBeNull();
    expect(data.user?.email).toBe(email);
    expect(data.user?.app_metadata.provider).toBe('google');
    expect(data.user?.user_metadata.full_name).toBe('Leyla Məmmədova');

    // First sign-in: no shop row yet; the page creates one with the default name.
    const id = data.user?.id ?? '';
    const missing = await client.from('shops').select('*').eq('id', id).maybeSingle();
    expect(missing).toMatchObject({ data: null, error: null, status: 200 });
    const created = await client
      .from('shops')
      .insert({ id, shop_name: 'Mağaza', email, full_name: 'Leyla Məmmədova' })
      .select()
      .single();
    expect(created.error).toBeNull();
    expect(created.data).toMatchObject({ id, shop_name: 'Mağaza' });

    // The refresh token of the fragment is a working one.
    const refreshed = await client.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.user?.id).toBe(id);
  });

  it('signs the same address in to the same account again', async () => {
    const email = uniqueEmail('google-again');
    const ids: string[] = [];
    for (let i = 0; i < 2; i++) {
      const back = await signInThroughPage(email, 'Vüqar');
      const token = new URLSearchParams(back.hash.slice(1)).get('access_token') ?? '';
      const { data } = await newClient().auth.getUser(token);
      ids.push(data.user?.id ?? '');
    }
    expect(ids[0]).toBeTruthy();
    expect(ids[1]).toBe(ids[0]);
  });

  it.each(['tarvela://localhost/index.html', 'http://localhost:8080/', 'http://127.0.0.1:41999/app/'])(
    'accepts the allowed return address %s',
    async (redirectTo) => {
      const back = await signInThroughPage(uniqueEmail('allowed'), '', redirectTo);
      expect(back.href.startsWith(`${redirectTo}#access_token=`)).toBe(true);
    },
  );

  it.each([
    'https://evil.example/',
    'http://127.0.0.1.evil.example/',
    'https://user@127.0.0.1/',
    'http://127.0.0.1:80@evil.example/',
    'http://evil.example#@127.0.0.1/',
    'http://localhost.evil.example:8080/app',
    'https://127.0.0.1/app',
    'tarvela://evil.example/',
    '//127.0.0.1:5173/app',
    'javascript:alert(1)//127.0.0.1/',
    'http://127.0.0.1:1.evil.example/app',
    '',
  ])('refuses the return address "%s" with 400 and no tokens', async (redirectTo) => {
    const query = new URLSearchParams({ provider: 'google', redirect_to: redirectTo });
    const page = await fetch(new URL(`/auth/v1/authorize?${query}`, server.url), { redirect: 'manual' });
    expect(page.status).toBe(400);
    expect(await page.text()).not.toMatch(/<form/);

    // Nor does posting the form directly with that address hand out a session.
    const form = new URLSearchParams({ redirect_to: redirectTo, email: uniqueEmail('evil'), full_name: 'X' });
    const posted = await fetch(new URL('/auth/v1/authorize/dev', server.url), {
      method: 'POST',
      body: form,
      redirect: 'manual',
    });
    expect(posted.status).toBe(400);
    expect(posted.headers.get('location')).toBeNull();
    expect(await posted.text()).not.toMatch(/access_token/);
  });

  it('signs in an address that has a password account just as any other, telling nothing about it', async () => {
    const account = await signedUpAccount('google-password');
    const back = await signInThroughPage(account.email.toUpperCase(), 'Vüqar');
    const fragment = new URLSearchParams(back.hash.slice(1));
    const { data } = await newClient().auth.getUser(fragment.get('access_token') ?? '');
    expect(data.user?.id).toBe(account.id);
    expect(data.user?.app_metadata.providers).toEqual(['email', 'google']);
    // Confirmed at sign-up without proof, the address may have been typed by anyone: the provider
    // has now proven whose it is, so the password and its sessions end.
    const again = await newClient().auth.signInWithPassword({
      email: account.email,
      password: account.password,
    });
    expect(again.error).toMatchObject({ status: 400, code: 'invalid_credentials' });
    const old = await newClient().auth.getUser(account.session.access_token);
    expect(old.data.user).toBeNull();
    expect(old.error).not.toBeNull();
  });

  it('keeps the password of an account whose address was proven by its confirmation', async () => {
    const email = uniqueEmail('google-proven');
    expect((await newClient(confirmServer).auth.signUp({ email, password: 'proven-1' })).error).toBeNull();
    confirmAccount(email);
    await signInThroughPage(email, 'Sahib');
    const again = await newClient().auth.signInWithPassword({ email, password: 'proven-1' });
    expect(again.error).toBeNull();
    expect(again.data.user?.app_metadata.providers).toEqual(['email', 'google']);
  });

  it.each([
    {
      name: 'without the form token',
      change: (f: Form) => f.fields.delete('form_token'),
      origin: server.url,
    },
    {
      name: 'with a made-up form token',
      change: (f: Form) => f.fields.set('form_token', 'a.b.c'),
      origin: server.url,
    },
    {
      name: 'with a token for another return address',
      change: (f: Form) => f.fields.set('redirect_to', 'http://localhost:8080/'),
      origin: server.url,
    },
    { name: 'from another site', change: () => undefined, origin: 'https://evil.example' },
    { name: 'from an opaque origin', change: () => undefined, origin: 'null' },
  ])('refuses the form posted $name, with 403 and no session', async ({ change, origin }) => {
    const form = await devForm();
    form.fields.set('email', uniqueEmail('forged'));
    change(form);
    const posted = await fetch(form.action, {
      method: 'POST',
      body: form.fields,
      redirect: 'manual',
      headers: { Origin: origin === 'null' ? 'null' : new URL(origin).origin },
    });
    expect(posted.status).toBe(403);
    expect(posted.headers.get('location')).toBeNull();
    expect(await posted.text()).not.toMatch(/access_token/);
  });

  it('is on only when the server is started with its switch, and the log says so', async () => {
    expect(readFileSync(process.env.TARVELA_TEST_SERVER_LOG ?? '', 'utf8')).toMatch(
      /^development Google sign-in is on/m,
    );
    // The confirming server runs without it: no page, and no session from a posted form.
    const url = await providerUrl('google', RETURN_TO, confirmServer);
    const page = await fetch(url, { redirect: 'manual' });
    expect(page.status).toBe(400);
    expect(((await page.json()) as { msg: string }).msg).toMatch(/Unsupported provider/);
    const posted = await fetch(new URL('/auth/v1/authorize/dev', confirmServer.url), {
      method: 'POST',
      body: new URLSearchParams({ redirect_to: RETURN_TO, email: uniqueEmail('off'), full_name: 'X' }),
      redirect: 'manual',
    });
    expect(posted.status).toBe(400);
    expect(posted.headers.get('location')).toBeNull();
  });

  it('refuses a provider that is not offered', async () => {
    const url = await providerUrl('github', RETURN_TO);
    const answer = await fetch(url, { redirect: 'manual' });
    expect(answer.status).toBe(400);
    expect(answer.headers.get('location')).toBeNull();
    const body = (await answer.json()) as { msg?: string; message?: string };
    expect(body.msg ?? body.message).toMatch(/Unsupported provider/);
  });
});
