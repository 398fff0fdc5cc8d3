import { describe, expect, test } from 'vitest';
import { bandReport } from './bandWatch';

/** Feeds the watch's reports for one card in order; the index of the report that closes it, or -1. */
function closesAt(reports: readonly boolean[], hasForm = false): number {
  const seen = new Set<string>();
  return reports.findIndex((inside) => bandReport(seen, '7', inside, hasForm));
}

describe('the band watch', () => {
  test.each([
    ['opened inside the band, scrolled out', [true, false], 1],
    ['opened in a strip, brought in, scrolled out again', [false, true, false], 2],
    ['opened in a strip and never brought in', [false, false, false], -1],
    ['scrolled in and out several times: the first exit closes it', [true, true, false, false], 2],
  ] as const)('without a form: %s', (_what, reports, index) => {
    expect(closesAt(reports)).toBe(index);
  });

  test('a card with an open form stays open however far it scrolls', () => {
    expect(closesAt([true, false, false], true)).toBe(-1);
  });

  test('each card has its own memory of the band', () => {
    const seen = new Set<string>();
    bandReport(seen, '1', true, false);
    expect(bandReport(seen, '2', false, false)).toBe(false);
    expect(bandReport(seen, '1', false, false)).toBe(true);
  });
});
