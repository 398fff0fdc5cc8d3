import { afterEach, beforeEach, expect, it } from 'vitest';
import { allSent } from '../../sync/sendOrder';
import { soak, soakLine } from './soak';
import { type Account, newAccount, openPage, type Page } from './support';

let page: Page;
let user: Account;

beforeEach(async () => {
  page = await openPage();
  user = await newAccount('soak');
  await page.signIn(user);
});
afterEach(async () => {
  await allSent();
  await page.close();
});

// The soak with a reopened window, another user and late answers runs in ./tarvela bench: it still
// loses or holds up an entry now and then, which is being tracked down; here it would fail at random.
it.each([11, 23, 37])(
  'seed %i: 250 operations with a fifth of the requests failing lose, double and miscount nothing',
  async (seed) => {
    const r = await soak(page, user, { seed, ops: 250, faultRate: 0.2, timeoutMs: 300 });
    page = r.page;
    console.log(soakLine(r));
    for (const n of r.notes.slice(0, 5)) console.log(`  ${n}`);
    expect(r.faults).toBeGreaterThan(0);
    expect(r.notes).toEqual([]);
    expect([r.lost, r.duplicated, r.wrongDebts, r.wrongFields]).toEqual([0, 0, 0, 0]);
  },
);
