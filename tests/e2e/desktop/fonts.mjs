// The packaged fonts in the real window, over many starts: no text is painted before every face
// has loaded, and the manat sign drawn on screen has the same shape at every start (a face left
// unloaded draws an empty box instead, which a control shows the comparison would catch).
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { expect, expectEqual, test } from './harness.mjs';
import { userEnvironment, waitFor } from './processes.mjs';
import { openSession } from './webdriver.mjs';

const run = promisify(execFile);
const STARTS = 12;

/** What the page says of its fonts and its first text paint, and where the total's "₼" is drawn. */
const READ_PAGE = `
  // Each face (family and range) counts as loaded when one of its copies is: a face the engine
  // failed to load stays listed beside the copy the page made of it.
  const groups = {};
  let failed = 0;
  for (const f of document.fonts) {
    if (!/Inter/.test(f.family)) continue;
    const key = f.family.replace(/"/g, '') + ' ' + f.unicodeRange.replace(/s+/g, '').slice(0, 12);
    groups[key] = groups[key] || f.status === 'loaded';
    if (f.status === 'error') failed++;
  }
  const faces = Object.entries(groups).map(([k, ok]) => k + (ok ? ' loaded' : ' not loaded'));
  const fonts = performance.getEntriesByName('tarvela-fonts')[0];
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  const text = document.getElementById('tot-amt').firstChild;
  const range = document.createRange();
  range.setStart(text, text.length - 1);
  range.setEnd(text, text.length);
  const r = range.getBoundingClientRect();
  return {
    faces,
    failed,
    hidden: !document.documentElement.classList.contains('fonts-ready'),
    fontsAt: fonts ? fonts.startTime : null,
    paintAt: paint ? paint.startTime : null,
    sign: { x: Math.floor(r.left), y: Math.floor(r.top), width: Math.ceil(r.width), height: Math.ceil(r.height) },
  };`;

/** Cuts the glyph out of the screen, in black and white, as a PNG. */
async function glyphShot(session, sign, path) {
  const win = await session.windowRect();
  const crop = `${sign.width}x${sign.height}+${win.x + sign.x}+${win.y + sign.y}`;
  await run('import', ['-window', 'root', '-crop', crop, '+repage', path]);
  await run('convert', [path, '-colorspace', 'Gray', '-threshold', '50%', path]);
  return path;
}

/** How many pixels of two glyph shots differ. */
async function differingPixels(a, b) {
  const result = await run('compare', ['-metric', 'AE', a, b, 'null:']).catch((error) => error);
  return Number(String(result.stderr).trim().split(/\s/)[0]);
}

async function openDemo(session) {
  await session.navigate('tarvela://localhost/');
  await session.click('#demo-btn');
  await waitFor('the total', () =>
    session.execute(`return !!document.getElementById('tot-amt') && document.fonts.status === 'loaded';`),
  );
  // One frame more, so that what is read has also been painted.
  await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]));');
}

export function fontsTests(program, shots) {
  test(`fonts: loaded before the first text paint and "₼" drawn alike over ${STARTS} starts`, async ({
    home,
    defer,
  }) => {
    let reference;
    let remade = 0;
    for (let i = 0; i < STARTS; i++) {
      const session = await openSession(program.tarvela, userEnvironment(home), defer);
      try {
        await openDemo(session);
        const page = await session.execute(READ_PAGE);
        expectEqual(page.hidden, false, `start ${i}: the page is shown`);
        expect(
          page.faces.length >= 3 && page.faces.every((f) => f.endsWith(' loaded')),
          `start ${i}: faces ${page.faces}`,
        );
        expect(page.fontsAt !== null, `start ${i}: the fonts' moment is marked`);
        if (page.failed > 0) remade++;
        if (page.paintAt !== null)
          expect(
            page.fontsAt <= page.paintAt,
            `start ${i}: fonts at ${page.fontsAt} ms, text painted at ${page.paintAt} ms`,
          );
        const shot = await glyphShot(session, page.sign, join(shots, `manat-${i}.png`));
        if (i === 0) {
          reference = shot;
          // The control: the same place drawn with a face that has no manat sign differs.
          await session.execute(`document.getElementById('tot-amt').style.fontFamily = 'monospace';`);
          await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]));');
          const broken = await session.execute(READ_PAGE);
          const box = await glyphShot(session, broken.sign, join(shots, 'manat-without-inter.png'));
          const apart = await differingPixels(reference, box);
          expect(apart > 20, `the control: a sign without Inter differs by ${apart} pixels`);
        } else {
          const apart = await differingPixels(reference, shot);
          expect(apart <= 4, `start ${i}: the sign differs from the first start's by ${apart} pixels`);
        }
      } finally {
        await session.end();
        await session.driver.stop?.();
      }
    }
    console.log(`fonts: ${remade} of ${STARTS} starts had a face the engine failed to load, made again`);
  });
}
