// The customers view of a large shop in Chromium: from renderAll to the first painted screen, and
// from a keystroke in the search field to the updated list on screen; the report view from renderAll
// to the painted report. The demo shop of five customers, measured in the same run, is the baseline.
//   node tests/browser/bench.mjs HARNESS-PAGE.html
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { fillShop } from './benchShop.mjs';

const CUSTOMERS = 10_000;
const ENTRIES = 20;
const RUNS = 15;
const TARGET_FIRST_MS = 100;
const TARGET_KEY_MS = 16;
const TARGET_FRAME_MS = 20;
const TARGET_FRAME_MEDIAN_MS = 16.7;
const TARGET_ENTRY_MS = 16;
const CARD_RUNS = 8;
const TARGET_REPORT_MS = 30;

const page = process.argv[2];
if (!page) {
  console.error('usage: node tests/browser/bench.mjs HARNESS-PAGE.html');
  process.exit(2);
}

const browser = await chromium.launch(
  JSON.parse(readFileSync(new URL('./chromium.json', import.meta.url), 'utf8')),
);

function stats(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
}

const ms = (x) => `${x.toFixed(1)} ms`;

/** The page's helpers for timing: the next painted frame after some work. */
async function arm(tab) {
  await tab.evaluate(() => {
    window.afterPaint = () =>
      new Promise((resolve) =>
        requestAnimationFrame(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => resolve(performance.now());
          ch.port2.postMessage(0);
        }),
      );
  });
}

/** renderAll to the first painted frame, RUNS times after two warm-ups. */
async function firstScreen(tab) {
  const samples = [];
  for (let i = 0; i < RUNS + 2; i++) {
    const t = await tab.evaluate(async () => {
      const t0 = performance.now();
      window.tarvela.renderAll();
      return (await window.afterPaint()) - t0;
    });
    if (i >= 2) samples.push(t);
  }
  return stats(samples);
}

/** The report view: renderAll to the painted report, measured like the first screen. */
async function reportScreen(tab) {
  await tab.evaluate(() => {
    window.tarvela.UI.tab = 'report';
  });
  const s = await firstScreen(tab);
  await tab.evaluate(() => {
    window.tarvela.UI.tab = 'customers';
    window.tarvela.renderAll();
  });
  return s;
}

/** A key pressed in the search field to the painted list, for each key of a few words typed and erased. */
async function keystrokes(tab) {
  await tab.click('#q');
  await tab.evaluate(() => {
    document.addEventListener(
      'keydown',
      (e) => {
        window.keyAt = e.timeStamp;
      },
      true,
    );
    // After the page's own input handler (on the main area) has run: its work plus the style and
    // layout of what it drew, without the wait for the next frame.
    document.addEventListener('input', () => {
      document.body.getBoundingClientRect();
      window.workDone = performance.now();
    });
  });
  const keys = [];
  // Letters with a key of their own, so each press carries its keydown time.
  for (const word of ['leyla', 'orxan1', 'tural']) {
    keys.push(...Array.from(word), ...Array.from(word, () => 'Backspace'));
  }
  const samples = [];
  const work = [];
  for (const key of keys) {
    await tab.evaluate(() => {
      window.keyDone = window.afterPaint();
    });
    // The list is updated by the input handler; the frame after it shows it.
    await tab.keyboard.press(key);
    const [painted, worked] = await tab.evaluate(async () => [
      (await window.keyDone) - window.keyAt,
      window.workDone - window.keyAt,
    ]);
    samples.push(painted);
    work.push(worked);
  }
  return { ...stats(samples), work: stats(work) };
}

/** Every card of the list drawn at once, for comparison with drawing in parts. */
async function allCardsAtOnce(tab) {
  return tab.evaluate(async () => {
    const box = document.createElement('div');
    document.body.append(box);
    const t0 = performance.now();
    box.innerHTML = window.tarvela.S.customers.map((c) => window.tarvela.ccH(c)).join('');
    const t = (await window.afterPaint()) - t0;
    box.remove();
    return t;
  });
}

// ---- the detail view -----------------------------------------------------------------------------

const DETAIL_ENTRIES = 2_000;
const TARGET_DETAIL_MS = 50;

/** A customer with `entries` entries over the last year, added to the ledger; its id. */
async function addDetailCustomer(tab, id, entries) {
  await tab.evaluate(
    ({ id, entries }) => {
      const txs = [];
      let debt = 0;
      for (let j = 0; j < entries; j++) {
        const borc = j % 3 !== 2;
        const amount = 5 + (j % 40);
        debt += borc ? amount : -amount;
        const d = new Date(Date.now() - (entries - j) * 4_000_000);
        const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
        txs.push({
          id: `${id}-${j}`,
          type: borc ? 'borc' : 'odenis',
          amount,
          date: day,
          note: j % 4 ? '' : 'Ərzaq',
        });
      }
      window.tarvela.S.customers.push({
        id,
        name: `Müştəri ${id}`,
        phone: '0501234567',
        limit: 500,
        debt,
        transactions: txs,
      });
    },
    { id, entries },
  );
}

/** renderAll of the customer's detail view to the first painted frame, RUNS times after two warm-ups. */
async function detailFirst(tab, id) {
  const samples = [];
  for (let i = 0; i < RUNS + 2; i++) {
    const t = await tab.evaluate(async (sel) => {
      window.tarvela.UI.sel = null;
      window.tarvela.renderAll();
      await window.afterPaint();
      window.tarvela.UI.sel = sel;
      const t0 = performance.now();
      window.tarvela.renderAll();
      return (await window.afterPaint()) - t0;
    }, id);
    if (i >= 2) samples.push(t);
  }
  return stats(samples);
}

/** The confirmation of a void answered to the redrawn, painted view; the newest entry still counting each time. */
async function detailVoid(tab) {
  const samples = [];
  for (let i = 0; i < RUNS + 2; i++) {
    await tab.locator('#dv-hist .tx-del').first().dispatchEvent('click');
    const t = await tab.evaluate(async () => {
      const ok = document.querySelector('[data-action="m-ok"]');
      // The question's own frame is not part of the redraw.
      await window.afterPaint();
      const t0 = performance.now();
      ok.click();
      return (await window.afterPaint()) - t0;
    });
    if (i >= 2) samples.push(t);
  }
  return stats(samples);
}

async function detailBench(tab) {
  await addDetailCustomer(tab, 'bench-empty', 0);
  await addDetailCustomer(tab, 'bench-full', DETAIL_ENTRIES);
  const floor = await detailFirst(tab, 'bench-empty');
  const first = await detailFirst(tab, 'bench-full');
  const redraw = await detailVoid(tab);
  await tab.evaluate(() => {
    window.tarvela.UI.sel = null;
    window.tarvela.S.customers = window.tarvela.S.customers.filter((c) => !String(c.id).startsWith('bench-'));
    window.tarvela.renderAll();
  });
  return { floor, first, redraw };
}

/**
 * Frame times while a card opens: from the click on its row, every animation frame of the 400 ms
 * of panel growth and centring scroll (and a little after). The first frame carries the click's
 * own work. Cards near the top of the list, one after the other, each closing the one before.
 */
async function cardOpening(tab) {
  await tab.evaluate(() => {
    window.tarvela.UI.expanded.clear();
    window.tarvela.UI.activeForm.clear();
    window.tarvela.renderAll();
    window.scrollTo(0, 0);
  });
  const frames = [];
  const first = [];
  for (let i = 0; i < CARD_RUNS; i++) {
    const run = await tab.evaluate(
      (index) =>
        new Promise((resolve) => {
          const rows = document.querySelectorAll('#clist .cc-row');
          const row = rows[index % rows.length];
          const times = [];
          let last = performance.now();
          const start = last;
          row.click();
          const clicked = performance.now() - start;
          const frame = (now) => {
            times.push(now - last);
            last = now;
            if (now - start < 450) requestAnimationFrame(frame);
            else setTimeout(() => resolve({ times, clicked }), 300);
          };
          requestAnimationFrame(frame);
        }),
      i % 4,
    );
    // The first sample runs from the click, with its work, to the first frame's start.
    frames.push(...run.times);
    first.push(run.clicked);
  }
  return { ...stats(frames), first: stats(first) };
}

/**
 * An inline payment from a card's form: from the submit click to the painted card and summary,
 * and the page's own work in it (the handler, then style and layout of what it changed).
 */
async function inlineEntry(tab) {
  await tab.evaluate(() => {
    window.tarvela.UI.expanded.clear();
    window.tarvela.UI.activeForm.clear();
    window.tarvela.renderAll();
    window.scrollTo(0, 0);
  });
  await tab.locator('#clist .cc-row').first().click();
  await tab.waitForTimeout(500);
  const painted = [];
  const work = [];
  for (let i = 0; i < RUNS + 2; i++) {
    await tab.locator('#clist .cc.open .qa-b[data-kind="odenis"]').click();
    await tab.waitForTimeout(450);
    await tab.locator('#clist .cc.open .if-amt').fill('1');
    const [p, w] = await tab.evaluate(async () => {
      const submit = document.querySelector('#clist .cc.open .if-go');
      const t0 = performance.now();
      submit.click();
      document.body.getBoundingClientRect();
      const worked = performance.now() - t0;
      return [(await window.afterPaint()) - t0, worked];
    });
    if (i >= 2) {
      painted.push(p);
      work.push(w);
    }
    // The debt-list text is rebuilt 500 ms after a change; it runs between the measures.
    await tab.waitForTimeout(700);
  }
  return { ...stats(painted), work: stats(work) };
}

const tab = await browser.newPage({ viewport: { width: 420, height: 820 } });
await tab.goto(pathToFileURL(page).href);
await tab.click('#demo-btn');
await arm(tab);

const detail = await detailBench(tab);
const demoFirst = await firstScreen(tab);
const demoKeys = await keystrokes(tab);
await tab.locator('.ph').click();
const demoOpen = await cardOpening(tab);
const demoEntry = await inlineEntry(tab);
const demoReport = await reportScreen(tab);

await fillShop(tab, CUSTOMERS, ENTRIES);
const bigFirst = await firstScreen(tab);
const bigKeys = await keystrokes(tab);
await tab.locator('.ph').click();
const bigOpen = await cardOpening(tab);
const bigEntry = await inlineEntry(tab);
const bigReport = await reportScreen(tab);
const allAtOnce = await allCardsAtOnce(tab);
await browser.close();

const line = (what, s, base, target) =>
  console.log(
    `${what}: median ${ms(s.median)}, p95 ${ms(s.p95)}, max ${ms(s.max)}; ` +
      `${(s.median / base.median).toFixed(1)}× the demo shop (${ms(base.median)}); ` +
      `target ≤ ${target} ms: ${s.median <= target ? 'met' : 'MISSED'}`,
  );
console.log(
  `customers view, ${CUSTOMERS.toLocaleString('en')} customers × ${ENTRIES} entries, Chromium, 420 × 820`,
);
line('renderAll to first painted screen', bigFirst, demoFirst, TARGET_FIRST_MS);
line('search keystroke to painted list', bigKeys, demoKeys, TARGET_KEY_MS);
console.log(
  `  of which the page's own work (input handler, style and layout): median ${ms(bigKeys.work.median)}, ` +
    `max ${ms(bigKeys.work.max)} (demo shop ${ms(demoKeys.work.median)}); the rest is the wait for the next frame`,
);
console.log(`for comparison, every card drawn at once: ${ms(allAtOnce)}`);
line('report view, renderAll to painted report', bigReport, demoReport, TARGET_REPORT_MS);

const detailLine = (what, s) =>
  console.log(
    `${what}: median ${ms(s.median)}, p95 ${ms(s.p95)}, max ${ms(s.max)}; ` +
      `floor (empty detail view) ${ms(detail.floor.median)}; ` +
      `target ≤ ${TARGET_DETAIL_MS} ms: ${s.median <= TARGET_DETAIL_MS ? 'met' : 'MISSED'}`,
  );
console.log(
  `detail view, one customer × ${DETAIL_ENTRIES.toLocaleString('en')} entries, Chromium, 420 × 820`,
);
detailLine('renderAll to first painted screen', detail.first);
detailLine('void confirmed to painted redraw', detail.redraw);

const frameLine = (s, base) =>
  console.log(
    `frames while a card opens: median ${ms(s.median)}, p95 ${ms(s.p95)}, worst ${ms(s.max)}; ` +
      `demo shop median ${ms(base.median)}, worst ${ms(base.max)}; ` +
      `target median ≤ ${TARGET_FRAME_MEDIAN_MS} ms and no frame over ${TARGET_FRAME_MS} ms: ` +
      `${s.median <= TARGET_FRAME_MEDIAN_MS && s.max <= TARGET_FRAME_MS ? 'met' : 'MISSED'}`,
  );
frameLine(bigOpen, demoOpen);
console.log(
  `  the click's own work (panel drawn and measured, scroll target set): median ${ms(bigOpen.first.median)}, ` +
    `max ${ms(bigOpen.first.max)} (demo shop ${ms(demoOpen.first.median)})`,
);
console.log(
  `inline entry, submit to painted card and summary: median ${ms(bigEntry.median)}, max ${ms(bigEntry.max)} ` +
    `(demo shop ${ms(demoEntry.median)}); of which the page's own work: median ${ms(bigEntry.work.median)}, ` +
    `max ${ms(bigEntry.work.max)} (demo shop ${ms(demoEntry.work.median)}); ` +
    `target ≤ ${TARGET_ENTRY_MS} ms of page work: ${bigEntry.work.median <= TARGET_ENTRY_MS ? 'met' : 'MISSED'}`,
);
