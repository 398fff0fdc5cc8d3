// The frame of the signed-in application: navigation, the one redraw entry point, the sync
// indicator, the toast and the modal overlay with its dialog helpers.

import { esc } from '../ledger/format';
import { fC, S } from '../ledger/state';
import type { Customer } from '../ledger/types';
import type { SyncState } from '../sync/hooks';
import { type ActionTable, byId, delegate, maybeId } from './dom';
import { type IconName, icon } from './icons';
import { TABS, type Tab, UI } from './viewState';

// ---- views --------------------------------------------------------------------------------------

/** A main view: its markup for the current state, and the wiring of what was drawn. */
export interface MainView {
  draw(): string;
  bind?(): void;
  /** Click handlers of the main area while this view is showing. */
  actions?: ActionTable;
}

/** The detail view of one customer; `c` is undefined when `UI.sel` names no active customer. */
export interface DetailView {
  draw(c: Customer | undefined): string;
  bind?(): void;
  actions?: ActionTable;
}

const views: Partial<Record<Tab, MainView>> = {};
let detail: DetailView | undefined;
let current: MainView | DetailView | undefined;

export function registerView(tab: Tab, view: MainView): void {
  views[tab] = view;
}

export function registerDetailView(view: DetailView): void {
  detail = view;
}

/** Redraws the main area from the view state; the scroll position is left as it is. */
export function renderAll(): void {
  byId('brand-text').textContent = S.shopName;
  for (const item of document.querySelectorAll<HTMLElement>('[data-tab]')) {
    item.classList.toggle('on', UI.sel === null && item.dataset.tab === UI.tab);
  }
  const main = byId('main');
  if (UI.sel !== null) {
    current = detail;
    main.innerHTML = detail ? detail.draw(fC(UI.sel)) : '';
    detail?.bind?.();
    return;
  }
  const view = views[UI.tab];
  current = view;
  main.innerHTML = view ? view.draw() : '';
  view?.bind?.();
}

export function setTab(t: Tab): void {
  UI.tab = t;
  UI.sel = null;
  UI.expanded.clear();
  UI.activeForm.clear();
  renderAll();
}

/** Page-wide actions reachable from the navigation regions (sign-out, registered at start-up). */
const navActions: ActionTable = {
  tab: (el) => {
    const t = el.dataset.tab as Tab;
    if (TABS.includes(t)) setTab(t);
  },
};

export function registerNavAction(name: string, handler: ActionTable[string]): void {
  navActions[name] = handler;
}

const NAV: readonly [Tab, IconName, string][] = [
  ['customers', 'people', 'Müştərilər'],
  ['report', 'chart', 'Hesabat'],
  ['trash', 'trash', 'Silinmişlər'],
  ['settings', 'gear', 'Parametrlər'],
];

/** The sidebar items and the bottom-bar buttons, one per tab in the same order. */
export function drawNav(): void {
  byId('s-nav').innerHTML = NAV.map(
    ([tab, ic, label]) =>
      `<button class="s-item" type="button" data-action="tab" data-tab="${tab}">${icon(ic, 15, 1.8)}<span>${label}</span></button>`,
  ).join('');
  byId('bnav').innerHTML = NAV.map(
    ([tab, ic, label]) =>
      `<button class="b-item" type="button" data-action="tab" data-tab="${tab}">${icon(ic, 19, 1.7)}` +
      `<span class="b-lbl">${label}</span><span class="b-dot"></span></button>`,
  ).join('');
}

/** Wires every sidebar item and bottom-bar button; runs once at page start. */
export function bindNav(): void {
  delegate(byId('sidebar'), 'click', () => navActions);
  delegate(byId('bnav'), 'click', () => navActions);
}

/** The main area's and the overlay's one click listener each; runs once at page start. */
export function bindRegions(): void {
  delegate(byId('main'), 'click', () => current?.actions ?? {});
  delegate(byId('overlay'), 'click', () => dialogActions);
  byId('overlay').addEventListener('click', (ev) => {
    if (ev.target === ev.currentTarget) closeM();
  });
}

// ---- sync indicator -----------------------------------------------------------------------------

const SYNC_LABELS: Record<SyncState, string> = { on: 'Sinxron', sync: 'Sinxronlaşır…', off: 'Oflayn' };

export function setSyncPill(state: SyncState): void {
  const pill = maybeId('sync-pill');
  if (!pill) return;
  pill.dataset.state = state;
  byId('sync-lbl').textContent = SYNC_LABELS[state];
}

/** Writes a label of its own into the indicator, keeping its state's look. */
export function setSyncLabel(text: string): void {
  const label = maybeId('sync-lbl');
  if (label) label.textContent = text;
}

// ---- toast --------------------------------------------------------------------------------------

export const TOAST_MS = 2000;
let toastTimer: ReturnType<typeof setTimeout> | undefined;

/** Shows plain text for 2000 ms; a newer toast replaces it and gets its own full time. */
export function toast(m: string): void {
  const el = byId('toast');
  el.textContent = m;
  el.classList.add('on');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('on'), TOAST_MS);
}

// ---- dialogs ------------------------------------------------------------------------------------

/** Click handlers of the dialog now in the overlay. */
let dialogActions: ActionTable = {};

export function openM(): void {
  byId('overlay').classList.add('on');
  document.body.classList.add('modal-open');
}

export function closeM(): void {
  const overlay = byId('overlay');
  overlay.classList.remove('on');
  overlay.innerHTML = '';
  dialogActions = {};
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
  dialogActions = { 'm-close': () => closeM() };
}

/** Adds the dialog's own button handlers to the ones `afterShell` set. */
export function setDialogActions(actions: ActionTable): void {
  dialogActions = { ...dialogActions, ...actions };
}

/** The confirmation dialog; `msg` is markup whose user texts the caller has escaped. */
export function mConfirm(
  title: string,
  msg: string,
  lbl: string,
  onOk: () => void,
  onCancel?: () => void,
): void {
  placeM(
    shell(
      title,
      `<div class="m-msg">${msg}</div><div class="m-row">` +
        `<button class="btn-sec" data-action="m-cancel">Ləğv Et</button>` +
        `<button class="btn-pri" data-action="m-ok">${esc(lbl)}</button></div>`,
    ),
  );
  openM();
  afterShell();
  setDialogActions({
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
