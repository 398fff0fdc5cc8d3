import { describe, expect, test } from 'vitest';
import { phoneDigits } from './phone';

describe('phoneDigits', () => {
  test.each([
    ['local with 0', '0501234567', '994501234567'],
    ['local, spaced', '050 123 45 67', '994501234567'],
    ['local, dashes and brackets', '(050) 123-45-67', '994501234567'],
    ['+994', '+994501234567', '994501234567'],
    ['+994 spaced', '+994 50 123 45 67', '994501234567'],
    ['994 without +', '994501234567', '994501234567'],
    ['00 international prefix', '00994501234567', '994501234567'],
    ['another country keeps its digits', '+7 912 345 67 89', '79123456789'],
    ['nine local digits without the 0', '501234567', '994501234567'],
    ['blanks around', '  0501234567 ', '994501234567'],
  ])('%s: %s → %s', (_, typed, digits) => {
    expect(phoneDigits(typed)).toBe(digits);
  });

  test.each([
    ['empty', ''],
    ['blanks only', '   '],
    ['too short', '12345678'],
    ['too short with +', '+12 345 678'],
    ['letters only', 'yoxdur'],
  ])('%s yields nothing', (_, typed) => {
    expect(phoneDigits(typed)).toBeUndefined();
  });
});
