import { describe, expect, test } from 'vitest';
import { parseCsv, parseCsvAtMost } from './importRead';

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
