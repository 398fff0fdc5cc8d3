import { describe, expect, it } from 'vitest';
import { type SignupInput, signupProblems } from './authRules';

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
