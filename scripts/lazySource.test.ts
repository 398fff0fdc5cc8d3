import { runInNewContext } from 'node:vm';
import { describe, expect, test } from 'vitest';
import { HOLDER_TYPE, holderId, holders, REGISTRY, unsafeForScriptElement } from './lazySource';

describe('libraries carried as inert script elements', () => {
  test.each([
    ['plain code', 'var a = 1 < 2;', null],
    ['an end tag that would close the element early', 'x = "</SCRIPT>"', 'it holds "</script"'],
    ['a comment opening', 'x = "<!--"', 'it holds "<!--" or "<script"'],
    ['a start tag', 'x = "<script>"', 'it holds "<!--" or "<script"'],
    ['a carriage return the parser would drop', 'a = 1;\r\nb = 2;', 'it holds a carriage return or a NUL'],
  ])('%s', (_what, code, problem) => {
    expect(unsafeForScriptElement(code)).toBe(problem);
  });

  test('each element holds its library as a script that registers it under the element id, and runs nothing else', async () => {
    const packages = ['write-excel-file/browser', 'read-excel-file/universal'];
    const html = await holders(packages);
    const elements = [...html.matchAll(/<script type="([^"]*)" id="([^"]*)">([\s\S]*?)<\/script>/g)];
    expect(elements.map(([, type, id]) => [type, id])).toEqual(
      packages.map((p) => [HOLDER_TYPE, holderId(p)]),
    );
    for (const [, , id, code] of elements) {
      const sandbox: Record<string, unknown> = {};
      runInNewContext(code ?? '', sandbox);
      const registry = sandbox[REGISTRY] as Record<string, { default: unknown }>;
      expect(Object.keys(registry)).toEqual([id]);
      expect(typeof registry[id ?? '']?.default).toBe('function');
      expect(Object.keys(sandbox)).toEqual([REGISTRY]);
    }
  }, 60_000);
});
