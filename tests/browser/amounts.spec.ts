// Amounts typed as the page writes them, with a decimal comma, in the card form, the amount dialog
// and the limit field; what cannot be read is refused with a word and records nothing.

import { expect, type Page, test } from '@playwright/test';
import { HARNESS } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');
const UNREADABLE = 'Məbləğ oxunmadı: rəqəmlə yazın, məsələn 12,50';

async function openDemo(page: Page): Promise<void> {
  await page.clock.install({ time: DAY });
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  await expect(page.locator('#clist .cc')).toHaveCount(5);
  await page.clock.pauseAt(new Date(DAY.getTime() + 60_000));
}

/** Records a debt on Günel's card with this text in the amount field. */
async function debtOnCard(page: Page, typed: string): Promise<void> {
  const gunel = page.locator('#clist .cc', { has: page.locator('.cc-name', { hasText: /^Günel Əliyeva$/ }) });
  if ((await gunel.locator('.if').count()) === 0) {
    if (!(await gunel.getAttribute('class'))?.includes('open')) {
      await gunel.locator('.cc-row').click();
      await page.clock.runFor(500);
    }
    await gunel.locator('.qa-b[data-kind="borc"]').click();
    await page.clock.runFor(400);
  }
  await gunel.locator('.if-amt').fill(typed);
  await gunel.locator('.if-go').click();
}

test('the card form reads "1,5" and "2.25" as the amounts typed, and refuses what it cannot read', async ({
  page,
}) => {
  await openDemo(page);
  const debt = page.locator('#clist .cc', { has: page.locator('.cc-name', { hasText: /^Günel Əliyeva$/ }) });
  const before = await debt.locator('.cc-debt').innerText();
  expect(before).toBe('0,00 ₼');
  await debtOnCard(page, '1,2,3');
  await expect(page.locator('#toast')).toHaveText(UNREADABLE);
  await expect(debt.locator('.cc-debt')).toHaveText('0,00 ₼');
  await debtOnCard(page, '1,5');
  await expect(debt.locator('.cc-debt')).toHaveText('1,50 ₼');
  await page.clock.runFor(1500);
  await debtOnCard(page, '2.25');
  await expect(debt.locator('.cc-debt')).toHaveText('3,75 ₼');
});
