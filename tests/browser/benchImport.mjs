// The import of a large book in Chromium against a real server: the book's own export of 1,000
// customers × 10 entries, from the confirmation until the last change is on the server (the
// queue empty), beside the same 11,000 changes recorded through the ordinary operations
// (addCustomer, addTransaction) in the same run, on a fresh account each. And the reader library's
// size in the page.
//   node tests/browser/benchImport.mjs PAGE-URL SERVER-URL SERVER-KEY
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { gzipSync } from 'node:zlib';
import { createClient } from '@supabase/supabase-js';
import { chromium } from 'playwright-core';
import { build } from 'rolldown';

const CUSTOMERS = Number(process.env.TARVELA_IMPORT_CUSTOMERS ?? 1_000);
const ENTRIES = 10;
/** As the import does: customers at a time, and the queue's room before the next ones. */
const SLICE = 50;
const QUEUE_ROOM = 400;

const [pageUrl, serverUrl, serverKey] = process.argv.slice(2);
if (!pageUrl || !serverUrl || !serverKey) {
  console.error('usage: node tests/browser/benchImport.mjs PAGE-URL SERVER-URL SERVER-KEY');
  process.exit(2);
}

async function account() {
  const client = createClient(serverUrl, serverKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
  const email = `bench-import-${randomUUID().slice(0, 10)}@tarvela.test`;
  const password = `pw-${randomUUID()}`;
  const { error } = await client.auth.signUp({ email, password });
  if (error) throw new Error(error.message);
  return { email, password };
}

/** The generated book, the same for both: names, phones, limits, and ten entries each. */
function book() {
  const customers = [];
  for (let i = 0; i < CUSTOMERS; i++) {
    const entries = [];
    for (let j = 0; j < ENTRIES; j++)
      entries.push({
        type: j % 3 === 2 ? 'odenis' : 'borc',
        amount: 5 + ((i * 7 + j * 13) % 90) + 0.5,
        day: `2026-${String(1 + (j % 6)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`,
        note: j === 0 ? 'Ərzaq' : '',
      });
    customers.push({
      name: `Müştəri ${i + 1} Əliyev`,
      phone: `050${String(1_000_000 + i).slice(-7)}`,
      limit: 100 + (i % 5) * 50,
      entries,
    });
  }
  return customers;
}

/** The book as the program's own two CSV files write it. */
function exportFiles(customers) {
  const amount = (n) => n.toFixed(2).replace('.', ',');
  const c = ['ID;Client ID;Ad Soyad;Telefon;Limit;Borc;Vəziyyət;Silinmə tarixi;Əməliyyat sayı'];
  const e = ['ID;Client ID;Müştəri ID;Müştəri;Tarix;Növ;Məbləğ;Qeyd;Silinib'];
  customers.forEach((x, i) => {
    c.push([i + 1, `bc-${i}`, x.name, x.phone, amount(x.limit), '0,00', 'aktiv', '', ENTRIES].join(';'));
    x.entries.forEach((t, j) => {
      const kind = t.type === 'borc' ? 'Borc' : 'Ödəniş';
      e.push(
        [`${i}-${j}`, `bt-${i}-${j}`, i + 1, x.name, t.day, kind, amount(t.amount), t.note, 'xeyr'].join(';'),
      );
    });
  });
  const file = (rows) => Buffer.from(`\uFEFF${rows.join('\r\n')}\r\n`);
  return [
    { name: 'tarvela-musteriler.csv', mimeType: 'text/csv', buffer: file(c) },
    { name: 'tarvela-emeliyyatlar.csv', mimeType: 'text/csv', buffer: file(e) },
  ];
}

async function signedIn(browser, who) {
  const tab = await (await browser.newContext({ viewport: { width: 420, height: 820 } })).newPage();
  // How far a long run has come, should it be cut short.
  tab.on('console', (m) => {
    if (m.text().startsWith('progress ')) console.log(`  ${m.text()}`);
  });
  await tab.goto(pageUrl);
  await tab.fill('#auth-email', who.email);
  await tab.fill('#auth-pass', who.password);
  await tab.click('#email-btn');
  await tab.waitForSelector('#app:not([hidden])', { state: 'visible', timeout: 60_000 });
  return tab;
}

async function timeImport(browser, customers) {
  const tab = await signedIn(browser, await account());
  await tab.click('#bnav [data-tab="settings"]');
  await tab.click('.st-btn[data-action="import"]');
  await tab.setInputFiles('#im-file', exportFiles(customers));
  await tab.waitForSelector('#im-sum', { timeout: 120_000 });
  const sum = await tab.textContent('#im-sum');
  const result = await tab.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('#im-go').click();
    while (!document.querySelector('#toast')?.textContent?.startsWith('İdxal olundu'))
      await new Promise((r) => setTimeout(r, 20));
    const queued = performance.now() - t0;
    // Each operation leaves the queue once the server has it.
    while (JSON.parse(localStorage.getItem('tvl_pending_ops') || '[]').length > 0)
      await new Promise((r) => setTimeout(r, 20));
    return { queued, sent: performance.now() - t0, count: window.tarvela.S.customers.length };
  });
  await tab.context().close();
  return { ...result, sum };
}

async function timeOperations(browser, customers) {
  const tab = await signedIn(browser, await account());
  const result = await tab.evaluate(
    async ({ customers, slice, room }) => {
      const { S, addCustomer, addTransaction } = window.tarvela;
      const waiting = () => JSON.parse(localStorage.getItem('tvl_pending_ops') || '[]').length;
      const t0 = performance.now();
      for (let i = 0; i < customers.length; i += slice) {
        while (waiting() > room) await new Promise((r) => setTimeout(r, 200));
        for (const c of customers.slice(i, i + slice)) {
          addCustomer(c.name, c.phone, c.limit);
          const id = S.customers.at(-1).id;
          for (const t of c.entries) addTransaction(id, t.type, t.amount, t.note);
        }
        await new Promise((r) => setTimeout(r, 0));
        if ((i + slice) % 100 === 0)
          console.log(`progress ${i + slice} customers queued at ${performance.now() - t0} ms`);
      }
      const queued = performance.now() - t0;
      // Each operation leaves the queue once the server has it.
      while (JSON.parse(localStorage.getItem('tvl_pending_ops') || '[]').length > 0)
        await new Promise((r) => setTimeout(r, 20));
      return { queued, sent: performance.now() - t0, count: S.customers.length };
    },
    { customers, slice: SLICE, room: QUEUE_ROOM },
  );
  await tab.context().close();
  return result;
}

async function librarySize() {
  const require = createRequire(import.meta.url);
  const result = await build({
    input: require.resolve('read-excel-file/universal'),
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
const s = (ms) => `${(ms / 1000).toFixed(1)} s`;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
console.log(
  `import, ${CUSTOMERS.toLocaleString('en')} customers × ${ENTRIES} entries (the own export's CSV files), Chromium`,
);
const customers = book();
const imported = await timeImport(browser, customers);
console.log(`preview: ${imported.sum}`);
console.log(
  `import, confirm → every change on the server: ${s(imported.sent)} (all in the ledger and queued: ${s(imported.queued)}); ` +
    `${imported.count} customers in the ledger`,
);
const typed = await timeOperations(browser, customers);
await browser.close();
const size = await librarySize();
console.log(
  `baseline, the same changes through addCustomer/addTransaction in slices of ${SLICE}: ${s(typed.sent)} ` +
    `(queued: ${s(typed.queued)}); the import takes ${(imported.sent / typed.sent).toFixed(2)}×`,
);
console.log(
  `read-excel-file in the page, as text run on first use: ${kb(size.raw)} (${kb(size.gzip)} gzipped)`,
);
if (imported.count !== CUSTOMERS || typed.count !== CUSTOMERS) process.exit(1);
