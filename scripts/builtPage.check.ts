// The page as built into dist/index.html: ./tarvela test runs these right after the build; the
// unit tests never do, since they must pass before anything is built.

import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { externalReferences } from './selfContained';

describe('the built page', () => {
  const html = readFileSync(new URL('../dist/index.html', import.meta.url), 'utf8');

  it('refers to nothing outside itself', () => {
    expect(externalReferences(html)).toEqual([]);
  });

  it('carries the three faces of the Inter font inline', () => {
    const faces = html.match(/@font-face\s*\{[^}]*\}/g) ?? [];
    expect(faces).toHaveLength(3);
    for (const face of faces) {
      expect(face).toMatch(/font-family:\s*"?Inter( Arrows)?"?/);
      expect(face).toMatch(/url\(\s*"?data:font\/woff2;base64,/);
    }
  });

  it('holds the spreadsheet libraries as inert elements and runs no code made from text', () => {
    // A policy without eval runs the page: the libraries run as copies of these elements.
    const held = [...html.matchAll(/<script type="text\/x-tarvela-library" id="([^"]+)">/g)].map((m) => m[1]);
    expect(held).toEqual(['lib-write-excel-file-browser', 'lib-read-excel-file-universal']);
    expect(html).not.toMatch(/new Function\s*\(|\beval\s*\(/);
  });

  it('is Azerbaijani and dark', () => {
    expect(html).toMatch(/<html lang="az">/);
    expect(html).toMatch(/<meta name="color-scheme" content="dark"/);
  });
});
