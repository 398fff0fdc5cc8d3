// The demo: the sample shop without signing in. Nothing of it reaches the backend.

import { DEMO_SHOP_NAME, loadSampleShop } from '../ledger/demo';
import { scheduleTxt } from './debtListFile';
import { markWhole, takeLedger } from './ledgerOwner';
import { DEMO_USER_ID, setMe } from './session';

export { DEMO_SHOP_NAME };
export const DEMO_EMAIL = 'demo@tarvela.az';

/** Fills the ledger with the sample shop and signs in the demo user. Entering again starts afresh. */
export function loadDemoData(): void {
  takeLedger(DEMO_USER_ID);
  loadSampleShop();
  markWhole();
  setMe({ id: DEMO_USER_ID, email: DEMO_EMAIL, shopName: DEMO_SHOP_NAME });
  scheduleTxt();
}
