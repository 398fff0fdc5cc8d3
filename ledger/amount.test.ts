import { describe, expect, test } from 'vitest';
import { amountProblem, readAmount, readLimit } from './amount';

describe('reading a typed amount', () => {
  test.each([
    ['12,50', 12.5],
    ['12.50', 12.5],
    [' 7 ', 7],
    ['1,5', 1.5],
    [',5', 0.5],
    ['3,', 3],
    ['0,004', 'notPositive'],
    ['0', 'notPositive'],
    ['0,005', 0.01],
    ['999999999999,99', 999999999999.99],
    ['1000000000000', 'tooLarge'],
    ['', 'unreadable'],
    ['1,234.5', 'unreadable'],
    ['1.2.3', 'unreadable'],
    ['12,5,0', 'unreadable'],
    ['-5', 'unreadable'],
    ['1e3', 'unreadable'],
    ['12 ₼', 'unreadable'],
    ['abc', 'unreadable'],
  ])('%j', (text, want) => {
    const r = readAmount(text);
    expect(r.ok ? r.value : r.problem).toBe(want);
  });

  test.each([
    ['', 0],
    ['100', 100],
    ['150,75', 150.75],
    ['-5', -5],
    ['x', 'unreadable'],
  ])('a limit %j', (text, want) => {
    const r = readLimit(text);
    expect(r.ok ? r.value : r.problem).toBe(want);
  });

  test.each([
    [0.004, 'notPositive'],
    [0.005, null],
    [1e13, 'tooLarge'],
    [Number.NaN, 'unreadable'],
  ])('an amount of %d once rounded', (amount, want) => {
    expect(amountProblem(amount)).toBe(want);
  });
});
