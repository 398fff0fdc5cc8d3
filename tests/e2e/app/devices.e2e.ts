// Two windows of the desktop program, each with its own profile, signed in as one shopkeeper
// against one server: what one records shows in the other without a touch (the live channel asks
// the other window to pull; the pull after its next pass, 8 s at most, would bring it too).

import { afterEach, it } from 'vitest';
import {
  addCustomer,
  card,
  closeHome,
  type Home,
  inlineEntry,
  newAccount,
  newHome,
  openApp,
  press,
  register,
  signIn,
  textOf,
  textsOf,
  waitValue,
} from './support';

let homes: Home[] = [];
afterEach(async ({ task }) => {
  for (const home of homes) await closeHome(home, task);
  homes = [];
});

it('a customer and a debt recorded in one window show in the other without a touch', async () => {
  homes = [newHome(), newHome()];
  const [homeA, homeB] = homes as [Home, Home];
  const account = newAccount('two');
  const a = await openApp(homeA);
  await register(a, account);
  const b = await openApp(homeB);
  await signIn(b, account);

  await addCustomer(a, 'Lalə Əliyeva', '0501112233', '100');
  await waitValue('the new customer in the other window', async () => textsOf(b, '#clist .cc-name'), [
    'Lalə Əliyeva',
  ]);

  const lale = await card(a, 'Lalə Əliyeva');
  await press(a, `${lale} .cc-row`);
  await inlineEntry(a, lale, 'borc', '30');
  await waitValue('the debt in the first window', () => textOf(a, `${lale} .cc-debt`), '30,00 ₼');
  const seen = await card(b, 'Lalə Əliyeva');
  await waitValue('the debt in the other window', () => textOf(b, `${seen} .cc-debt`), '30,00 ₼');
});
