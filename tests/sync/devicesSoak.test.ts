import { expect, it } from 'vitest';
import { devicesSoak, devicesSoakLine } from './devicesSoak';
import { newAccount } from './support';

it.each([5, 17])(
  'seed %i: two devices act on the same customers with a fifth of the requests failing and each offline a while; both end equal to the stored rows',
  async (seed) => {
    const r = await devicesSoak(await newAccount('ds'), seed, 120);
    console.log(devicesSoakLine(r));
    expect(r.faults).toBeGreaterThan(0);
    expect([r.lost, r.duplicated, r.wrongDebts, r.wrongFields]).toEqual([0, 0, 0, 0]);
  },
);

it('control: a stored entry lost and a name changed on one device alone are counted', async () => {
  const r = await devicesSoak(await newAccount('dc'), 5, 40, 0, true);
  expect(r.lost).toBeGreaterThan(0);
  expect(r.wrongFields).toBeGreaterThan(0);
});
