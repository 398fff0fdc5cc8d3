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
    ['a local number one digit short', '050123456'],
    ['a local number one digit long', '05012345678'],
    ['+994 one digit short', '+994 50 123 45 6'],
    ['994 one digit long', '9945012345678'],
    ['two numbers, comma', '0501234567, 0551234567'],
    ['two numbers, slash', '050 123 45 67 / 055 123 45 67'],
    ['two numbers, "və"', '0501234567 və 0551234567'],
    ['two numbers, blank only', '0501234567 0551234567'],
    ['more digits than any number has', '+1234567890123456'],
  ])('%s yields nothing', (_, typed) => {
    expect(phoneDigits(typed)).toBeUndefined();
  });
});
