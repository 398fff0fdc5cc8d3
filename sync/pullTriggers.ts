// When the page pulls what changed elsewhere: after every pass of the queue (the page's timer
// runs one every few seconds, and one on coming back online), and when the window or the page
// comes to the front. A pull that changed what the ledger shows draws the views again.

import { redrawList } from './hooks';
import { isWholeFor } from './ledgerOwner';
import { isOnline } from './online';
import { pull } from './pull';
import { afterEachPass } from './replay';
import { backendUser } from './session';

/**
 * Pulls when the signed-in user's whole ledger is in memory and the network is there; the views
 * are drawn again only when it changed what they show.
 */
export async function pullNow(): Promise<void> {
  const user = backendUser();
  if (!user || !isWholeFor(user) || !isOnline()) return;
  const result = await pull();
  if (result === 'pulled' || result === 'loaded') redrawList();
}

interface Visibility extends EventTarget {
  visibilityState?: string;
}

/** Starts the pulls for the page's whole life; gives a stop function. */
export function startPulling(win: EventTarget, doc?: Visibility): () => void {
  const now = (): void => void pullNow();
  const shown = (): void => {
    if (doc?.visibilityState !== 'hidden') now();
  };
  afterEachPass(now);
  win.addEventListener?.('focus', now);
  win.addEventListener?.('online', now);
  doc?.addEventListener?.('visibilitychange', shown);
  return () => {
    afterEachPass(null);
    win.removeEventListener?.('focus', now);
    win.removeEventListener?.('online', now);
    doc?.removeEventListener?.('visibilitychange', shown);
  };
}
