import { readFileSync } from 'node:fs';
import { describe, expect, it, test } from 'vitest';
import { AUTH_TEXT, authFailureText, type SignupInput, signupProblems } from './authRules';

const filled: SignupInput = {
  name: 'Əli',
  shop: 'Əli Market',
  email: 'a@b.az',
  pass: '123456',
  pass2: '123456',
};

describe('signupProblems', () => {
  it.each([
    [
      'every field empty',
      { name: '', shop: '', email: '', pass: '', pass2: '' },
      ['Ad Soyad', 'Mağaza Adı', 'Email', 'Şifrə (6+ simvol)'],
      ['auth-name', 'auth-shop', 'auth-email', 'auth-pass'],
    ],
    ['a 5-character password', { pass: '12345', pass2: '12345' }, ['Şifrə (6+ simvol)'], ['auth-pass']],
    ['a 6-character password', {}, [], []],
    [
      'a password of five letters and an emoji',
      { pass: 'abcd😀', pass2: 'abcd😀' },
      ['Şifrə (6+ simvol)'],
      ['auth-pass'],
    ],
    ['a different repetition', { pass2: '1234567' }, ['Şifrə təkrarı uyğun deyil'], ['auth-pass2']],
    [
      'a short password and a different repetition',
      { pass: '1', pass2: '' },
      ['Şifrə (6+ simvol)', 'Şifrə təkrarı uyğun deyil'],
      ['auth-pass', 'auth-pass2'],
    ],
  ])('%s', (_what, change, items, fields) => {
    const found = signupProblems({ ...filled, ...change });
    expect(found.map((p) => p.item)).toEqual(items);
    expect(found.map((p) => p.field)).toEqual(fields);
  });
});

// Every failure the server's auth API answers, as its table writes them: code, status and message.
const SERVER_TABLE = readFileSync(new URL('../backend/server/src/auth_error.cpp', import.meta.url), 'utf8');
const serverFailures = [
  ...SERVER_TABLE.matchAll(/Entry\{AuthFailure::(\w+),\s*(\d+),\s*"(\w+)",\s*"((?:[^"\\]|\\.)*)"/g),
].map(([, name, status, code, message]) => ({
  name: name ?? '',
  status: Number(status),
  code: code ?? '',
  message: (message ?? '').replace('{}', 'signature is invalid'),
}));

/** What the page shows for each: the texts a shopkeeper can act on, the rest the plain failure. */
const EXPECTED: Record<string, string> = {
  InvalidCredentials: AUTH_TEXT.credentials,
  UserAlreadyExists: AUTH_TEXT.registered,
  EmailNotConfirmed: AUTH_TEXT.notConfirmed,
  PasswordLength: AUTH_TEXT.weakPassword,
  PasswordCharacters: AUTH_TEXT.weakPassword,
  SignUpWithoutEmail: AUTH_TEXT.badEmail,
  SignInWithoutEmail: AUTH_TEXT.badEmail,
  InvalidEmail: AUTH_TEXT.badEmail,
  RateLimited: AUTH_TEXT.tooOften,
  RequestTimeout: AUTH_TEXT.serverDown,
  DatabaseUnavailable: AUTH_TEXT.serverDown,
  DatabaseError: AUTH_TEXT.serverDown,
  ProviderNotEnabled: AUTH_TEXT.provider,
  RedirectNotAllowed: AUTH_TEXT.provider,
  BadFormToken: AUTH_TEXT.formExpired,
  NoAuthorization: AUTH_TEXT.session,
  BadJwt: AUTH_TEXT.session,
  NotAuthenticatedAudience: AUTH_TEXT.session,
  JwtSessionNotFound: AUTH_TEXT.session,
  JwtUserNotFound: AUTH_TEXT.session,
  RefreshTokenMissing: AUTH_TEXT.session,
  RefreshTokenNotFound: AUTH_TEXT.session,
  RefreshTokenAlreadyUsed: AUTH_TEXT.session,
  SessionNotFound: AUTH_TEXT.session,
  BadJson: AUTH_TEXT.failed,
  JsonTooDeep: AUTH_TEXT.failed,
  NotFound: AUTH_TEXT.failed,
  UnsupportedGrant: AUTH_TEXT.failed,
};

describe('authFailureText', () => {
  test('the server table is read whole, and every failure in it has its expected text', () => {
    expect(serverFailures.map((f) => f.name).sort()).toEqual(Object.keys(EXPECTED).sort());
  });

  test.each(serverFailures)(
    '$name ($status $code): the same text from the client’s error or its message alone',
    (f) => {
      const expected = EXPECTED[f.name];
      const asClientGivesIt = { name: 'AuthApiError', message: f.message, code: f.code, status: f.status };
      expect(authFailureText(asClientGivesIt)).toBe(expected);
      expect(authFailureText(f.message)).toBe(expected);
      // The server's own words never reach the screen.
      expect(authFailureText(f.message)).not.toContain(f.message);
    },
  );

  test.each([
    [
      'an error status the client turns into "{}"',
      { name: 'AuthRetryableFetchError', message: '{}', status: 503 },
      AUTH_TEXT.serverDown,
    ],
    [
      'a code the client knows but this server never sends',
      {
        message: 'A user with this email address has already been registered',
        code: 'email_exists',
        status: 422,
      },
      AUTH_TEXT.registered,
    ],
    ['English the table does not know', 'Something unheard of', AUTH_TEXT.failed],
    ['nothing at all', undefined, AUTH_TEXT.failed],
    ['the page without a backend', 'no backend', AUTH_TEXT.failed],
  ])('%s', (_what, failure, text) => {
    expect(authFailureText(failure)).toBe(text);
  });

  test.each([
    ['Chromium', new TypeError('Failed to fetch')],
    ['WebKit', new TypeError('Load failed')],
    ['Firefox', new TypeError('NetworkError when attempting to fetch resource.')],
    [
      'the client',
      Object.assign(new Error('Failed to fetch'), { name: 'AuthRetryableFetchError', status: 0 }),
    ],
    [
      'the client, with a message of its own',
      Object.assign(new Error('{}'), { name: 'AuthRetryableFetchError', status: 0 }),
    ],
    ['the message alone', 'Failed to fetch'],
  ])('a request that never reached the server (%s) says so', (_engine, failure) => {
    expect(authFailureText(failure)).toBe(AUTH_TEXT.network);
  });
});
