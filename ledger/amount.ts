// Amounts as the shopkeeper types them and as the backend can hold them. The page writes money
// with a decimal comma ("145,00 ₼"), so "12,50" and "12.50" both read as 12.5; a figure is checked
// after it is rounded to kopeks, against what the money columns hold (14 digits, 2 after the point).

import { round2 } from './format';

/** The largest amount the backend's money columns hold. */
export const MAX_AMOUNT = 999_999_999_999.99;

export type AmountProblem = 'unreadable' | 'notPositive' | 'tooLarge';

export const AMOUNT_PROBLEM_TEXT: Record<AmountProblem, string> = {
  unreadable: 'Məbləğ oxunmadı: rəqəmlə yazın, məsələn 12,50',
  notPositive: 'Məbləğ 0,00 ₼-dan böyük olmalıdır',
  tooLarge: 'Məbləğ çox böyükdür',
};

export type AmountReading = { ok: true; value: number } | { ok: false; problem: AmountProblem };

// Digits with at most one decimal separator, a comma or a point; blanks around it are allowed.
const NUMBER = /^(\d+)(?:[.,](\d*))?$|^[.,](\d+)$/;

/** Reads typed text as a non-negative number rounded to kopeks; empty text is unreadable. */
export function readNumber(text: string): AmountReading {
  const m = NUMBER.exec(text.trim());
  if (!m) return { ok: false, problem: 'unreadable' };
  const whole = m[1] ?? '0';
  const part = m[2] ?? m[3] ?? '';
  const value = round2(Number(`${whole}.${part || '0'}`));
  if (!Number.isFinite(value)) return { ok: false, problem: 'unreadable' };
  return value > MAX_AMOUNT ? { ok: false, problem: 'tooLarge' } : { ok: true, value };
}

/** What is wrong with an entry's amount once rounded, or null when the backend can hold it. */
export function amountProblem(amount: number): AmountProblem | null {
  if (!Number.isFinite(amount)) return 'unreadable';
  const value = round2(amount);
  if (!(value > 0)) return 'notPositive';
  return value > MAX_AMOUNT ? 'tooLarge' : null;
}

/** Reads an entry's amount: a number above zero that the backend can hold. */
export function readAmount(text: string): AmountReading {
  const r = readNumber(text);
  if (!r.ok) return r;
  const problem = amountProblem(r.value);
  return problem ? { ok: false, problem } : r;
}

/** Reads a credit limit: empty is 0; a minus sign reads as a negative figure (which the caller refuses). */
export function readLimit(text: string): AmountReading {
  const t = text.trim();
  if (t === '') return { ok: true, value: 0 };
  if (!t.startsWith('-')) return readNumber(t);
  const r = readNumber(t.slice(1));
  return r.ok ? { ok: true, value: -r.value } : r;
}

/** Whether a debt can still be held by the backend's debt column. */
export function debtFits(debt: number): boolean {
  return Math.abs(round2(debt)) <= MAX_AMOUNT;
}
