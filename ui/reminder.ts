// "Xatırlat": opens WhatsApp with the payment reminder filled in, through the desktop host's
// open_external or, in a plain browser, in a new tab.

import { canRemind, reminderUrl } from '../ledger/reminder';
import { fC, S } from '../ledger/state';
import type { Id } from '../ledger/types';
import { _hostInvoke, hasHostChannel } from '../sync/hostBridge';
import { failureText } from './fileSave';
import { icon } from './icons';
import { toast } from './shell';

/** The reminder button for customer `c` when it is offered; `cls` is the caller's look. */
export function reminderButton(c: Parameters<typeof canRemind>[0], cls: string, attrs: string): string {
  if (!canRemind(c)) return '';
  return `<button class="${cls} x-remind" ${attrs}>${icon('chat', 16, 1.8)}<span>Xatırlat</span></button>`;
}

export function remind(id: Id): void {
  const c = fC(id);
  if (!c || !canRemind(c)) return;
  const url = reminderUrl(c, S.shopName);
  if (!url) {
    toast('Telefon nömrəsi düzgün deyil');
    return;
  }
  if (!hasHostChannel()) {
    window.open(url, '_blank', 'noopener');
    return;
  }
  toast('WhatsApp açılır…');
  _hostInvoke('open_external', { url }).catch((err: unknown) =>
    toast(`WhatsApp açılmadı: ${failureText(err)}`),
  );
}
