import { describe, expect, test } from 'vitest';
import { parseCsv, parseCsvAtMost } from './importRead';

describe('CSV text', () => {
  test.each([
    ['quotes doubled inside quotes', 'a;"x ""y"" z";b', ['1:a|x "y" z|b']],
    ['a quote after spaces opens a quoted field', 'a;  "x;y"', ['1:a|x;y']],
    ['a quote inside plain text is text', 'a;x"y;z', ['1:a|x"y|z']],
    ['text after a closing quote is kept', '"ab"cd;e', ['1:abcd|e']],
    ['a stray quote runs to the end', 'a;"b\nc;d', ['1:a|b\nc;d']],
    ['tabs, and lines ended by CR alone', 'a\tb\rc\td\r', ['1:a|b', '2:c|d']],
    [
      'a quoted field over lines keeps the next row on its own line',
      'a;"x\r\ny\nz"\r\nb;2',
      ['1:a|x\r\ny\nz', '4:b|2'],
    ],
    ['commas when the first line has more of them', 'a,b,c;d\nd,e', ['1:a|b|c;d', '2:d|e']],
  ])('%s', (_what, text, rows) => {
    expect(parseCsv(text, 'x.csv').rows.map((r) => `${r.line}:${r.cells.join('|')}`)).toEqual(rows);
  });
});

describe('CSV text with a most of rows', () => {
  test.each([
    ['as many rows as allowed', 'a;1\r\nb;2\r\nc;3', 3, ['a|1', 'b|2', 'c|3']],
    ['blank lines, which are no rows', 'a;1\r\n\r\n;\r\nb;2\r\nc;3\r\n\r\n', 3, ['a|1', 'b|2', 'c|3']],
    ['a quoted field over two lines, one row', 'a;"x\ny"\nb;2\nc;3\n', 3, ['a|x\ny', 'b|2', 'c|3']],
    ['one row too many', 'a;1\r\nb;2\r\nc;3\r\nd;4', 3, null],
    ['one row too many, the last without a line end', 'a;1\nb;2\nc;3\nd', 3, null],
  ])('%s', (_what, text, most, rows) => {
    const table = parseCsvAtMost(text, 'x.csv', most);
    expect(table?.rows.map((r) => r.cells.join('|')) ?? null).toEqual(rows);
  });

  test('stops reading at the first row too many', () => {
    // A stray quote after the limit would swallow the rest: the answer comes before it.
    const text = `${'a;1\n'.repeat(5)}"${'b;2\n'.repeat(100)}`;
    expect(parseCsvAtMost(text, 'x.csv', 4)).toBeNull();
    expect(parseCsv(text, 'x.csv').rows).toHaveLength(6);
  });
});
