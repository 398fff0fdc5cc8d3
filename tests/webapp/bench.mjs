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

async function firstPaint(tab) {
  await tab.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  return tab.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime);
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

const ms = (x) => `${x.toFixed(0)} ms`;
console.log(`first contentful paint, median of ${RUNS} (390 × 844 phone):`);
console.log(`  served, cold:               ${ms(median(cold))}`);
console.log(`  served, from the worker:    ${ms(median(worker))}`);
console.log(`  the same file from disk:    ${ms(median(fromFile))}   (baseline)`);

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
    { env: { ...process.env, CHROME_PATH: options.executablePath }, maxBuffer: 64 * 1024 * 1024, encoding: 'utf8' },
  ),
);
console.log('Lighthouse, mobile:');
for (const [id, category] of Object.entries(report.categories)) {
  console.log(`  ${id.padEnd(16)} ${Math.round(category.score * 100)}`);
}
const failed = Object.values(report.audits)
  .filter((a) => a.score !== null && a.score < 0.9 && a.scoreDisplayMode !== 'informative')
  .map((a) => `${a.id} (${a.displayValue ?? a.score})`);
if (failed.length) console.log(`  below 90: ${failed.join(', ')}`);
