// The accessibility checker (axe-core) over every view and dialog of the sample shop and over the
// sign-in screen, at phone width and at desktop width: no serious or critical finding.

import AxeBuilder from '@axe-core/playwright';
import { expect, type Page, test } from '@playwright/test';
import { HARNESS, PLAIN } from './support';

const WIDTHS = [420, 1280];

/** Waits until nothing moves: a checker reading a box halfway through its fade-in sees wrong colours. */
export async function atRest(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
  );
}

/** Each serious or critical finding as "rule: element", for a readable failure. */
async function findings(page: Page, state: string): Promise<string[]> {
  await atRest(page);
  const result = await new AxeBuilder({ page }).analyze();
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) => v.nodes.map((n) => `${state}: ${v.id} (${v.impact}) ${n.target.join(' ')}`));
}

const card = (page: Page, name: string) => page.locator('#clist .cc', { hasText: name });
const closeDialog = (page: Page) => page.click('#overlay [data-action="m-close"]');
const tab = (page: Page, name: string) =>
  page.locator(`[data-action="tab"][data-tab="${name}"]:visible`).click();

/** Every view and dialog of the sample shop; `check` runs at each. */
async function walk(page: Page, check: (state: string) => Promise<void>): Promise<void> {
  await tab(page, 'customers');
  await check('customers');
  await page.click('#q');
  await page.keyboard.type('əli');
  await check('search');
  await page.click('#q-clear');
  await page.locator('#q').blur();
  await expect(page.locator('#tot-amt')).toBeVisible();
  const ali = card(page, 'Əli Hüseynov');
  await ali.locator('.cc-row').click();
  await ali.locator('[data-action="qa"][data-kind="odenis"]').click();
  await expect(ali.locator('.if-amt')).toBeVisible();
  await check('card with its payment form');
  await ali.locator('[data-action="qa"][data-kind="edit"]').click();
  await check('customer dialog (edit)');
  await closeDialog(page);
  await ali.locator('[data-action="qa"][data-kind="del"]').click();
  await check('question: remove the customer');
  await closeDialog(page);
  await ali.locator('.recent [data-action="void"]').first().click();
  await check('question: void an entry');
  await closeDialog(page);
  await page.click('[data-action="new"]');
  await check('customer dialog (new)');
  await closeDialog(page);
  await ali.locator('[data-action="profile"]').click();
  await expect(page.locator('#dv-debt')).toBeVisible();
  await check('detail');
  for (const kind of ['borc', 'odenis']) {
    await page.click(`.dv-acts [data-action="${kind}"]`);
    await check(`amount dialog (${kind})`);
    await closeDialog(page);
  }
  await page.click('.dv-acts [data-action="borc"]');
  await page.fill('#m-amt', '5000');
  await page.click('[data-action="m-save"]');
  await expect(page.locator('.m-title')).toHaveText('Limit Aşımı');
  await check('question: past the limit');
  await closeDialog(page);
  await page.click('[data-action="statement"]');
  await check('statement dialog');
  await closeDialog(page);
  await tab(page, 'report');
  await check('report');
  await tab(page, 'trash');
  await check('trash');
  await tab(page, 'settings');
  await check('settings');
  await page.click('[data-action="shop"]');
  await check('shop-name dialog');
  await closeDialog(page);
}

for (const width of WIDTHS) {
  test(`no serious or critical finding in any view or dialog at ${width} px`, async ({ page }) => {
    test.setTimeout(240_000);
    await page.setViewportSize({ width, height: 820 });
    const found: string[] = [];
    await page.goto(PLAIN);
    found.push(...(await findings(page, 'sign-in')));
    await page.click('#mode-link');
    found.push(...(await findings(page, 'sign-up')));
    await page.goto(HARNESS);
    await page.click('#demo-btn');
    await walk(page, async (state) => {
      found.push(...(await findings(page, state)));
    });
    console.log(`axe at ${width} px: ${found.length} serious or critical`);
    expect(found).toEqual([]);
  });
}
