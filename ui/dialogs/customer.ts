// The customer dialog: a new customer, or the edit of one. Missing fields are listed in the error
// box and marked; the Enter key does not submit.

import { AMOUNT_PROBLEM_TEXT, readLimit } from '../../ledger/amount';
import { fC } from '../../ledger/state';
import type { Customer, Id } from '../../ledger/types';
import { addCustomer, updateCustomer } from '../../operations/operations';
import { closeM, focusFieldSoon, mFld, openDialog } from '../dialog';
import { byId } from '../dom';
import { renderAll, toast } from '../shell';

export const MISSING_PREFIX = 'Bütün xanaları doldurun: ';

/** Delay before the name field takes focus, so the box has started to rise. */
const FOCUS_MS = 60;

interface Values {
  name: string;
  phone: string;
  limitText: string;
  limit: number;
}

function read(): Values {
  const name = byId<HTMLInputElement>('m-name').value.trim();
  const phone = byId<HTMLInputElement>('m-phone').value.trim();
  const limitText = byId<HTMLInputElement>('m-limit').value.trim();
  const limit = readLimit(limitText);
  return { name, phone, limitText, limit: limit.ok ? limit.value : Number.NaN };
}

/** The fields still missing, in the dialog's order, with the name each has in the error box. */
export function missingFields(v: Values): [id: string, label: string][] {
  const missing: [string, string][] = [];
  if (v.name === '') missing.push(['m-name', 'Ad Soyad']);
  if (v.phone === '') missing.push(['m-phone', 'Telefon']);
  if (v.limitText === '' || !(v.limit > 0)) missing.push(['m-limit', 'Limit']);
  return missing;
}

function save(c: Customer | undefined): void {
  const v = read();
  for (const id of ['m-name', 'm-phone', 'm-limit']) byId(id).classList.remove('bad');
  const missing = missingFields(v);
  const err = byId('m-err');
  if (v.limitText !== '' && Number.isNaN(v.limit)) {
    byId('m-limit').classList.add('bad');
    err.textContent = AMOUNT_PROBLEM_TEXT.unreadable;
    err.hidden = false;
    return;
  }
  if (missing.length > 0) {
    for (const [id] of missing) byId(id).classList.add('bad');
    err.textContent = MISSING_PREFIX + missing.map(([, label]) => label).join(', ');
    err.hidden = false;
    return;
  }
  err.hidden = true;
  if (c) {
    updateCustomer(c, v.name, v.phone, v.limit);
    toast('Yeniləndi');
  } else {
    addCustomer(v.name, v.phone, v.limit);
    toast('Müştəri əlavə edildi');
  }
  closeM();
  renderAll();
}

/** Opens the customer dialog: for a new customer, or to edit the customer with this id. */
export function mAdd(id?: Id): void {
  const c = id === undefined ? undefined : fC(id);
  if (id !== undefined && !c) return;
  const body =
    mFld('m-name', 'Ad Soyad', 'Məs: Əli Hüseynov', c?.name) +
    mFld('m-phone', 'Telefon (WhatsApp)', 'Məs: 0501234567', c?.phone, 'tel') +
    mFld('m-limit', 'Nisyə Limiti (₼)', 'Məs: 100', c?.limit ? String(c.limit).replace('.', ',') : '') +
    '<div class="m-err" id="m-err" hidden></div>' +
    `<button class="btn-pri" data-action="m-save">${c ? 'Yadda Saxla' : 'Əlavə Et'}</button>`;
  openDialog(c ? 'Müştərini Düzəlt' : 'Yeni Müştəri', body, { 'm-save': () => save(c) });
  // A text field with the decimal keypad: a number field drops or refuses the decimal comma.
  byId<HTMLInputElement>('m-limit').inputMode = 'decimal';
  focusFieldSoon('m-name', FOCUS_MS);
}
