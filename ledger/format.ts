// Money and text formats. Money is written by our own code, never by Intl: engines disagree on
// the Azerbaijani locale, and the web view's default locale may be "C".

export const MONTHS: readonly string[] = [
  'Yanvar',
  'Fevral',
  'Mart',
  'Aprel',
  'May',
  'İyun',
  'İyul',
  'Avqust',
  'Sentyabr',
  'Oktyabr',
  'Noyabr',
  'Dekabr',
];

/** Rounds to two decimals, halves upward, after lifting the value by the machine epsilon. */
export function round2(n: number): number {
  return Math.round((n + Number.EPSILON) * 100) / 100;
}

/**
 * Two decimals in the az-AZ form: "." between thousands, "," before the decimals, "-" before
 * negative values. Rounds half away from zero on the shortest decimal form of the number, so a
 * stored 1.005 shows as 1,01. Nothing, 0 and NaN all show as 0,00.
 */
export function fmt(n?: number | null): string {
  if (n === undefined || n === null || Number.isNaN(n) || n === 0) return '0,00';
  const sign = n < 0 ? '-' : '';
  if (!Number.isFinite(n)) return `${sign}∞`;
  return sign + positiveAmount(Math.abs(n));
}

function positiveAmount(x: number): string {
  // Most amounts are whole cents already; their shortest decimal form needs no rounding.
  if (x < 1e13) {
    const cents = Math.round(x * 100);
    if (cents / 100 === x) {
      const rest = cents % 100;
      return `${groupThousands(String((cents - rest) / 100))},${rest < 10 ? '0' : ''}${rest}`;
    }
  }
  return roundedAmount(String(x));
}

/** Rounds the decimal text half away from zero to two decimals, by its digits. */
function roundedAmount(text: string): string {
  let { digits, intLen } = decimalDigits(text);
  if (intLen < 1) {
    digits = '0'.repeat(1 - intLen) + digits;
    intLen = 1;
  }
  digits = digits.padEnd(intLen + 3, '0');
  let kept = digits.slice(0, intLen + 2);
  if (digits.charCodeAt(intLen + 2) >= 53 /* '5' */) kept = incrementDecimal(kept);
  const whole = kept.slice(0, -2).replace(/^0+(?=\d)/, '');
  return `${groupThousands(whole)},${kept.slice(-2)}`;
}

/** The digits of the shortest round-trip form and how many of them stand before the point. */
function decimalDigits(text: string): { digits: string; intLen: number } {
  const e = text.indexOf('e');
  const mantissa = e === -1 ? text : text.slice(0, e);
  const exponent = e === -1 ? 0 : Number(text.slice(e + 1));
  const point = mantissa.indexOf('.');
  const digits = point === -1 ? mantissa : mantissa.slice(0, point) + mantissa.slice(point + 1);
  return { digits, intLen: (point === -1 ? mantissa.length : point) + exponent };
}

function incrementDecimal(digits: string): string {
  const out = digits.split('');
  for (let i = out.length - 1; i >= 0; i--) {
    if (out[i] !== '9') {
      out[i] = String(Number(out[i]) + 1);
      return out.join('');
    }
    out[i] = '0';
  }
  return `1${out.join('')}`;
}

function groupThousands(whole: string): string {
  if (whole.length <= 3) return whole;
  let out = '';
  for (let end = whole.length; end > 0; end -= 3) {
    const part = whole.slice(Math.max(0, end - 3), end);
    out = out ? `${part}.${out}` : part;
  }
  return out;
}

/** Up to two initials, upper-cased with the language-independent mapping ("i" gives "I"). */
export function ini(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  const firsts = words.map((w) => String.fromCodePoint(w.codePointAt(0) ?? 0)).join('');
  return Array.from(firsts.toUpperCase()).slice(0, 2).join('');
}

const ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

/** Text safe as element content and inside a double-quoted attribute; nothing gives "". */
export function esc(value: unknown): string {
  if (value === undefined || value === null) return '';
  return String(value).replace(/[&<>"']/g, (ch) => ESCAPES[ch] ?? ch);
}
