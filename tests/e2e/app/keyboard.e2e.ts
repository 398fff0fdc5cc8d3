// The book worked with the keyboard alone in the real window: real key presses from the X server
// (Tab, Enter, Space, Escape and typing), the focus followed after every step.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { bringToFront, findWindow, waitFor } from '../desktop/processes.mjs';
import type { Session } from '../desktop/webdriver.mjs';
import { closeHome, type Home, newHome, openApp, saveShot, textOf, waitShown, waitValue } from './support';

const run = promisify(execFile);

let home: Home;
afterEach(async ({ task }) => {
  await closeHome(home, task);
});

/** Presses keys as the keyboard does, one after another. */
async function keys(...names: string[]): Promise<void> {
  await run('xdotool', ['key', '--delay', '40', ...names]);
}

/** Types plain text as the keyboard does. */
async function typeText(text: string): Promise<void> {
  await run('xdotool', ['type', '--delay', '40', text]);
}

/** The focused element, told apart as the browser test does; "nothing" when the focus is lost. */
function focused(session: Session): Promise<string> {
  return session.execute<string>(`
    const el = document.activeElement;
    if (!el || el === document.body) return 'nothing';
    const parts = [el.tagName.toLowerCase()];
    if (el.id) parts.push('#' + el.id);
    if (el.dataset.action) parts.push('[' + el.dataset.action + (el.dataset.kind ? ':' + el.dataset.kind : '') + ']');
    const card = el.closest('.cc');
    if (card) parts.push('in ' + card.dataset.id);
    if (el.closest('#overlay')) parts.push('in dialog');
    return parts.join(' ');`);
}

function isFocused(session: Session, css: string): Promise<boolean> {
  return session.execute<boolean>('return document.activeElement?.matches(arguments[0]) ?? false;', [css]);
}

/** Presses Tab (or Shift+Tab) until the focus is on `css`; the focus is never lost on the way. */
async function tabTo(session: Session, css: string, back = false): Promise<void> {
  for (let i = 0; i < 60; i++) {
    if (await isFocused(session, css)) return;
    await keys(back ? 'shift+Tab' : 'Tab');
    expect(await focused(session), `the focus on the way to ${css}`).not.toBe('nothing');
  }
  throw new Error(`Tab never reached ${css}; the focus is on ${await focused(session)}`);
}

const waitFocus = (session: Session, expected: string) =>
  waitValue(`the focus on ${expected}`, () => focused(session), expected);
const toast = (session: Session, text: string) =>
  waitValue(`the toast "${text}"`, () => textOf(session, '#toast'), text);
const ALI = '#clist .cc[data-id="d1"]';

describe('the keyboard alone in the window', () => {
  it('finds a customer, records and voids a debt, opens the detail view, adds a customer', async () => {
    home = newHome();
    const app = await openApp(home);
    const id = (await waitFor('the window', () => findWindow('Tarvela'))) as string;
    await bringToFront(id);

    await tabTo(app, '#demo-btn');
    await keys('Return');
    await waitShown(app, '#clist .cc');

    await tabTo(app, '#q');
    await typeText('li h');
    await waitValue(
      'one card found',
      () => app.execute<number>('return document.querySelectorAll("#clist .cc").length;'),
      1,
    );

    await tabTo(app, `${ALI} .cc-row`);
    const expanded = () =>
      app.execute<string>(`return document.querySelector('${ALI} .cc-row').getAttribute('aria-expanded');`);
    await keys('Return');
    await waitValue('the card open', expanded, 'true');
    await keys('space');
    await waitValue('the card closed', expanded, 'false');
    await keys('space');
    await waitValue('the card open again', expanded, 'true');

    await tabTo(app, `${ALI} [data-kind="borc"]`);
    await keys('Return');
    await tabTo(app, `${ALI} .if-amt`);
    await typeText('12');
    await saveShot(app, 'keyboard-card-form');
    await keys('Return');
    await toast(app, 'Borc əlavə edildi');
    await waitValue('the new debt', () => textOf(app, `${ALI} .cc-debt`), '157,00 ₼');
    await waitFocus(app, 'button [qa:borc] in d1');

    await tabTo(app, `${ALI} .recent [data-action="void"]`);
    await keys('Return');
    await waitValue('the question', () => textOf(app, '#overlay .m-title'), 'Əməliyyatı Sil');
    await waitFocus(app, 'button [m-cancel] in dialog');
    await saveShot(app, 'keyboard-dialog-void');
    await keys('Tab', 'Return');
    await toast(app, 'Əməliyyat silindi');
    await waitValue('the debt again', () => textOf(app, `${ALI} .cc-debt`), '145,00 ₼');
    await waitFocus(app, 'button [card] in d1');

    await tabTo(app, `${ALI} [data-kind="odenis"]`);
    await keys('Escape');
    await waitValue('the card closed by Escape', expanded, 'false');
    await waitFocus(app, 'button [card] in d1');

    await keys('Return');
    await tabTo(app, `${ALI} [data-action="profile"]`);
    await keys('Return');
    await waitValue('the detail view', () => textOf(app, 'h1.dv-name'), 'Əli Hüseynov');
    await waitFocus(app, 'h1');
    await saveShot(app, 'keyboard-detail');
    await tabTo(app, '.dv-back', true);
    await keys('Return');
    await waitShown(app, '#clist');
    await waitFocus(app, 'button [card] in d1');

    await tabTo(app, '[data-action="new"]', true);
    await keys('Return');
    await waitFocus(app, 'input #m-name in dialog');
    await typeText('Aysel Quliyeva');
    await keys('Tab');
    await typeText('0551234567');
    await keys('Tab');
    await typeText('80');
    await tabTo(app, '[data-action="m-save"]');
    await keys('Return');
    await toast(app, 'Müştəri əlavə edildi');
    await waitFocus(app, 'button [new]');

    // Escape closes a dialog as its close button does, and the focus returns to "Yeni".
    await keys('Return');
    await waitFocus(app, 'input #m-name in dialog');
    await keys('Escape');
    await waitValue(
      'the dialog closed',
      () => app.execute<boolean>('return document.getElementById("overlay").classList.contains("on");'),
      false,
    );
    await waitFocus(app, 'button [new]');
  });
});
