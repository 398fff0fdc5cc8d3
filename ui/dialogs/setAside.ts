// The list of changes set aside: refused by the backend for good, or unreadable. They are kept on
// the device and never sent again; this is where the user finds them later.

import { dayString } from '../../ledger/dates';
import { esc } from '../../ledger/format';
import { me } from '../../sync/session';
import { readSetAside } from '../../sync/setAside';
import { openDialog } from '../dialog';
import { setAsideWhat, setAsideWhy } from '../setAsideText';

/** The signed-in user's changes that were set aside, oldest first. */
export function mySetAside(): ReturnType<typeof readSetAside> {
  return readSetAside().filter((item) => item.userId === undefined || item.userId === me.id);
}

export function mSetAside(): void {
  const rows = mySetAside()
    .map(
      (item) =>
        `<li class="sa-item"><b>${esc(setAsideWhat(item))}</b> — ${esc(setAsideWhy(item))}` +
        ` <span class="sa-day">${esc(dayString(new Date(item.at)))}</span></li>`,
    )
    .join('');
  openDialog('Göndərilməyən dəyişikliklər', `<ul class="sa-list">${rows || '<li>Yoxdur</li>'}</ul>`, {});
}
