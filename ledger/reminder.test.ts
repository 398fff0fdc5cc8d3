import { describe, expect, test } from 'vitest';
import { canRemind, reminderText, reminderUrl } from './reminder';

describe('reminder', () => {
  test('the text names the customer, the shop and the debt as the ledger writes it', () => {
    expect(reminderText('Əli Hüseynov', 'Demo Mağaza', 1234.5)).toBe(
      'Salam, Əli Hüseynov! Demo Mağaza: borcunuz 1.234,50 ₼ təşkil edir. ' +
        'Zəhmət olmasa, ödənişi unutmayın. Təşəkkür edirik!',
    );
  });

  test('the address carries the digits and the encoded text, which reads back unchanged', () => {
    const c = { name: 'Ayşə & Co?', phone: '050 123 45 67', debt: 20 };
    const url = reminderUrl(c, 'Əli #1 Market');
    expect(url).toMatch(/^https:\/\/wa\.me\/994501234567\?text=[A-Za-z0-9%\-_.!~*'()]+$/);
    const text = new URL(url ?? '').searchParams.get('text');
    expect(text).toBe(reminderText(c.name, 'Əli #1 Market', 20));
    expect(url).toContain('%E2%82%BC'); // ₼ as UTF-8
  });

  test('a phone that yields too few digits gives no address', () => {
    expect(reminderUrl({ name: 'A', phone: '12-34', debt: 5 }, 'S')).toBeUndefined();
  });

  test.each([
    [{ phone: '0501234567', debt: 0.01 }, true],
    [{ phone: '0501234567', debt: 0 }, false],
    [{ phone: '0501234567', debt: -5 }, false],
    [{ phone: '', debt: 10 }, false],
    [{ phone: '   ', debt: 10 }, false],
  ])('offered for %o: %s', (c, offered) => {
    expect(canRemind(c)).toBe(offered);
  });
});
