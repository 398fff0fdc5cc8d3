// Who is signed in. Empty (id "") when nobody is; the demo user while the demo runs.

export interface SessionUser {
  id: string;
  email: string;
  shopName: string;
}

export const DEMO_USER_ID = 'demo';

export const me: SessionUser = { id: '', email: '', shopName: '' };

/** Puts a user in `me`, or empties it when given nothing. */
export function setMe(user: SessionUser | null): void {
  Object.assign(me, user ?? { id: '', email: '', shopName: '' });
}

export function isSignedIn(): boolean {
  return me.id !== '';
}

export function isDemo(): boolean {
  return me.id === DEMO_USER_ID;
}

/** The user whose rows the backend holds: the signed-in user, never the demo user; "" when none. */
export function backendUser(): string {
  return isSignedIn() && !isDemo() ? me.id : '';
}
