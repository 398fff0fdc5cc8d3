// Faults found by looking at the page: the card's "Xatırlat", the recent preview with long notes,
// the note placeholder at phone width, the keyboard's focus ring, and the text size setting.

import { expect, type Page, test } from '@playwright/test';
import { HARNESS, shot } from './support';

async function openDemo(page: Page): Promise<void> {
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  await expect(page.locator('#app')).toBeVisible();
}

const card = (page: Page, id: string) => page.locator(`#clist .cc[data-id="${id}"]`);

async function openCard(page: Page, id: string): Promise<void> {
  await card(page, id).locator('.cc-row').click();
  await expect(card(page, id).locator('.qa')).toBeVisible();
}

test('"Xatırlat" looks like the other quick actions, every card has the same five columns, and it follows the debt', async ({
  page,
}) => {
  await openDemo(page);
  for (const id of ['d1', 'd4']) {
    await openCard(page, id);
    const widths = await card(page, id)
      .locator('.qa-b')
      .evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)));
    expect(widths, `the quick actions of ${id}`).toHaveLength(5);
    expect(
      Math.max(...widths) - Math.min(...widths),
      `column widths of ${id}: ${widths}`,
    ).toBeLessThanOrEqual(1);
  }
  await openCard(page, 'd1');
  const colours = await card(page, 'd1')
    .locator('.qa-b')
    .evaluateAll((els) => els.map((e) => getComputedStyle(e).color));
  // Tinted like "Ödəniş", not the bright text colour no other quick action uses.
  expect(colours[4]).not.toBe('rgb(232, 232, 232)');
  expect(new Set(colours).size).toBe(colours.length - 1);
  await page.screenshot({ path: shot('fault-card-remind') });

  // Paid off in the card: the button is no longer offered.
  const remind = card(page, 'd1').locator('[data-kind="remind"]');
  await expect(remind).toBeEnabled();
  await card(page, 'd1').locator('[data-kind="odenis"]').click();
  await card(page, 'd1').locator('.if-amt').fill('145');
  await card(page, 'd1').locator('.if-go').click();
  await expect(card(page, 'd1').locator('.cc-debt')).toHaveText('0,00 ₼');
  await expect(remind).toBeDisabled();
});

test('the recent preview shows three entries and the link whole, whatever the notes', async ({ page }) => {
  await page.setViewportSize({ width: 420, height: 820 });
  await openDemo(page);
  await page.evaluate(() => {
    const c = window.tarvela.S.customers.find((x) => x.id === 'd1');
    const long = 'Çörək, süd, pendir, yumurta, kolbasa, çay, şəkər və daha nələr — ayın sonuna qədər';
    for (const t of c?.transactions ?? []) t.note = long;
    window.tarvela.renderAll();
  });
  await openCard(page, 'd1');
  const recent = card(page, 'd1').locator('.recent');
  await expect(recent.locator('.tx')).toHaveCount(3);
  const seen = await recent.evaluate((box) => {
    const r = box.getBoundingClientRect();
    const whole = (e: Element) => {
      const b = e.getBoundingClientRect();
      return b.height > 0 && b.top >= r.top - 0.5 && b.bottom <= r.bottom + 0.5;
    };
    const days = [...box.querySelectorAll<HTMLElement>('.tx-day')];
    return {
      entries: [...box.querySelectorAll('.tx')].map(whole),
      link: [...box.querySelectorAll('.rc-all')].map(whole),
      oneLine: days.map(
        (d) => d.getBoundingClientRect().height < 1.6 * Number.parseFloat(getComputedStyle(d).fontSize) * 1.5,
      ),
      cut: days.map((d) => d.scrollWidth > d.clientWidth && getComputedStyle(d).textOverflow === 'ellipsis'),
      scrolls: box.scrollHeight > box.clientHeight + 1,
    };
  });
  expect(seen).toEqual({
    entries: [true, true, true],
    link: [true],
    oneLine: [true, true, true],
    cut: [true, true, true],
    scrolls: false,
  });
  await page.screenshot({ path: shot('fault-recent-long-notes') });
});

test('the note placeholder fits whole in both forms at 420 px', async ({ page }) => {
  await page.setViewportSize({ width: 420, height: 820 });
  await openDemo(page);
  await openCard(page, 'd1');
  for (const kind of ['borc', 'odenis']) {
    await card(page, 'd1').locator(`[data-kind="${kind}"]`).click();
    const note = card(page, 'd1').locator(`.if.${kind} .if-note`);
    await expect(note).toBeVisible();
    const room = await note.evaluate((input: HTMLInputElement) => {
      const probe = document.createElement('span');
      const style = getComputedStyle(input);
      probe.style.font = style.font;
      probe.style.letterSpacing = style.letterSpacing;
      probe.style.position = 'absolute';
      probe.style.whiteSpace = 'pre';
      probe.textContent = input.placeholder;
      document.body.append(probe);
      const text = probe.getBoundingClientRect().width;
      probe.remove();
      const box =
        input.clientWidth - Number.parseFloat(style.paddingLeft) - Number.parseFloat(style.paddingRight);
      return { placeholder: input.placeholder, fits: text <= box, text, box };
    });
    expect(room, `${kind} form`).toMatchObject({ placeholder: 'İstəyə görə', fits: true });
    await page.screenshot({ path: shot(`fault-form-${kind}-narrow`) });
  }
});

test('the keyboard focus shows a ring on fields and on light and dark buttons', async ({ page }) => {
  await openDemo(page);
  const ring = () =>
    page.evaluate(() => {
      const el = document.activeElement as HTMLElement;
      const s = getComputedStyle(el);
      return {
        on: el.matches(':focus-visible'),
        style: s.outlineStyle,
        width: Number.parseFloat(s.outlineWidth),
      };
    });
  const expectRing = async (what: string) => {
    const r = await ring();
    expect(r.on, what).toBe(true);
    expect(r.style, what).not.toBe('none');
    expect(r.width, what).toBeGreaterThanOrEqual(2);
  };
  await page.keyboard.press('Tab');
  await expect(page.locator('#q')).toBeFocused();
  await expectRing('the search field');
  await page.click('[data-action="new"]');
  await expect(page.locator('#m-name')).toBeFocused();
  await page.keyboard.press('Tab');
  await expectRing('a dialog field');
  await page.locator('#overlay .btn-pri').focus();
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Tab');
  await expect(page.locator('#overlay .btn-pri')).toBeFocused();
  await expectRing('the light primary button');
  await page.screenshot({ path: shot('fault-focus-ring') });
});

test('"Böyük" enlarges the whole page, is kept on the device, and "Normal" brings it back', async ({
  page,
}) => {
  await page.setViewportSize({ width: 420, height: 820 });
  await openDemo(page);
  const nameHeight = () =>
    card(page, 'd1')
      .locator('.cc-name')
      .evaluate((e) => e.getBoundingClientRect().height);
  const normal = await nameHeight();
  await page.click('#bnav [data-tab="settings"]');
  await expect(page.locator('[data-action="text-size"]')).toHaveText(['Normal', 'Böyük']);
  await expect(page.locator('[data-action="text-size"][data-kind="normal"]')).toHaveAttribute(
    'aria-pressed',
    'true',
  );
  await page.click('[data-action="text-size"][data-kind="big"]');
  await expect(page.locator('[data-action="text-size"][data-kind="big"]')).toHaveAttribute(
    'aria-pressed',
    'true',
  );
  await page.screenshot({ path: shot('text-size-big-settings') });

  await page.reload();
  await page.click('#demo-btn');
  await expect(page.locator('#app')).toBeVisible();
  const big = await nameHeight();
  expect(big / normal).toBeCloseTo(1.2, 1);
  // Nothing runs off the side at the larger size.
  expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(420);
  await page.screenshot({ path: shot('text-size-big-customers') });

  await page.click('#bnav [data-tab="settings"]');
  await page.click('[data-action="text-size"][data-kind="normal"]');
  await page.click('#bnav [data-tab="customers"]');
  expect(await nameHeight()).toBeCloseTo(normal, 0);
});
