import { describe, expect, it } from 'vitest';
import { esc, fmt, ini, MONTHS, round2 } from './format';

describe('fmt', () => {
  it.each([
    [undefined, '0,00'],
    [null, '0,00'],
    [0, '0,00'],
    [-0, '0,00'],
    [Number.NaN, '0,00'],
    [12.5, '12,50'],
    [999, '999,00'],
    [999.999, '1.000,00'],
    [1000, '1.000,00'],
    [1234.5, '1.234,50'],
    [1234567.891, '1.234.567,89'],
    [1.005, '1,01'],
    [10.075, '10,08'],
    [0.005, '0,01'],
    [0.1 + 0.2, '0,30'],
    [-42.1, '-42,10'],
    [-999.995, '-1.000,00'],
    [-0.001, '-0,00'],
    [1e-7, '0,00'],
    [1e21, '1.000.000.000.000.000.000.000,00'],
  ])('fmt(%s) is %s', (n, text) => {
    expect(fmt(n)).toBe(text);
  });
});

describe('round2', () => {
  it.each([
    [1.005, 1.01],
    [2.675, 2.68],
    [10.075, 10.07],
    [-1.005, -1],
    [0.1 + 0.2, 0.3],
    [12, 12],
  ])('round2(%s) is %s', (n, rounded) => {
    expect(round2(n)).toBe(rounded);
  });
});

describe('ini', () => {
  it.each([
    ['Əli Hüseynov', 'ƏH'],
    ['   ilkin    əliyev  rzayev ', 'IƏ'],
    ['Vaqif', 'V'],
    ['', ''],
    ['   ', ''],
  ])('ini(%j) is %j', (name, initials) => {
    expect(ini(name)).toBe(initials);
  });
});

describe('esc', () => {
  it.each([
    [`<a href="x">Tom & 'Jerry'</a>`, '&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;'],
    ['Əli &amp;', 'Əli &amp;amp;'],
    [null, ''],
    [undefined, ''],
    [12.5, '12.5'],
    [0, '0'],
  ])('esc(%j) is %j', (value, text) => {
    expect(esc(value)).toBe(text);
  });
});

it('names the twelve months from January', () => {
  expect(MONTHS).toHaveLength(12);
  expect([MONTHS[0], MONTHS[5], MONTHS[6], MONTHS[11]]).toEqual(['Yanvar', 'İyun', 'İyul', 'Dekabr']);
});
