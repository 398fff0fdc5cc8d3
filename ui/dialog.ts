// The modal overlay and its dialogs: the box with its title and close button, fields, and one
// helper that opens a dialog in the one order the overlay needs. The overlay's click listener
// (bound once by the shell) asks `dialogActions` for the handlers of the dialog now open.
// A dialog is modal for the keyboard too: the page behind it is inert, the focus moves in when it
// opens, Tab stays inside, Escape closes it as its close button does, and the focus goes back to
// the control that opened it.

import { esc } from '../ledger/format';
import type { ActionTable } from './dom';
import { byId, maybeId } from './dom';
import { focusKey, focusLost, refocus } from './focus';
import { icon } from './icons';

/** Click handlers of the dialog now in the overlay. */
let actions: ActionTable = {};

export function dialogActions(): ActionTable {
  return actions;
}

/** The control that opened the dialog now showing (kept while one dialog replaces another). */
let opener: { el: Element | null; key: string | null } | null = null;

export function isDialogOpen(): boolean {
  return byId('overlay').classList.contains('on');
}

export function openM(): void {
  if (!isDialogOpen()) {
    const el = document.activeElement;
    opener = { el, key: focusKey(el) };
  }
  byId('overlay').classList.add('on');
  document.body.classList.add('modal-open');
  const app = maybeId('app');
  if (app) app.inert = true;
}

/** The focus back where it was before the dialog: on its opener, or on the control that replaced it. */
function returnFocus(): void {
  const from = opener;
  opener = null;
  if (!from || !focusLost()) return;
  if (from.el instanceof HTMLElement && from.el.isConnected && !from.el.closest('[hidden]')) {
    from.el.focus({ preventScroll: true });
    if (!focusLost()) return;
  }
  if (!refocus(from.key)) maybeId('main')?.focus({ preventScroll: true });
}

export function closeM(): void {
  const overlay = byId('overlay');
  const wasOpen = isDialogOpen();
  overlay.classList.remove('on');
  overlay.innerHTML = '';
  actions = {};
  document.body.classList.remove('modal-open');
  const app = maybeId('app');
  if (app) app.inert = false;
  if (wasOpen) returnFocus();
}

/** A dialog box: header row with the title and the close button, then the body; named by its title. */
export function shell(title: string, body: string): string {
  return (
    '<div class="m-box" role="dialog" aria-modal="true" aria-labelledby="m-title" tabindex="-1">' +
    `<div class="m-head"><h2 class="m-title" id="m-title">${esc(title)}</h2>` +
    `<button class="m-close" type="button" data-action="m-close" aria-label="Bağla">${icon('cross', 13, 2)}</button></div>` +
    `${body}</div>`
  );
}

/** The controls of the open dialog that Tab can reach, in order. */
function tabStops(): HTMLElement[] {
  const box = byId('overlay').querySelector('.m-box');
  if (!box) return [];
  return [...box.querySelectorAll<HTMLElement>('button, input, select, textarea, [tabindex]')].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && el.getClientRects().length > 0,
  );
}

/**
 * Where the focus goes as a dialog opens: a question's "Ləğv Et", else the box itself. A dialog
 * that wants its first field focused (and the on-screen keyboard up) does that itself.
 */
function focusInside(): void {
  const box = byId('overlay').querySelector<HTMLElement>('.m-box');
  const target = box?.querySelector<HTMLElement>('[data-action="m-cancel"]') ?? box;
  target?.focus({ preventScroll: true });
}

/**
 * Gives the dialog's first field the focus `ms` later, once the box has started to rise, unless
 * the user has already put it somewhere in the dialog.
 */
export function focusFieldSoon(id: string, ms: number): void {
  const box = byId('overlay').querySelector('.m-box');
  setTimeout(() => {
    const at = document.activeElement;
    if (!box?.isConnected || (at !== box && !focusLost())) return;
    document.getElementById(id)?.focus();
  }, ms);
}

/** Escape closes the open dialog; Tab and Shift+Tab go round its controls. Installed once. */
export function installDialogKeys(): void {
  document.addEventListener('keydown', (ev) => {
    if (!isDialogOpen() || ev.defaultPrevented) return;
    if (ev.key === 'Escape') {
      ev.preventDefault();
      closeM();
      return;
    }
    if (ev.key !== 'Tab') return;
    const stops = tabStops();
    const first = stops[0];
    const last = stops[stops.length - 1];
    if (!first || !last) return;
    const at = document.activeElement;
    const inside = at instanceof HTMLElement && stops.includes(at);
    if (!inside || (ev.shiftKey && at === first) || (!ev.shiftKey && at === last)) {
      ev.preventDefault();
      (ev.shiftKey ? last : first).focus();
    }
  });
}

/** One dialog field: a label above a full-width input holding `val` as plain text. */
export function mFld(
  id: string,
  lbl: string,
  ph: string,
  val?: string | number | null,
  type = 'text',
): string {
  return (
    `<div class="m-fld"><label for="${esc(id)}">${esc(lbl)}</label>` +
    `<input id="${esc(id)}" type="${esc(type)}" placeholder="${esc(ph)}" value="${esc(val ?? '')}"></div>`
  );
}

/** Places a dialog box in the overlay, replacing whatever was there. */
export function placeM(html: string): void {
  byId('overlay').innerHTML = html;
}

/** Wires the close button of the box just placed; the dialog adds its own actions after this. */
export function afterShell(): void {
  actions = { 'm-close': () => closeM() };
}

/** Adds the dialog's own button handlers to the ones `afterShell` set. */
export function setDialogActions(more: ActionTable): void {
  actions = { ...actions, ...more };
}

/**
 * Opens a dialog: the box with `title` and `body` (markup) in the overlay, shown, its close
 * button wired, then the dialog's own button handlers.
 */
export function openDialog(title: string, body: string, buttons: ActionTable = {}): void {
  placeM(shell(title, body));
  openM();
  afterShell();
  setDialogActions(buttons);
  focusInside();
}

/** The confirmation dialog; `msg` is markup whose user texts the caller has escaped. */
export function mConfirm(
  title: string,
  msg: string,
  lbl: string,
  onOk: () => void,
  onCancel?: () => void,
): void {
  const body =
    `<div class="m-msg">${msg}</div><div class="m-row">` +
    `<button class="btn-sec" type="button" data-action="m-cancel">Ləğv Et</button>` +
    `<button class="btn-pri" type="button" data-action="m-ok">${esc(lbl)}</button></div>`;
  openDialog(title, body, {
    'm-cancel': () => {
      closeM();
      onCancel?.();
    },
    'm-ok': () => {
      closeM();
      onOk();
    },
  });
}
