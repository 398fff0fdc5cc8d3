// How the page looks where engines and fonts differ: scrollbars, the packaged font's reach and
// the confirmation dialog's buttons.

import { expect, test } from '@playwright/test';
import chromium from './chromium.json' with { type: 'json' };
import { HARNESS } from './support';

// Headless Chromium hides scrollbars unless told not to.
test.use({ launchOptions: { ...chromium, ignoreDefaultArgs: ['--hide-scrollbars'] } });

test.beforeEach(async ({ page }) => {
  await page.goto(HARNESS);
  await page.click('#demo-btn');
});

test('scrollbars are 2 px, on the page and in every scrolling box', async ({ page }) => {
  const widths = await page.evaluate(() => {
    const box = document.createElement('div');
    box.style.cssText = 'width:100px;height:50px;overflow:scroll';
    box.innerHTML = '<div style="height:500px"></div>';
    document.body.append(box);
    document.body.style.minHeight = '5000px';
    const root = document.documentElement;
    return { page: window.innerWidth - root.clientWidth, box: box.offsetWidth - box.clientWidth };
  });
  expect(widths).toEqual({ page: 2, box: 2 });
});

test('the arrow of "əməliyyata bax →" comes from the packaged font', async ({ page }) => {
  const faces = await page.evaluate(async () => {
    const family = getComputedStyle(document.body).fontFamily;
    return (await document.fonts.load(`10px ${family}`, '→')).map((f) => f.family);
  });
  expect(faces).toEqual(['Inter Arrows']);
});

test("the confirmation dialog's two buttons share their top edge and height", async ({ page }) => {
  await page.evaluate(() => window.tarvela.mConfirm('Sil?', 'Əminsiniz?', 'Sil', () => {}));
  // Layout offsets, read together: the box slides in, so screen positions move while it does.
  const [cancel, ok] = await page.evaluate(() =>
    ['m-cancel', 'm-ok'].map((action) => {
      const el = document.querySelector<HTMLElement>(`[data-action="${action}"]`);
      return el ? { top: el.offsetTop, height: el.offsetHeight } : null;
    }),
  );
  expect(cancel).not.toBeNull();
  expect(cancel).toEqual(ok);
  const padding = await page
    .locator('[data-action="m-cancel"]')
    .evaluate((el) => getComputedStyle(el).padding);
  expect(padding).toBe('12px');
});

test('the four filter labels each keep to one line at phone width', async ({ page }) => {
  await page.setViewportSize({ width: 420, height: 820 });
  const lines = await page.locator('.fc-lbl').evaluateAll((labels) =>
    labels.map((label) => {
      const range = document.createRange();
      range.selectNodeContents(label);
      const card = label.parentElement?.getBoundingClientRect();
      const text = range.getBoundingClientRect();
      const inside = !!card && text.left >= card.left && text.right <= card.right;
      return `${label.textContent}: ${range.getClientRects().length} line(s)${inside ? '' : ', outside its card'}`;
    }),
  );
  expect(lines).toEqual([
    'Yüksək: 1 line(s)',
    'Orta: 1 line(s)',
    'Etibarlı: 1 line(s)',
    'Limit Aşan: 1 line(s)',
  ]);
});

test("an open card's recent entries and the link to all of them show whole, without scrolling", async ({
  page,
}) => {
  const id = await page.evaluate(() => window.tarvela.S.customers.find((c) => c.transactions.length > 3)?.id);
  expect(id).toBeDefined();
  const card = page.locator(`#clist .cc[data-id="${id}"]`);
  await card.locator('.cc-row').click();
  await expect(card.locator('.rc-all')).toBeVisible();
  await expect
    .poll(() =>
      card.locator('.recent').evaluate((box) => {
        const link = box.querySelector('.rc-all')?.getBoundingClientRect();
        const frame = box.getBoundingClientRect();
        return {
          scrolls: box.scrollHeight > box.clientHeight,
          linkWhole: !!link && link.bottom <= frame.bottom && link.top >= frame.top,
        };
      }),
    )
    .toEqual({ scrolls: false, linkWhole: true });
});

test.describe('search mode with nothing typed', () => {
  test.beforeEach(async ({ page }) => {
    await page.clock.install({ time: new Date('2026-07-10T12:00:00+04:00') });
    await page.goto(HARNESS);
    await page.click('#demo-btn');
    await page.clock.pauseAt(new Date('2026-07-10T12:01:00+04:00'));
  });

  test('a tap on a card held longer than 120 ms opens it', async ({ page }) => {
    await page.click('#q');
    await expect.poll(() => page.evaluate(() => window.tarvela.UI.searching)).toBe(true);
    const row = page.locator('#clist .cc .cc-row').first();
    const box = await row.boundingBox();
    if (!box) throw new Error('no card on show');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.clock.runFor(300);
    await page.mouse.up();
    await page.clock.runFor(1000);
    await expect(page.locator('#clist .cc.open')).toHaveCount(1);
    expect(await page.evaluate(() => window.tarvela.UI.searching)).toBe(false);
  });
});
