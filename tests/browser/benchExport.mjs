// The ledger's export of a large shop in Chromium, from the click to the file handed to the host:
// the .xlsx workbook the first time (its library run then) and again, beside the two CSV files of
// the same ledger in the same run; and the library's size in the page.
//   node tests/browser/benchExport.mjs HARNESS-PAGE.html
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { build } from 'rolldown';
import { fillShop } from './benchShop.mjs';

const CUSTOMERS = 10_000;
const ENTRIES = 20;
const RUNS = 5;

const page = process.argv[2];
if (!page) {
  console.error('usage: node tests/browser/benchExport.mjs HARNESS-PAGE.html');
  process.exit(2);
}

/** The library as the page carries it: bundled and minified the way scripts/lazySource.ts does. */
async function librarySize() {
  const require = createRequire(import.meta.url);
  const entry = require.resolve('write-excel-file/browser');
  const result = await build({
    input: entry,
    platform: 'browser',
    write: false,
    output: { format: 'iife', name: 'library', exports: 'named', minify: true },
  });
  const code = Buffer.from(result.output[0].code);
  return { raw: code.length, gzip: gzipSync(code).length };
}

const browser = await chromium.launch(
  JSON.parse(readFileSync(new URL('./chromium.json', import.meta.url), 'utf8')),
);
const tab = await browser.newPage({ viewport: { width: 420, height: 820 } });
// A stand-in for the desktop host: it takes the files and notes when each arrived.
await tab.addInitScript(() => {
  window.__saved = [];
  window.__TARVELA_INTERNALS__ = {
    invoke: (command, args) => {
      if (command !== 'save_debt_list')
        window.__saved.push({ command, at: performance.now(), size: args.content.length });
      return Promise.resolve('/x');
    },
  };
});
await tab.goto(pathToFileURL(page).href);
await tab.click('#demo-btn');
await fillShop(tab, CUSTOMERS, ENTRIES);
await tab.click('#bnav [data-tab="settings"]');

/** The export button clicked to the last of its `files` handed to the host, in ms. */
async function timed(action, files) {
  return tab.evaluate(
    async ({ action, files }) => {
      window.__saved = [];
      const t0 = performance.now();
      document.querySelector(`[data-action="${action}"]`).click();
      while (window.__saved.length < files) await new Promise((r) => setTimeout(r, 5));
      // The toast says the export is over; the next one may start.
      await new Promise((r) => setTimeout(r, 50));
      return { ms: window.__saved.at(-1).at - t0, bytes: window.__saved.reduce((n, s) => n + s.size, 0) };
    },
    { action, files },
  );
}

const first = await timed('export-xlsx', 1);
const xlsx = [];
const csv = [];
for (let i = 0; i < RUNS; i++) {
  xlsx.push(await timed('export-xlsx', 1));
  csv.push(await timed('export', 2));
}
await browser.close();

const median = (list) => [...list].sort((a, b) => a.ms - b.ms)[Math.floor(list.length / 2)];
const size = await librarySize();
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
console.log(`export, ${CUSTOMERS.toLocaleString('en')} customers × ${ENTRIES} entries, Chromium`);
console.log(
  `.xlsx workbook, first export (library run then): ${first.ms.toFixed(0)} ms; ` +
    `again: median ${median(xlsx).ms.toFixed(0)} ms of ${RUNS} (file ${kb((median(xlsx).bytes * 3) / 4)})`,
);
console.log(
  `baseline, the two CSV files of the same ledger: median ${median(csv).ms.toFixed(0)} ms ` +
    `(${kb(median(csv).bytes)}); the workbook takes ${(median(xlsx).ms / median(csv).ms).toFixed(1)}×`,
);
console.log(
  `write-excel-file in the page, as text run on first use: ${kb(size.raw)} (${kb(size.gzip)} gzipped); ` +
    'the start parses none of it',
);
