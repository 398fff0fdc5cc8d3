// What an account call hands the page must be enough for the page's own words: the client reduces
// a 5xx answer to the message "{}", so its status has to come along.
import { AuthApiError, AuthRetryableFetchError } from '@supabase/supabase-js';
import { expect, test, vi } from 'vitest';

const answer = vi.hoisted(() => ({ error: null as Error | null }));

vi.mock('../sync/gateway', () => ({
  sb: {
    auth: {
      signInWithPassword: async () => ({ data: {}, error: answer.error }),
      signUp: async () => ({ data: {}, error: answer.error }),
    },
  },
}));

const { signInWithPassword, signUp } = await import('../sync/account');
const { AUTH_TEXT, authFailureText } = await import('./authRules');

test.each([
  {
    what: 'a server that answers 503',
    error: new AuthApiError('{}', 503, undefined),
    text: AUTH_TEXT.serverDown,
  },
  {
    what: 'an address already registered',
    error: new AuthApiError('User already registered', 422, 'user_already_exists'),
    text: authFailureText({ code: 'user_already_exists' }),
  },
  {
    what: 'a server out of reach',
    error: new AuthRetryableFetchError('Failed to fetch', 0),
    text: AUTH_TEXT.network,
  },
])('$what reaches the sign-in screen in its own words', async ({ error, text }) => {
  answer.error = error;
  for (const result of [
    await signInWithPassword('a@b.az', '123456'),
    await signUp('a@b.az', '123456', { full_name: 'Əli', shop_name: 'Market' }),
  ]) {
    expect(result.ok).toBe(false);
    expect(authFailureText(result)).toBe(text);
    expect(authFailureText(result)).not.toMatch(/[{}]|User|fetch/);
  }
});
