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

it.each([11, 23, 37])(
  'seed %i: 250 operations with a fifth of the requests failing, some refused for good, the window reopened on a server that is down, another user between and late answers lose, double and miscount nothing',
  async (seed) => {
    const r = await soak(page, user, {
      seed,
      ops: 250,
      faultRate: 0.2,
      timeoutMs: 300,
      interruptions: true,
      log: (line) => console.log(line),
    });
    page = r.page;
    console.log(soakLine(r));
    if (r.notes.length > 0) console.log([...r.notes.slice(0, 5), ...r.history].join('\n'));
    expect(r.faults).toBeGreaterThan(0);
    expect(r.notes).toEqual([]);
    expect([r.lost, r.duplicated, r.wrongDebts, r.wrongFields, r.strayWrites]).toEqual([0, 0, 0, 0, 0]);
    // Entries refused for good were recorded, and each was set aside; nothing else was.
    expect(r.refused).toBeGreaterThan(0);
    expect(r.setAside).toBe(r.refused);
  },
);
