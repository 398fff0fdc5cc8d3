// The served page on a phone, at 360 × 740 and 390 × 844 with touch: every target at least 44 px
// high and wide, empty and filled, no sideways scroll, no word broken inside, the sync indicator and
// the toasts clear of the page with large text, the inline form with its submit button above the
// on-screen keyboard, pinch zoom left to the browser, the decimal keypad on amount fields.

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

/** Every visible control smaller than 44 × 44 px, and whether the page scrolls sideways. */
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
      if (box.height < 44 || box.width < 44)
        small.push(
          `${el.tagName.toLowerCase()}.${el.className} ${Math.round(box.width)}×${Math.round(box.height)}px`,
        );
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
      await page.fill('#q', 'Əli');
      await expect(page.locator('#q-clear')).toBeVisible();
      seen['search with text'] = await smallTargets(page);
      await page.click('#q-clear');
      await expect(page.locator('#q-clear')).toBeHidden();
      await page.locator('#q').blur();
      await expect(page.locator('#tot-amt')).toBeVisible();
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
      // The trash with a customer in it, its "Bərpa Et" button showing.
      await page.click('.dv-acts [data-action="remove"]');
      await page.click('[data-action="m-ok"]');
      for (const tab of ['report', 'trash', 'settings']) {
        await page.locator(`.b-item[data-tab="${tab}"]`).click();
        await expect(page.locator(`.b-item[data-tab="${tab}"]`)).toHaveClass(/on/);
        if (tab === 'trash') await expect(page.locator('.tr-btn')).toHaveText(['Bərpa Et']);
        seen[tab] = await smallTargets(page);
      }
      const clean = Object.fromEntries(
        Object.keys(seen).map((view) => [view, { small: [], sideways: false }]),
      );
      expect(seen).toEqual(clean);
    });

    test('the inline form, its submit button too, stays above the on-screen keyboard; the bottom bar never sits under it', async ({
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
      const submit = last.locator('.if-go');
      const inBand = async (): Promise<boolean> => {
        for (const el of [amount, submit]) {
          const box = await el.boundingBox();
          if (box === null || box.y < 0 || box.y + box.height > band) return false;
        }
        return true;
      };
      // The control: where it stands, the keyboard would cover the form, and the check sees it.
      expect(await inBand()).toBe(false);
      await amount.tap();
      await expect.poll(inBand).toBe(true);
      const bar = await page.locator('#bnav').evaluate((el) => {
        const box = el.getBoundingClientRect();
        return { bottom: box.bottom, hidden: getComputedStyle(el).opacity === '0' || box.top >= innerHeight };
      });
      expect(bar.hidden || bar.bottom <= band).toBe(true);
    });

    test('with large text no word of the settings breaks inside', async ({ page }) => {
      await bigText(page);
      await openDemo(page);
      await page.locator('.b-item[data-tab="settings"]').click();
      await expect(page.locator('#st-export')).toHaveText('İxrac və idxal, CSV və ya Excel');
      expect(await brokenWords(page)).toEqual([]);
      // The control: text squeezed beside its buttons and allowed to break anywhere is broken, and
      // the check sees it.
      await page.evaluate(() => {
        for (const el of document.querySelectorAll<HTMLElement>('.st-row')) el.style.flexWrap = 'nowrap';
        for (const el of document.querySelectorAll<HTMLElement>('.st-l')) el.style.flex = '1 1 0';
        for (const el of document.querySelectorAll<HTMLElement>('.st-val')) el.style.wordBreak = 'break-all';
      });
      expect(await brokenWords(page)).not.toEqual([]);
    });

    test('with large text the sync indicator covers no control, wherever the page is scrolled, and a toast stays clear of it', async ({
      page,
    }) => {
      await bigText(page);
      await openDemo(page);
      expect(await underIndicator(page)).toEqual([]);
      await page.evaluate(() => {
        window.scrollTo(0, 0);
        const toast = document.getElementById('toast') as HTMLElement;
        toast.textContent = 'Məbləğ oxunmadı: rəqəmlə yazın, məsələn 12,50';
        toast.classList.add('on');
        for (const a of toast.getAnimations()) a.finish();
      });
      expect(await overlaps(page, '#toast')).toBe(false);
      // The control: an indicator held fixed at the top covers what is scrolled under it.
      await page.evaluate(() => document.getElementById('sync-pill')?.style.setProperty('position', 'fixed'));
      expect(await underIndicator(page)).not.toEqual([]);
    });
  });
}

async function bigText(page: Page): Promise<void> {
  await page.addInitScript(() => localStorage.setItem('tvl_text_size', 'big'));
}

/** The words of the settings drawn over more than one line. */
function brokenWords(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const broken: string[] = [];
    const walker = document.createTreeWalker(
      document.querySelector('.st-body') as Node,
      NodeFilter.SHOW_TEXT,
    );
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent ?? '';
      for (const m of text.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, m.index ?? 0);
        range.setEnd(node, (m.index ?? 0) + m[0].length);
        const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        if (tops.size > 1) broken.push(m[0]);
      }
    }
    return broken;
  });
}

/** Whether the sync indicator's box meets the box of `css`. */
function overlaps(page: Page, css: string): Promise<boolean> {
  return page.evaluate((sel) => {
    const a = (document.getElementById('sync-pill') as HTMLElement).getBoundingClientRect();
    const b = (document.querySelector(sel) as HTMLElement).getBoundingClientRect();
    return a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom;
  }, css);
}

/** "Yeni" and the "Limit Aşan" card, each scrolled to the top strip: those the indicator covers. */
async function underIndicator(page: Page): Promise<string[]> {
  const covered: string[] = [];
  for (const css of ['[data-action="new"]', '.fc-over']) {
    for (const fromTop of [0, 15, 30, 45]) {
      const reached = await page.evaluate(
        ([sel, y]) => {
          const el = document.querySelector(sel as string) as HTMLElement;
          const want = el.getBoundingClientRect().top + window.scrollY - (y as number);
          window.scrollTo(0, want);
          return Math.abs(window.scrollY - want) < 1;
        },
        [css, fromTop],
      );
      if (reached && (await overlaps(page, css))) covered.push(`${css} ${fromTop}px from the top`);
    }
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  return covered;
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
