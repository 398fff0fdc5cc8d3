import { afterEach, describe, expect, it } from 'vitest';
import { isTempId, tempId } from './ids';
import { fC, S } from './state';
import { customerWith } from './testing';

describe('fC', () => {
  afterEach(() => {
    S.customers = [];
    S.deleted = [];
  });

  it.each([
    ['a server id held as a number, asked as text', '12', 12],
    ['a server id held as a number, asked as a number', 12, 12],
    ['a temporary id', 'tmp_1752570000000', 'tmp_1752570000000'],
    ['a customer in the trash', 7, undefined],
    ['an unknown id', '99', undefined],
  ])('%s', (_what, asked, found) => {
    S.customers = [customerWith(100, [], 12), customerWith(100, [], 'tmp_1752570000000')];
    S.deleted = [customerWith(100, [], 7)];
    expect(fC(asked)?.id).toBe(found);
  });
});

describe('tempId', () => {
  it('is "tmp_" and the decimal milliseconds', () => {
    expect(tempId(1752570000000.7)).toMatch(/^tmp_\d{13}$/);
  });

  it('never hands out the same id twice, also within one millisecond or when the clock steps back', () => {
    const ids = [tempId(1800000000000), tempId(1800000000000), tempId(1800000000000), tempId(1700000000000)];
    expect(new Set(ids).size).toBe(4);
    const numbers = ids.map((id) => Number(id.slice(4)));
    expect(numbers).toEqual([...numbers].sort((a, b) => a - b));
    expect(numbers[0]).toBe(1800000000000);
  });

  it.each([
    ['tmp_1752570000000', true],
    ['tmp_1752570000000_3', true],
    [42, false],
    ['42', false],
    ['d1', false],
  ])('%j is temporary: %s', (id, temporary) => {
    expect(isTempId(id)).toBe(temporary);
  });
});
