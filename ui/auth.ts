// Signing in and out: the sign-in screen's two modes, e-mail and Google sign-in, the shop row,
// the start-up that opens the application for a signed-in user, and the demo.

import type { User } from '@supabase/supabase-js';
import { S } from '../ledger/state';
import {
  hasBackend,
  signInWithGoogle,
  signInWithPassword,
  signOut,
  signUp,
  watchAccount,
} from '../sync/account';
import { DEMO_EMAIL, DEMO_SHOP_NAME, loadDemoData } from '../sync/demo';
import { bringUpToDate, ensureShop, isShopRow, keptShopOf, openLedger } from '../sync/lifecycle';
import { isOnline } from '../sync/online';
import { me, setMe } from '../sync/session';
import { AUTH_TEXT, type AuthField, authFailureText, signupProblems } from './authRules';
import { byId } from './dom';
import { renderAll, setSyncLabel, setSyncPill } from './shell';

export type AuthMode = 'login' | 'signup';

let authMode: AuthMode = 'login';

export function currentAuthMode(): AuthMode {
  return authMode;
}

const FIELDS: readonly AuthField[] = ['auth-name', 'auth-shop', 'auth-email', 'auth-pass', 'auth-pass2'];
const SIGNUP_ONLY = ['f-name', 'f-shop', 'f-pass2'];

const input = (id: AuthField): HTMLInputElement => byId<HTMLInputElement>(id);

export function showAuthMsg(text: string, ok: boolean): void {
  const box = byId('amsg');
  box.textContent = text;
  box.className = ok ? 'amsg ok' : 'amsg err';
  box.hidden = false;
}

export function clearAuthMsg(): void {
  const box = byId('amsg');
  box.textContent = '';
  box.className = 'amsg';
  box.hidden = true;
}

export function setAuthMode(mode: AuthMode): void {
  authMode = mode;
  clearAuthMsg();
  const signup = mode === 'signup';
  for (const id of SIGNUP_ONLY) byId(id).hidden = !signup;
  byId('email-btn').textContent = signup ? 'Qeydiyyatdan keç' : 'Daxil ol';
  byId('mode-q').textContent = signup ? 'Artıq hesabınız var? ' : 'Hesabınız yoxdur? ';
  byId('mode-link').textContent = signup ? 'Daxil olun' : 'Qeydiyyatdan keçin';
}

/** Runs a call with the e-mail button disabled and showing "Gözləyin…"; restores it in every case. */
async function withBusyButton(call: () => Promise<void>): Promise<void> {
  const btn = byId<HTMLButtonElement>('email-btn');
  const text = btn.textContent ?? '';
  btn.disabled = true;
  btn.textContent = 'Gözləyin…';
  try {
    await call();
  } catch (err) {
    showAuthMsg(authFailureText(err), false);
  } finally {
    btn.disabled = false;
    btn.textContent = text;
  }
}

export async function doEmailAuth(): Promise<void> {
  if (!hasBackend()) return;
  clearAuthMsg();
  const email = input('auth-email').value.trim();
  const password = input('auth-pass').value;
  for (const id of FIELDS) input(id).classList.remove('bad');

  if (authMode === 'signup') {
    const name = input('auth-name').value.trim();
    const shop = input('auth-shop').value.trim();
    const problems = signupProblems({ name, shop, email, pass: password, pass2: input('auth-pass2').value });
    if (problems.length > 0) {
      for (const p of problems) input(p.field).classList.add('bad');
      showAuthMsg(`Yoxlayın: ${problems.map((p) => p.item).join(', ')}`, false);
      return;
    }
    await withBusyButton(async () => {
      const r = await signUp(email, password, { full_name: name, shop_name: shop });
      if (!r.ok) showAuthMsg(authFailureText(r), false);
      else if (r.confirm) {
        showAuthMsg('Qeydiyyat uğurludur! Email-inizi yoxlayıb hesabı təsdiqləyin, sonra daxil olun.', true);
      }
    });
    return;
  }

  if (!email || !password) {
    showAuthMsg('Email və şifrəni daxil edin.', false);
    return;
  }
  await withBusyButton(async () => {
    const r = await signInWithPassword(email, password);
    if (!r.ok) showAuthMsg(authFailureText(r), false);
  });
}

/** The page's own address, without query or fragment: where the provider sends the window back. */
export function returnAddress(): string {
  return `${location.protocol}//${location.host}${location.pathname}`;
}

export function doGoogleLogin(): void {
  signInWithGoogle(returnAddress());
}

// ---- the application and the sign-in screen ------------------------------------------------

function showApp(brand: string, userLine: string): void {
  byId('auth-screen').hidden = true;
  byId('app').hidden = false;
  byId('brand-text').textContent = brand;
  byId('s-user').textContent = userLine;
}

function showSignIn(): void {
  byId('app').hidden = true;
  byId('auth-screen').hidden = false;
}

/** Bumped by every sign-out, so a start-up still waiting for the backend stops when it resumes. */
let sessionEpoch = 0;

export function doLogout(): void {
  sessionEpoch++;
  signOut();
  setMe(null);
  showSignIn();
}

/** The service's own sign-out: the same as ours, once more. */
export function signedOut(): void {
  sessionEpoch++;
  setMe(null);
  showSignIn();
}

// ---- the start-up ----------------------------------------------------------------------------

export const SHOP_UNREACHABLE = AUTH_TEXT.network;

/** The start-up running now: for whom, and in which session. */
let starting: { user: string; epoch: number } | null = null;

/**
 * The start-up for a signed-in user; runs once per sign-in: a second sign-in event for the same
 * user while it waits for the shop row, or after it, is ignored. A ledger kept on the device
 * shows at once, before any call; the backend only brings it up to date.
 */
export async function onAuthed(user: User): Promise<void> {
  const epoch = sessionEpoch;
  if (me.id === user.id || (starting?.user === user.id && starting.epoch === epoch)) return;
  const mine = { user: user.id, epoch };
  starting = mine;
  const current = (): boolean => sessionEpoch === epoch;
  const open = (shopName: string): void => {
    const changed = openLedger(user, shopName);
    showApp(me.shopName, me.email);
    if (changed) renderAll();
    setSyncPill(isOnline() ? 'on' : 'off');
    renderAll();
  };
  try {
    const kept = keptShopOf(user);
    if (kept !== undefined) open(kept);
    else clearAuthMsg();
    const shop = await ensureShop(user);
    if (!current()) return;
    if (!isShopRow(shop)) {
      if (kept === undefined) {
        showAuthMsg(shop.reason === 'unreachable' ? SHOP_UNREACHABLE : authFailureText(shop.message), false);
        return;
      }
    } else if (kept === undefined) open(shop.shop_name);
    else if (shop.shop_name !== S.shopName) {
      // Renamed elsewhere since it was kept; a rename of this page still waiting comes back with the load.
      S.shopName = shop.shop_name;
      me.shopName = shop.shop_name;
      byId('brand-text').textContent = shop.shop_name;
    }
    await bringUpToDate(current, () => renderAll());
    if (!current()) return;
    renderAll();
    window.scrollTo(0, 0);
    setTimeout(() => window.scrollTo(0, 0), 300);
  } finally {
    if (starting === mine) starting = null;
  }
}

/** Restores a stored session and follows the service's sign-in events; only with a backend. */
export function watchSession(): void {
  watchAccount(
    (user) => void onAuthed(user),
    () => signedOut(),
  );
}

// ---- demo -------------------------------------------------------------------------------------

export const DEMO_LABEL = 'Demo (saxlanmır)';

export function enterDemo(): void {
  loadDemoData();
  showApp(DEMO_SHOP_NAME, `${DEMO_EMAIL} (test rejimi)`);
  setSyncPill('off');
  setSyncLabel(DEMO_LABEL);
  renderAll();
}
