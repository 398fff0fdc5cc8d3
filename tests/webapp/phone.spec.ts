// The served page on a phone, at 360 × 740 and 390 × 844 with touch: every target at least 44 px
// high, no sideways scroll, the inline form above the on-screen keyboard, pinch zoom left to the
// browser, the decimal keypad on amount fields.

import type { ChildProcess } from 'node:child_process';
import { expect, type Page, test } from '@playwright/test';
import { startServer, stopServer, web } from './support';

const SIZES = [
  { width: 360, height: 740 },
  { width: 390, height: 844 },
];
const KEYBOARD = 300;

let server: ChildProcess | undefined;
test.beforeAll(async () => {
  server = await startServer(web.page);
});
test.afterAll(async () => {
  await stopServer(server);
});

/** Every visible control smaller than 44 px high, and whether the page scrolls sideways. */
function smallTargets(page: Page): Promise<{ small: string[]; sideways: boolean }> {
  return page.evaluate(() => {
    const small: string[] = [];
    const controls = document.querySelectorAll('button, a[href], input, select, textarea, [data-action]');
    for (const el of controls) {
      const box = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      if (box.width === 0 || box.height === 0 || style.visibility === 'hidden') continue;
      if (el.closest('[hidden], .bnav') && getComputedStyle(el.closest('.bnav') ?? el).opacity === '0')
        continue;
      if (box.height < 44)
        small.push(`${el.tagName.toLowerCase()}.${el.className} ${Math.round(box.height)}px`);
    }
    const root = document.scrollingElement ?? document.documentElement;
    return { small, sideways: root.scrollWidth > root.clientWidth };
  });
}

/** A visual viewport the test shrinks as an on-screen keyboard would, the layout staying whole. */
async function fakeKeyboard(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const real = window.visualViewport;
    const fake = new EventTarget();
    let covered = 0;
    Object.defineProperties(fake, {
      width: { get: () => real?.width ?? innerWidth },
      height: { get: () => innerHeight - covered },
      offsetTop: { get: () => 0 },
      offsetLeft: { get: () => 0 },
      pageTop: { get: () => scrollY },
      pageLeft: { get: () => scrollX },
      scale: { get: () => 1 },
    });
    Object.defineProperty(window, 'visualViewport', { get: () => fake });
    (window as unknown as { keyboard: (px: number) => void }).keyboard = (px: number) => {
      covered = px;
      fake.dispatchEvent(new Event('resize'));
    };
  });
}

async function openDemo(page: Page): Promise<void> {
  await page.goto(`${web.url}/`);
  await page.click('#demo-btn');
  await expect(page.locator('#clist .cc')).toHaveCount(5);
}

for (const size of SIZES) {
  test.describe(`${size.width} × ${size.height}`, () => {
    test.use({ viewport: size });

    test('every target is at least 44 px high and nothing scrolls sideways, in every view', async ({
      page,
    }) => {
      await page.goto(`${web.url}/`);
      const seen: Record<string, { small: string[]; sideways: boolean }> = {};
      seen['sign-in'] = await smallTargets(page);
      await page.click('#mode-link');
      seen['sign-up'] = await smallTargets(page);
      await page.click('#mode-link');
      await page.click('#demo-btn');
      await expect(page.locator('#clist .cc')).toHaveCount(5);
      seen.customers = await smallTargets(page);
      const last = page.locator('#clist .cc').last();
      await last.locator('.cc-row').click();
      await expect(last).toHaveClass(/open/);
      await last.locator('.qa-b[data-kind="borc"]').click();
      await expect(last.locator('.if-amt')).toBeVisible();
      seen['card with its form'] = await smallTargets(page);
      await last.locator('.cc-link').click();
      await expect(page.locator('.dv-borc')).toBeVisible();
      seen.detail = await smallTargets(page);
      await page.click('.dv-borc');
      await expect(page.locator('#m-amt')).toBeVisible();
      seen['amount dialog'] = await smallTargets(page);
      await page.click('.m-close');
      for (const tab of ['report', 'trash', 'settings']) {
        await page.locator(`.b-item[data-tab="${tab}"]`).click();
        await expect(page.locator(`.b-item[data-tab="${tab}"]`)).toHaveClass(/on/);
        seen[tab] = await smallTargets(page);
      }
      const clean = Object.fromEntries(
        Object.keys(seen).map((view) => [view, { small: [], sideways: false }]),
      );
      expect(seen).toEqual(clean);
    });

    test('the inline form stays above the on-screen keyboard; the bottom bar never sits under it', async ({
      page,
    }) => {
      await fakeKeyboard(page);
      await openDemo(page);
      const last = page.locator('#clist .cc').last();
      await last.locator('.cc-row').click();
      await expect(last).toHaveClass(/open/);
      await last.locator('.qa-b[data-kind="borc"]').click();
      const amount = last.locator('.if-amt');
      await expect(amount).toBeVisible();
      await page.evaluate(
        (px) => (window as unknown as { keyboard: (px: number) => void }).keyboard(px),
        KEYBOARD,
      );
      const band = size.height - KEYBOARD;
      // The control: where it stands, the keyboard would cover the field, and the check sees it.
      const before = await amount.boundingBox();
      expect((before?.y ?? 0) + (before?.height ?? 0)).toBeGreaterThan(band);
      await amount.tap();
      await expect
        .poll(async () => {
          const box = await amount.boundingBox();
          return box !== null && box.y >= 0 && box.y + box.height <= band;
        })
        .toBe(true);
      const bar = await page.locator('#bnav').evaluate((el) => {
        const box = el.getBoundingClientRect();
        return { bottom: box.bottom, hidden: getComputedStyle(el).opacity === '0' || box.top >= innerHeight };
      });
      expect(bar.hidden || bar.bottom <= band).toBe(true);
    });
  });
}

test('a browser keeps pinch zoom; the desktop window does not', async ({ page }) => {
  const pinch = (p: Page) =>
    p.evaluate(() => {
      const point = (id: number, x: number) =>
        new Touch({ identifier: id, target: document.body, clientX: x, clientY: 300 });
      const touches = [point(1, 100), point(2, 200)];
      const move = new TouchEvent('touchmove', { touches, cancelable: true, bubbles: true });
      document.body.dispatchEvent(move);
      return move.defaultPrevented;
    });
  await openDemo(page);
  const viewport = await page.locator('meta[name="viewport"]').getAttribute('content');
  expect(viewport).not.toMatch(/user-scalable=no|maximum-scale/);
  expect(await pinch(page)).toBe(false);
  // The control: with the desktop host's channel present the same gesture is stopped.
  await page.addInitScript(() => {
    (window as unknown as Record<string, unknown>).__TARVELA_INTERNALS__ = {
      invoke: () => Promise.resolve(null),
    };
  });
  await openDemo(page);
  expect(await pinch(page)).toBe(true);
});

test('the inline amount field brings up the decimal keypad', async ({ page }) => {
  await openDemo(page);
  const first = page.locator('#clist .cc').first();
  await first.locator('.cc-row').click();
  await first.locator('.qa-b[data-kind="odenis"]').click();
  await expect(first.locator('.if-amt')).toHaveAttribute('inputmode', 'decimal');
});

test('in a browser the settings have the debt-list file row; the desktop window, whose host writes the file, has none', async ({
  page,
}) => {
  await openDemo(page);
  await page.locator('.b-item[data-tab="settings"]').click();
  await expect(page.locator('#dl-row .st-lbl')).toHaveText('Borc siyahısı faylı');
  await expect(page.locator('#dl-row .st-btn')).toHaveText('Qovluq seçin');
  // The control: in the desktop window the row is not there.
  await page.addInitScript(() => {
    (window as unknown as Record<string, unknown>).__TARVELA_INTERNALS__ = {
      invoke: () => Promise.resolve(null),
    };
  });
  await openDemo(page);
  await page.locator('.b-item[data-tab="settings"]').click();
  await expect(page.locator('.st-body')).toBeVisible();
  await expect(page.locator('#st-debt-list')).toHaveCount(0);
});
