// Whose session a backend call carries. The client reads its session only when a request leaves,
// so a call decided on for one user could go out after a sign-out with none (an update then
// reaches no row and counts as done) or with the next user's. A call therefore carries the
// access token of the user it was decided for, read when it was decided.

import type { SupabaseClient } from '@supabase/supabase-js';

/** A client and the access token of the user whose calls it makes. */
export interface Caller {
  client: SupabaseClient;
  /** "" for a client without sessions (a stand-in in tests): its calls go out as they are. */
  token: string;
}

/** The caller for `user`: the client with its session's token when that session is `user`'s; null otherwise. */
export async function callerFor(client: SupabaseClient, user: string | undefined): Promise<Caller | null> {
  if (!user) return null;
  const auth = (client as Partial<SupabaseClient>).auth;
  if (!auth) return { client, token: '' };
  try {
    const { data } = await auth.getSession();
    const session = data.session;
    return session?.user?.id === user ? { client, token: session.access_token } : null;
  } catch {
    return null;
  }
}

interface WithHeaders<Q> {
  setHeader?(name: string, value: string): Q;
}

/** The query, sent with the caller's token whatever session the client holds by then. */
export function asCaller<Q extends WithHeaders<Q>>(caller: Caller, query: Q): Q {
  return caller.token && query.setHeader ? query.setHeader('Authorization', `Bearer ${caller.token}`) : query;
}
