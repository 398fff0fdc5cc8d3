// The markup of a card's inline entry form: a banner naming the kind and the customer, the amount
// and note fields, the submit button and the cancel link.

import { esc } from '../ledger/format';
import { fC } from '../ledger/state';
import type { TxType } from '../ledger/types';
import { icon } from './icons';

const KINDS = {
  borc: { banner: 'BORC ƏLAVƏ EDİLİR', submit: 'Borcu Əlavə Et', icon: 'plus' },
  odenis: { banner: 'ÖDƏNİŞ QEYD EDİLİR', submit: 'Ödənişi Qeyd Et', icon: 'check' },
} as const;

/** The form of `type` for the customer; empty when the customer is not active or no kind is given. */
export function buildFormHtml(id: string | number, type: TxType | null | undefined): string {
  const c = fC(id);
  if (!c || !type) return '';
  const kind = KINDS[type];
  return (
    `<div class="if ${type}" data-kind="${type}">` +
    `<div class="if-ban">${icon(kind.icon, 16, 2)}<span>${kind.banner} — ${esc(c.name)}</span></div>` +
    `<div class="if-body"><div class="if-row">` +
    `<label class="if-fld"><span class="if-lbl">Məbləğ (₼)</span>` +
    `<input class="if-amt" type="text" inputmode="decimal" autocomplete="off" placeholder="0.00"></label>` +
    `<label class="if-fld"><span class="if-lbl">Qeyd</span>` +
    `<input class="if-note" type="text" placeholder="İstəyə görə" autocomplete="off"></label>` +
    `<button class="if-go" type="button">${kind.submit}</button></div>` +
    `<button class="if-cancel" type="button">Ləğv et</button></div></div>`
  );
}
