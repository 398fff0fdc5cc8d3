// Desktop tests of the reminder and the statement in the real window, on the demo shop: the
// statement's CSV lands in the user's Documents folder, and the reminder reaches the user's
// default browser (a stand-in registered for https in the test's home) while other addresses do not.

import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { expect, expectEqual, test } from './harness.mjs';
import { findWindow, screenshot, userEnvironment, waitFor } from './processes.mjs';
import { invokeFromPage, openSession } from './webdriver.mjs';

const BOM = '\uFEFF';
const run = promisify(execFile);

/** Top-level windows other than the program's own, by title. */
async function otherWindows() {
  const { stdout } = await run('xwininfo', ['-root', '-children']);
  return stdout
    .split('\n')
    .map((l) => /^\s*(0x[0-9a-f]+) "([^"]+)": \(/.exec(l))
    .filter((m) => m && m[2] !== 'Tarvela')
    .map((m) => ({ id: m[1], title: m[2] }));
}

/** The demo shop in the window, with Əli Hüseynov's detail view open. */
async function openDemoCustomer(session) {
  await session.navigate('tarvela://localhost/');
  await session.click('#demo-btn');
  // The card's own clicks, as the page receives them; the cards themselves are the browser tests' part.
  await waitFor('the demo list', () =>
    session.execute(`return !!document.querySelector('#clist .cc[data-id="d1"]');`),
  );
  await session.execute(`document.querySelector('#clist .cc[data-id="d1"] .cc-row').click();`);
  await waitFor('the open card', () =>
    session.execute(`return !!document.querySelector('#clist .cc[data-id="d1"] [data-action="profile"]');`),
  );
  await session.execute(
    `document.querySelector('#clist .cc[data-id="d1"] [data-action="profile"]').click();`,
  );
  await waitFor('the detail view', () =>
    session.execute(`return document.querySelector('.dv-name')?.textContent === 'Əli Hüseynov';`),
  );
}

const today = (session) =>
  session.execute(`const d = new Date();
    return [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, '0')).join('-');`);

/** Waits until nothing on the page moves. */
const atRest = (session) =>
  waitFor('the page at rest', () =>
    session.execute(
      `return document.getAnimations().every(
         (a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);`,
    ),
  );

const toastText = (session) => session.execute(`return document.getElementById('toast')?.textContent;`);

export function extrasTests(program, shots) {
  test('the statement saved from the detail view is a CSV file in Documents/Tarvela', async ({
    home,
    defer,
  }) => {
    const session = await openSession(program.tarvela, userEnvironment(home), defer);
    defer(() => session.end());
    await openDemoCustomer(session);
    await session.click('[data-action="statement"]');
    // The dialog rises into place: a click aimed while it moves can land on the backdrop behind.
    await atRest(session);
    await session.click('[data-action="xs-csv"]');
    const day = await today(session);
    const file = join(home, 'Sənədlər', 'Tarvela', `cixaris-Əli-Hüseynov-d1-${day}.csv`);
    await waitFor('the statement file', () => existsSync(file));
    await waitFor(
      'the toast',
      async () => (await toastText(session)) === 'Çıxarış saxlanıldı: Sənədlər/Tarvela',
    );
    const text = readFileSync(file, 'utf8');
    expect(text.startsWith(BOM), 'the file starts with a byte-order mark');
    expectEqual(
      text.slice(1).split('\r\n'),
      [
        'Mağaza;Demo Mağaza',
        'Müştəri;Əli Hüseynov',
        'Telefon;0501234567',
        `Tarix;${day}`,
        '',
        'Tarix;Növ;Məbləğ;Qalıq;Qeyd;Silinib',
        '2026-06-20;Borc;120,00;120,00;Ərzaq;xeyr',
        '2026-06-28;Borc;50,00;170,00;;xeyr',
        '2026-07-08;Ödəniş;50,00;120,00;Nağd;xeyr',
        '2026-07-10;Borc;25,00;145,00;Su;xeyr',
        '',
        'Yekun qalıq;;;145,00',
        '',
      ],
      'the statement file',
    );
    await screenshot(join(shots, 'extras-detail.png'));
  });

  test('the statement saved as Excel is an .xlsx workbook in Documents/Tarvela', async ({ home, defer }) => {
    const session = await openSession(program.tarvela, userEnvironment(home), defer);
    defer(() => session.end());
    await openDemoCustomer(session);
    await session.click('[data-action="statement"]');
    await session.click('[data-action="xs-xlsx"]');
    const day = await today(session);
    const file = join(home, 'Sənədlər', 'Tarvela', `cixaris-Əli-Hüseynov-d1-${day}.xlsx`);
    await waitFor('the workbook', () => existsSync(file));
    await waitFor(
      'the toast',
      async () => (await toastText(session)) === 'Çıxarış saxlanıldı: Sənədlər/Tarvela',
    );
    // A zip archive, as every .xlsx file is; what is in it the browser tests read with LibreOffice.
    expectEqual(
      readFileSync(file).subarray(0, 4).toString('latin1'),
      'PK\x03\x04',
      'the file starts as a zip archive',
    );
  });

  test('"Çap Et" opens the system print dialog over the window; closing it returns to the page', async ({
    home,
    defer,
  }) => {
    const session = await openSession(program.tarvela, userEnvironment(home), defer);
    defer(() => session.end());
    await openDemoCustomer(session);
    const before = (await otherWindows()).map((w) => w.id);
    await session.click('[data-action="statement"]');
    // The print dialog holds the page's call until it closes: pressed from a timer, so that the
    // driver's own call returns.
    await session.execute(
      `setTimeout(() => document.querySelector('[data-action="xs-print"]').click(), 0); return true;`,
    );
    const dialog = await waitFor(
      'the print dialog',
      async () => (await otherWindows()).find((w) => !before.includes(w.id) && /print|çap/i.test(w.title)),
      15_000,
    );
    await screenshot(join(shots, 'print-dialog.png'));
    // Escape from the keyboard, as a user closes the dialog (a real key press: GTK ignores sent ones).
    await run('xdotool', ['windowfocus', '--sync', dialog.id]);
    await run('xdotool', ['key', 'Escape']);
    await waitFor(
      'the print dialog to close',
      async () => !(await otherWindows()).some((w) => w.id === dialog.id),
    );
    // The page answers again, and the sheet the dialog printed held the statement.
    await waitFor('the page again', () =>
      session.execute(
        `return !!document.querySelector('.dv-name') &&
           !!document.getElementById('print-sheet')?.textContent.includes('Yekun qalıq');`,
      ),
    );
    expect(await findWindow('Tarvela'), 'the program still runs');
  });

  test('the reminder opens wa.me in the default browser; other addresses are refused', async ({
    home,
    defer,
  }) => {
    // A stand-in browser for https that writes down the address it was given.
    const opened = join(home, 'opened.txt');
    const browser = join(home, 'fake-browser.sh');
    writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(browser, 0o755);
    mkdirSync(join(home, '.local/share/applications'), { recursive: true });
    writeFileSync(
      join(home, '.local/share/applications/fake-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;\n`,
    );
    const env = userEnvironment(home);
    writeFileSync(
      join(home, '.config/mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n',
    );

    const session = await openSession(program.tarvela, env, defer);
    defer(() => session.end());
    await openDemoCustomer(session);
    await session.click('[data-action="remind"]');
    await waitFor('the toast', async () => (await toastText(session)) === 'WhatsApp açılır…');
    await waitFor('the browser', () => existsSync(opened));
    const url = new URL(readFileSync(opened, 'utf8').trim());
    expectEqual(`${url.origin}${url.pathname}`, 'https://wa.me/994501234567', 'the address opened');
    expectEqual(
      url.searchParams.get('text'),
      'Salam, Əli Hüseynov! Demo Mağaza: borcunuz 145,00 ₼ təşkil edir. Zəhmət olmasa, ödənişi unutmayın. Təşəkkür edirik!',
      'the message',
    );

    for (const address of ['https://evil.test/', 'https://wa.me@evil.test/1', 'file:///etc/passwd']) {
      const reply = await invokeFromPage(session, 'open_external', { url: address });
      expectEqual(reply, { ok: false, error: 'open_external opens only https://wa.me/ addresses' }, address);
    }
    // One more admitted address: once it has arrived, the browser has been given exactly the two.
    const last = 'https://wa.me/994557654321';
    expectEqual(
      await invokeFromPage(session, 'open_external', { url: last }),
      { ok: true, value: last },
      last,
    );
    await waitFor('the second address', () => readFileSync(opened, 'utf8').includes(last));
    expectEqual(readFileSync(opened, 'utf8').trim().split('\n').length, 2, 'addresses the browser was given');
  });
}
