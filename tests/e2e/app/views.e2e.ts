// Every view of the sample shop in the real window, narrow and wide, saved for a look beside the
// same states in Chromium (tests/browser/views.spec.ts saves those).

import { afterEach, describe, expect, it } from 'vitest';
import type { Session } from '../desktop/webdriver.mjs';
import { card, closeHome, type Home, newHome, openApp, press, saveShot, tab, waitShown } from './support';

let home: Home;
afterEach(async ({ task }) => {
  await closeHome(home, task);
});

const SIZES = [
  { name: 'narrow', width: 420, height: 820 },
  { name: 'wide', width: 1280, height: 820 },
];

async function closeDialog(session: Session): Promise<void> {
  await press(session, '[data-action="m-close"]');
}

async function walk(session: Session, size: string): Promise<string[]> {
  const shots: string[] = [];
  const shot = async (name: string) => shots.push(await saveShot(session, `view-${name}-${size}`));
  await tab(session, 'customers');
  await waitShown(session, '#clist .cc');
  await shot('customers');
  const first = await card(session, 'Əli Hüseynov');
  await press(session, `${first} .cc-row`);
  await press(session, `${first} [data-action="qa"][data-kind="borc"]`);
  await waitShown(session, `${first} .if-amt`);
  await shot('card-form');
  await press(session, '[data-action="new"]');
  await shot('dialog-customer');
  await closeDialog(session);
  await press(session, `${first} [data-action="profile"]`);
  await waitShown(session, '#dv-debt');
  await shot('detail');
  await press(session, '.dv-acts [data-action="odenis"]');
  await shot('dialog-amount');
  await closeDialog(session);
  await press(session, '#dv-hist [data-action="void"]');
  await shot('dialog-confirm');
  await closeDialog(session);
  await tab(session, 'report');
  await waitShown(session, '.rp-cards');
  await shot('report');
  await tab(session, 'trash');
  await shot('trash');
  await tab(session, 'settings');
  await shot('settings');
  await press(session, '[data-action="shop"]');
  await shot('dialog-shop');
  await closeDialog(session);
  return shots;
}

describe('the sample shop in the window', () => {
  it('shows every view and dialog, narrow and wide', async () => {
    home = newHome();
    const app = await openApp(home);
    await press(app, '#demo-btn');
    await waitShown(app, '#app');
    const shots: string[] = [];
    for (const size of SIZES) {
      // At the screen's corner, so the whole window is on the screen the shots are cut from.
      await app.setWindowRect({ x: 0, y: 0, width: size.width, height: size.height });
      await waitShown(app, '#app');
      shots.push(...(await walk(app, size.name)));
    }
    expect(shots).toHaveLength(20);
  });
});
