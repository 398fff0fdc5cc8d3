// Sign-in and session against the real server: both modes of the sign-in screen, registration
// with and without confirmation, wrong credentials, the shop row, a stored session, signing out,
// and Google through the server's development sign-in page.

import { expect, type Page, test } from '@playwright/test';
import { AUTH_TEXT } from '../../ui/authRules';
import { APP, CONFIRM_APP, cardNames, seededAccount, shopRowOf, shot, signIn, uniqueEmail } from './support';

const BAD_FIELDS = ['auth-name', 'auth-shop', 'auth-email', 'auth-pass', 'auth-pass2'];

async function markedFields(page: Page): Promise<string[]> {
  const marked: string[] = [];
  for (const id of BAD_FIELDS) {
    if (await page.locator(`#${id}`).evaluate((el) => el.classList.contains('bad'))) marked.push(id);
  }
  return marked;
}

async function fillSignup(page: Page, f: { name: string; shop: string; email: string; pass: string }) {
  await page.fill('#auth-name', f.name);
  await page.fill('#auth-shop', f.shop);
  await page.fill('#auth-email', f.email);
  await page.fill('#auth-pass', f.pass);
  await page.fill('#auth-pass2', f.pass);
}

test('the sign-in screen switches modes, keeping what was typed', async ({ page }) => {
  await page.goto(APP);
  await expect(page.locator('#email-btn')).toHaveText('Daxil ol');
  await expect(page.locator('.auth-mode')).toHaveText('Hesabınız yoxdur? Qeydiyyatdan keçin');
  await expect(page.locator('#auth-name')).toBeHidden();
  // Labels are capitalised by style under lang="az": i becomes İ.
  await expect(page.locator('label[for="auth-email"]')).toHaveText('EMAİL', { useInnerText: true });
  await page.screenshot({ path: shot('sign-in') });

  await page.fill('#auth-email', 'x@y.az');
  await page.click('#email-btn');
  await expect(page.locator('#amsg')).toHaveText('Email və şifrəni daxil edin.');
  await page.click('#mode-link');
  await expect(page.locator('#amsg')).toBeHidden();
  await expect(page.locator('#email-btn')).toHaveText('Qeydiyyatdan keç');
  await expect(page.locator('.auth-mode')).toHaveText('Artıq hesabınız var? Daxil olun');
  for (const id of ['#auth-name', '#auth-shop', '#auth-pass2']) await expect(page.locator(id)).toBeVisible();
  await expect(page.locator('#auth-email')).toHaveValue('x@y.az');
});

test('sign-up with every field empty lists four items and marks four fields', async ({ page }) => {
  await page.goto(APP);
  await page.click('#mode-link');
  await page.click('#email-btn');
  await expect(page.locator('#amsg')).toHaveText('Yoxlayın: Ad Soyad, Mağaza Adı, Email, Şifrə (6+ simvol)');
  await expect(page.locator('#amsg')).toHaveClass(/err/);
  expect(await markedFields(page)).toEqual(['auth-name', 'auth-shop', 'auth-email', 'auth-pass']);
});

test('a 5-character password is refused, a 6-character one registers and opens the empty ledger', async ({
  page,
}) => {
  const email = uniqueEmail('signup');
  await page.goto(APP);
  await page.click('#mode-link');
  await fillSignup(page, { name: 'Əli Hüseynov', shop: 'Əli Market', email: `  ${email} `, pass: '12345' });
  await page.click('#email-btn');
  await expect(page.locator('#amsg')).toHaveText('Yoxlayın: Şifrə (6+ simvol)');
  expect(await markedFields(page)).toEqual(['auth-pass']);

  await page.fill('#auth-pass', '123456');
  await page.fill('#auth-pass2', '123456');
  await page.click('#email-btn');
  await expect(page.locator('#app')).toBeVisible();
  await expect(page.locator('#auth-screen')).toBeHidden();
  await expect(page.locator('.ph-title')).toHaveText('Əli Market');
  await expect(page.locator('#s-user')).toHaveText(email);
  await expect(page.locator('#clist')).toHaveText('Müştəri yoxdur');
  await expect(page.locator('#tot-amt')).toHaveText('0,00 ₼');
  await expect(page.locator('.sec-lbl')).toHaveText('Müştərilər (0)');
  await expect(page.locator('#cap-over')).toHaveText('Yaxşıdır');
  await expect(page.locator('#sync-lbl')).toHaveText('Sinxron');
});

test('a registration that needs confirmation shows the green message and stays', async ({ page }) => {
  await page.goto(CONFIRM_APP);
  await page.click('#mode-link');
  await fillSignup(page, {
    name: 'Nərmin',
    shop: 'N Market',
    email: uniqueEmail('confirm'),
    pass: 'secret1',
  });
  await page.click('#email-btn');
  await expect(page.locator('#amsg')).toHaveText(
    'Qeydiyyat uğurludur! Email-inizi yoxlayıb hesabı təsdiqləyin, sonra daxil olun.',
  );
  await expect(page.locator('#amsg')).toHaveClass(/ok/);
  await expect(page.locator('#email-btn')).toHaveText('Qeydiyyatdan keç');
  await expect(page.locator('#email-btn')).toBeEnabled();
  await expect(page.locator('#app')).toBeHidden();
});

test('a second sign-up with the same address, and a sign-in with the server out of reach, in the page’s words', async ({
  page,
}) => {
  const account = await seededAccount('twice');
  await page.goto(APP);
  await page.click('#mode-link');
  await fillSignup(page, { name: 'Əli', shop: 'Əli Market', email: account.email, pass: 'secret1' });
  await page.click('#email-btn');
  await expect(page.locator('#amsg')).toHaveText(AUTH_TEXT.registered);
  await expect(page.locator('#app')).toBeHidden();

  // The server out of reach: the engine's own "Failed to fetch" is what the client hands over.
  await page.route('**/auth/v1/**', (route) => route.abort('connectionrefused'));
  await page.click('#mode-link');
  await signIn(page, account.email, account.password);
  await expect(page.locator('#amsg')).toHaveText(AUTH_TEXT.network);
  await expect(page.locator('#email-btn')).toHaveText('Daxil ol');
  await expect(page.locator('#email-btn')).toBeEnabled();
});

test('a wrong password is refused in the page’s words', async ({ page }) => {
  const account = await seededAccount('wrong');
  await page.goto(APP);
  await signIn(page, account.email, `${account.password}x`);
  await expect(page.locator('#amsg')).toHaveText('Email və ya şifrə yanlışdır.');
  await expect(page.locator('#email-btn')).toHaveText('Daxil ol');
  await expect(page.locator('#app')).toBeHidden();
});

test('a first sign-in creates the shop row "Mağaza" and a reload restores the session, starting once from the kept ledger', async ({
  page,
}) => {
  const account = await seededAccount(
    'first',
    [{ name: 'Rəşad Məmmədov', phone: '0709998877', limit: 100, entries: [['borc', 40, '2026-06-01']] }],
    {},
  );
  expect(await shopRowOf(account)).toBeNull();

  await page.goto(APP);
  await page.fill('#auth-email', account.email);
  await page.press('#auth-email', 'Enter');
  await expect(page.locator('#auth-pass')).toBeFocused();
  await page.fill('#auth-pass', account.password);
  await page.press('#auth-pass', 'Enter');
  await expect(page.locator('#app')).toBeVisible();
  await expect(page.locator('.ph-title')).toHaveText('Mağaza');
  await expect(page.locator('#brand-text')).toHaveText('Mağaza');
  await expect.poll(() => cardNames(page)).toEqual(['Rəşad Məmmədov']);
  expect(await shopRowOf(account)).toMatchObject({
    shop_name: 'Mağaza',
    email: account.email,
    full_name: '',
  });

  // The stored session raises a sign-in event besides the session read at start: one start-up.
  const reads: URL[] = [];
  page.on('request', (r) => {
    if (r.method() === 'GET' && r.url().includes('/rest/v1/')) reads.push(new URL(r.url()));
  });
  await page.reload();
  await expect(page.locator('#app')).toBeVisible();
  await expect(page.locator('#clist .cc')).toHaveCount(1);
  await expect(page.locator('#auth-screen')).toBeHidden();
  await page.waitForTimeout(500);
  expect(
    reads.filter((u) => u.pathname === '/rest/v1/shops' && !u.searchParams.has('change_no')),
  ).toHaveLength(1);
  // The kept ledger and its cursor start it: the shop's head is read and only what changed since,
  // never the whole ledger (a full load reads a first page of customers, named by no id or number).
  expect(reads.some((u) => u.pathname === '/rest/v1/shop_heads')).toBe(true);
  const fullReads = reads.filter(
    (u) =>
      u.pathname === '/rest/v1/customers' && !u.searchParams.has('id') && !u.searchParams.has('change_no'),
  );
  expect(fullReads).toHaveLength(0);
});

test('signing out from the settings view and back returns to the same view', async ({ page }) => {
  const account = await seededAccount('out');
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  await expect(page.locator('.ph-title')).toHaveText('Test Mağaza');
  await page.click('#bnav [data-tab="settings"]');
  await expect(page.locator('#st-logout')).toHaveText(account.email);
  await page.click('.st-btn[data-action="logout"]');
  await expect(page.locator('#auth-screen')).toBeVisible();
  await expect(page.locator('#app')).toBeHidden();
  await expect(page.locator('#auth-email')).toHaveValue(account.email);

  await signIn(page, account.email, account.password);
  await expect(page.locator('#app')).toBeVisible();
  await expect(page.locator('.ph-title')).toHaveText('Tənzimləmələr');

  await page.setViewportSize({ width: 1000, height: 800 });
  await page.click('#s-logout');
  await expect(page.locator('#auth-screen')).toBeVisible();
  // The stored session is gone once the client has signed out; a reload then stays signed out.
  await expect
    .poll(() => page.evaluate(() => Object.keys(localStorage).filter((k) => k.endsWith('-auth-token'))))
    .toEqual([]);
  await page.reload();
  await expect(page.locator('#auth-screen')).toBeVisible();
  await page.waitForTimeout(300);
  await expect(page.locator('#app')).toBeHidden();
});

async function googleThroughDevPage(page: Page, email: string): Promise<void> {
  await page.goto(APP);
  await page.click('#google-btn');
  await page.waitForURL(/\/auth\/v1\/authorize/);
  await page.fill('#email', email);
  await page.fill('#full_name', 'Leyla Məmmədova');
  await page.click('#dev-sign-in');
}

// Browsers apply a page's form-action policy to the redirect that follows the form, so the
// development page must not restrict it: this is the return the user actually sees.
test('Google sign-in through the development page returns signed in', async ({ page }) => {
  const email = uniqueEmail('google');
  await googleThroughDevPage(page, email);
  await expect(page.locator('#app')).toBeVisible();
  await expect(page.locator('#s-user')).toHaveText(email);
});

test('the page takes the session the Google return brings and opens the shop "Mağaza"', async ({ page }) => {
  // Stands in for a development page without the policy that blocks its return.
  await page.route('**/auth/v1/authorize?*', async (route) => {
    const res = await route.fetch();
    const headers = { ...res.headers() };
    delete headers['content-security-policy'];
    await route.fulfill({ response: res, headers });
  });
  const email = uniqueEmail('google');
  await googleThroughDevPage(page, email);
  await expect(page.locator('#app')).toBeVisible();
  expect(new URL(page.url()).pathname).toBe(APP);
  expect(new URL(page.url()).hash).toBe('');
  await expect(page.locator('.ph-title')).toHaveText('Mağaza');
  await expect(page.locator('#s-user')).toHaveText(email);
  await expect(page.locator('#clist')).toHaveText('Müştəri yoxdur');
});
