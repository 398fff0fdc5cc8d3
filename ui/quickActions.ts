// The quick actions of an open card: "Borc" and "Ödəniş" open the inline form, "Düzəlt" the
// customer dialog, "Sil" removes the customer after asking, "Xatırlat" (a customer with a phone
// and a debt) opens WhatsApp with the reminder.

import { esc } from '../ledger/format';
import { fC } from '../ledger/state';
import { deleteCustomer } from '../operations/operations';
import { mConfirm } from './dialog';
import { mAdd } from './dialogs/customer';
import { toggleForm } from './inlineForm';
import { remind } from './reminder';
import { renderAll, toast } from './shell';
import { UI } from './viewState';

function confirmDelete(id: string): void {
  const c = fC(id);
  if (!c) return;
  mConfirm('Müştərini Sil', `<b>${esc(c.name)}</b> silinsin?`, 'Bəli, Sil', () => {
    deleteCustomer(c);
    UI.expanded.delete(id);
    UI.activeForm.delete(id);
    toast('Silindi');
    renderAll();
  });
}

/** A click on a quick-action button (`data-kind`: borc, odenis, edit, del, remind); it goes no further. */
export function onQuickAction(el: HTMLElement, ev: Event): void {
  ev.stopPropagation();
  const id = el.closest<HTMLElement>('.cc')?.dataset.id;
  if (id === undefined) return;
  const kind = el.dataset.kind;
  // A click the keyboard made (Enter, Space) has no pointer press behind it: detail 0.
  const fromKeyboard = ev instanceof MouseEvent && ev.detail === 0;
  if (kind === 'borc' || kind === 'odenis') toggleForm(id, kind, fromKeyboard);
  else if (kind === 'edit') mAdd(fC(id)?.id ?? id);
  else if (kind === 'del') confirmDelete(id);
  else if (kind === 'remind') remind(fC(id)?.id ?? id);
}
