// The payment reminder sent through WhatsApp: its text and the address that opens it.

import { fmt } from './format';
import { phoneDigits } from './phone';
import type { Customer } from './types';

/** Only https://wa.me/ addresses are ever built, and the desktop host opens nothing else. */
export const WHATSAPP_BASE = 'https://wa.me/';

/** True when the reminder is offered: the customer has a phone and owes something. */
export function canRemind(c: Pick<Customer, 'phone' | 'debt'>): boolean {
  return (c.phone ?? '').trim() !== '' && c.debt > 0;
}

export function reminderText(name: string, shop: string, debt: number): string {
  return (
    `Salam, ${name}! ${shop}: borcunuz ${fmt(debt)} ₼ təşkil edir. ` +
    'Zəhmət olmasa, ödənişi unutmayın. Təşəkkür edirik!'
  );
}

/** The wa.me address with the reminder filled in, or undefined when the phone is not a number. */
export function reminderUrl(c: Pick<Customer, 'name' | 'phone' | 'debt'>, shop: string): string | undefined {
  const digits = phoneDigits(c.phone ?? '');
  if (!digits) return undefined;
  return `${WHATSAPP_BASE}${digits}?text=${encodeURIComponent(reminderText(c.name, shop, c.debt))}`;
}
