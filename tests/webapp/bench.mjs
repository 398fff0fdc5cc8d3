// First paint of the page tarvela-server serves: a cold load (new profile, nothing kept), a load
// from the service worker (the worker active, the page from its cache), and, as the baseline in
// the same run, the same file opened from disk. Then Lighthouse on the served page as a phone.
//   node tests/webapp/bench.mjs PAGE-URL PAGE-FILE
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const RUNS = 9;
const [url, file] = process.argv.slice(2);
if (!url || !file) {
  console.error('usage: node tests/webapp/bench.mjs PAGE-URL PAGE-FILE');
  process.exit(2);
}
const options = JSON.parse(readFileSync(new URL('../browser/chromium.json', import.meta.url), 'utf8'));
const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

function median(samples) {
  const s = [...samples].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

/** First contentful paint, and when the page's last byte had arrived, from the navigation's start. */
async function firstPaint(tab) {
  await tab.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  return tab.evaluate(() => ({
    paint: performance.getEntriesByName('first-contentful-paint')[0].startTime,
    page: performance.getEntriesByType('navigation')[0].responseEnd,
  }));
}

const browser = await chromium.launch(options);
const cold = [];
const worker = [];
const fromFile = [];
for (let i = 0; i < RUNS; i++) {
  const context = await browser.newContext(phone);
  const tab = await context.newPage();
  await tab.goto(url);
  cold.push(await firstPaint(tab));
  await tab.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  await tab.close();
  const again = await context.newPage();
  const answer = await again.goto(url);
  if (!answer?.fromServiceWorker()) throw new Error('the second load did not come from the service worker');
  worker.push(await firstPaint(again));
  await context.close();

  const plain = await browser.newContext(phone);
  const local = await plain.newPage();
  await local.goto(pathToFileURL(file).href);
  fromFile.push(await firstPaint(local));
  await plain.close();
}
await browser.close();

const ms = (x) => `${x.toFixed(0).padStart(4)} ms`;
const line = (what, runs) =>
  console.log(
    `  ${what.padEnd(26)} ${ms(median(runs.map((r) => r.paint)))}   ${ms(median(runs.map((r) => r.page)))}`,
  );
console.log(`median of ${RUNS} (390 × 844 phone)   first paint   page received`);
line('served, cold', cold);
line('served, from the worker', worker);
line('the same file from disk', fromFile);
console.log('  (the file from disk is the baseline)');

const report = JSON.parse(
  execFileSync(
    'npx',
    [
      'lighthouse',
      url,
      '--only-categories=performance,accessibility,best-practices',
      '--form-factor=mobile',
      '--output=json',
      '--quiet',
      `--chrome-flags=--headless=new ${options.args.join(' ')}`,
    ],
    {
      env: { ...process.env, CHROME_PATH: options.executablePath },
      maxBuffer: 64 * 1024 * 1024,
      encoding: 'utf8',
    },
  ),
);
console.log('Lighthouse, mobile (score, and what the category lost points on):');
for (const [id, category] of Object.entries(report.categories)) {
  const lost = category.auditRefs
    .filter(
      (ref) => ref.weight > 0 && report.audits[ref.id].score !== null && report.audits[ref.id].score < 1,
    )
    .map(
      (ref) =>
        `${ref.id}${report.audits[ref.id].displayValue ? ` ${report.audits[ref.id].displayValue}` : ''}`,
    );
  console.log(
    `  ${id.padEnd(16)} ${String(Math.round(category.score * 100)).padStart(3)}   ${lost.join(', ')}`,
  );
}
