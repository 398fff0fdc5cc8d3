// The trash: removed customers in ledger order, each with its restore button.

import { esc, ini } from '../../ledger/format';
import { S, sameId } from '../../ledger/state';
import type { Customer } from '../../ledger/types';
import { restoreCustomer } from '../../operations/operations';
import type { ActionTable } from '../dom';
import { pageHeader } from '../markup';
import { renderAll, toast, type View } from '../shell';

function trashRow(c: Customer): string {
  return (
    `<div class="tr-row"><div class="tr-l"><div class="av">${esc(ini(c.name))}</div><div class="tr-mid">` +
    `<div class="tr-name">${esc(c.name)}</div><div class="tr-day">Silinib: ${esc(c.deletedAt ?? '')}</div></div></div>` +
    `<button class="tr-btn" type="button" data-action="restore" data-id="${esc(c.id)}">Bərpa Et</button></div>`
  );
}

export function rTrash(): string {
  const body = S.deleted.length
    ? S.deleted.map(trashRow).join('')
    : '<div class="empty">Silinmiş müştəri yoxdur</div>';
  return `${pageHeader('Silinmişlər', 'Silinmiş Müştərilər')}<div class="tr-body">${body}</div>`;
}

/** "Bərpa Et": the customer goes back to the end of the active list. */
export const trashActions: ActionTable = {
  restore: (el) => {
    const c = S.deleted.find((d) => sameId(d.id, el.dataset.id));
    if (!c) return;
    restoreCustomer(c);
    toast('Bərpa edildi');
    renderAll();
  },
};

export const trashView: View = { draw: rTrash, actions: trashActions };
