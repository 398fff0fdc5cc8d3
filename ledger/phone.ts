// A phone number as typed, turned into the digits of an international number, as WhatsApp's
// address wants them: country code first, no "+", no blanks or punctuation.

const COUNTRY = '994';
/** Fewer digits than this cannot be a whole number. */
export const MIN_PHONE_DIGITS = 9;
/** No international number is longer (E.164); more digits are two numbers run together. */
export const MAX_PHONE_DIGITS = 15;
/** An Azerbaijani number: the country code and nine digits. */
const LOCAL_LENGTH = COUNTRY.length + 9;

/** Two numbers in one field: separated by a comma, a semicolon, a slash or a word such as "və". */
const TWO_NUMBERS = /\d[^\d]*(?:[,;/|]|\s(?:və|ve|or|и)\s)[^\d]*\d/i;

/**
 * The international digits of `phone`, or undefined when WhatsApp could not take it. A local
 * number "0501234567" becomes "994501234567"; one written with "+", "00" or "994" keeps its
 * digits; a nine-digit local number typed without its leading 0 gets the country code too. Too
 * few or too many digits, a number still starting with 0, an Azerbaijani number of the wrong
 * length, or two numbers in one field give nothing.
 */
export function phoneDigits(phone: string): string | undefined {
  const typed = phone.trim();
  if (TWO_NUMBERS.test(typed)) return undefined;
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
  if (digits.length < MIN_PHONE_DIGITS || digits.length > MAX_PHONE_DIGITS) return undefined;
  if (digits.startsWith('0')) return undefined;
  if (digits.startsWith(COUNTRY) && digits.length !== LOCAL_LENGTH) return undefined;
  return digits;
}
