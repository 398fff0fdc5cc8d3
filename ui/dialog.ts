// The modal overlay and its dialogs: the box with its title and close button, fields, and one
// helper that opens a dialog in the one order the overlay needs. The overlay's click listener
// (bound once by the shell) asks `dialogActions` for the handlers of the dialog now open.

import { esc } from '../ledger/format';
import type { ActionTable } from './dom';
import { byId } from './dom';
import { icon } from './icons';

/** Click handlers of the dialog now in the overlay. */
let actions: ActionTable = {};

export function dialogActions(): ActionTable {
  return actions;
}

export function openM(): void {
  byId('overlay').classList.add('on');
  document.body.classList.add('modal-open');
}

export function closeM(): void {
  const overlay = byId('overlay');
  overlay.classList.remove('on');
  overlay.innerHTML = '';
  actions = {};
  document.body.classList.remove('modal-open');
}

/** A dialog box: header row with the title and the close button, then the body. */
export function shell(title: string, body: string): string {
  return (
    `<div class="m-box" role="dialog" aria-modal="true"><div class="m-head"><div class="m-title">${esc(title)}</div>` +
    `<button class="m-close" data-action="m-close" aria-label="Bağla">${icon('cross', 13, 2)}</button></div>` +
    `${body}</div>`
  );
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
    `<button class="btn-sec" data-action="m-cancel">Ləğv Et</button>` +
    `<button class="btn-pri" data-action="m-ok">${esc(lbl)}</button></div>`;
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
