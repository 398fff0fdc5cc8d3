// The account calls of the backend client: sign-up, sign-in (e-mail or Google), sign-out, and the
// sign-in events. The page calls these and draws; only sync/ holds the client.

import type { User } from '@supabase/supabase-js';
import { sb } from './gateway';
import { leaveShop } from './live';
import { isSignedIn } from './session';

/** Whether the page has a backend to sign in to (its settings are filled in). */
export function hasBackend(): boolean {
  return sb !== null;
}

/** How an account call ended: done, or the backend's failure as the client reports it. */
export type AccountResult =
  { ok: true } | { ok: false; message: string; name?: string; code?: string; status?: number };

/** What the page needs of a client's error to say why, in its own words. */
function failed(error: { message: string; name?: string; code?: string; status?: number }): AccountResult {
  return { ok: false, message: error.message, name: error.name, code: error.code, status: error.status };
}

/** Registers an account; `confirm` when the account must be confirmed by e-mail before a sign-in. */
export async function signUp(
  email: string,
  password: string,
  meta: { full_name: string; shop_name: string },
): Promise<AccountResult & { confirm?: boolean }> {
  const client = sb;
  if (!client) return { ok: false, message: 'no backend' };
  const { data, error } = await client.auth.signUp({ email, password, options: { data: meta } });
  if (error) return failed(error);
  return { ok: true, confirm: Boolean(data.user && !data.session) };
}

export async function signInWithPassword(email: string, password: string): Promise<AccountResult> {
  const client = sb;
  if (!client) return { ok: false, message: 'no backend' };
  const { error } = await client.auth.signInWithPassword({ email, password });
  return error ? failed(error) : { ok: true };
}

/** Sends the window to the provider's sign-in; it comes back to `returnTo` with the session. */
export function signInWithGoogle(returnTo: string): void {
  void sb?.auth.signInWithOAuth({ provider: 'google', options: { redirectTo: returnTo } });
}

export function signOut(): void {
  const client = sb;
  void leaveShop(client).finally(() => client?.auth.signOut());
}

/**
 * Restores a stored session and follows the client's sign-in events: `signedIn` for a session's
 * user (the stored one, or a new sign-in while nobody is signed in), `signedOut` when the client
 * signs out.
 */
export function watchAccount(signedIn: (user: User, restored: boolean) => void, signedOut: () => void): void {
  const client = sb;
  if (!client) return;
  void client.auth.getSession().then(
    ({ data }) => {
      const user = data.session?.user;
      if (user) signedIn(user, true);
    },
    () => undefined,
  );
  client.auth.onAuthStateChange((event, session) => {
    // Handled after the client's own bookkeeping: calling the client from inside its event
    // handler would wait on itself.
    if (event === 'SIGNED_IN') {
      const user = session?.user;
      // A sign-in event while someone is signed in (the client raises it again) starts nothing.
      if (user && !isSignedIn()) setTimeout(() => signedIn(user, false), 0);
    } else if (event === 'SIGNED_OUT') {
      signedOut();
    }
  });
}
