import { describe, expect, it } from 'vitest';
import { externalReferences } from './selfContained';

describe('externalReferences', () => {
  it.each([
    ['<script src="app.js"></script>', ['app.js']],
    ["<link rel='stylesheet' href=https://cdn.example/x.css>", ['https://cdn.example/x.css']],
    ['<img srcset="logo.png 2x">', ['logo.png 2x']],
    ['<style>@font-face{src:url(fonts/inter.woff2)}</style>', ['fonts/inter.woff2']],
    ['<style>@import "theme.css";</style>', ['theme.css']],
    ['<script type="module">import x from "./chunk.js";</script>', ['./chunk.js']],
    ['<script type="module">await import("https://esm.sh/lib")</script>', ['https://esm.sh/lib']],
    ['<a href="#top">up</a><img src="data:image/png;base64,AAAA">', []],
    ['<style>b{background:url("data:image/svg+xml,%3Csvg%3E")}</style><use href="#icon"/>', []],
    [
      '<script type="module">fetch(new URL(base + "/rest")); el.src="x.png"; b.style="url(y.png)"</script>',
      [],
    ],
    ['<script type="module">import{a}from"https://esm.sh/lib";a()</script>', ['https://esm.sh/lib']],
    ['<style>b{background:url(x.png)}</style><script>1</script>', ['x.png']],
  ])('%s', (html, expected) => {
    expect(externalReferences(html)).toEqual(expected);
  });
});
