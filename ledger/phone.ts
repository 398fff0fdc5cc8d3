// A phone number as typed, turned into the digits of an international number, as WhatsApp's
// address wants them: country code first, no "+", no blanks or punctuation.

const COUNTRY = '994';
/** Fewer digits than this cannot be a whole number. */
export const MIN_PHONE_DIGITS = 9;

/**
 * The international digits of `phone`, or undefined when it yields fewer than nine. A local number
 * "0501234567" becomes "994501234567"; one written with "+", "00" or "994" keeps its digits; a
 * nine-digit local number typed without its leading 0 gets the country code too.
 */
export function phoneDigits(phone: string): string | undefined {
  const typed = phone.trim();
  let digits = typed.replace(/\D/g, '');
  if (typed.startsWith('+')) {
    // Already international.
  } else if (digits.startsWith('00')) {
    digits = digits.slice(2);
  } else if (digits.length === 10 && digits.startsWith('0')) {
    digits = COUNTRY + digits.slice(1);
  } else if (digits.length === 9 && !digits.startsWith('0')) {
    digits = COUNTRY + digits;
  }
  return digits.length >= MIN_PHONE_DIGITS ? digits : undefined;
}
