// The frame of the signed-in application: navigation, the one redraw entry point, the sync
// indicator and the toast. Dialogs live in dialog.ts.

import { S } from '../ledger/state';
import { type SyncState, setSyncHopeful, setSyncState } from '../sync/hooks';
import { closeM, dialogActions, installDialogKeys } from './dialog';
import { type ActionTable, byId, delegate, maybeId } from './dom';
import { keepFocus } from './focus';
import { type IconName, icon } from './icons';
import { TABS, type Tab, UI } from './viewState';

// ---- views --------------------------------------------------------------------------------------

/** A view of the main area: its markup for the current state, and the wiring of what was drawn. */
export interface View {
  draw(): string;
  bind?(): void;
  /** Click handlers of the main area while this view is showing. */
  actions?: ActionTable;
}

/** The four tabs' views, and "detail": one customer's, shown while `UI.sel` names one. */
export type ViewName = Tab | 'detail';

const views: Partial<Record<ViewName, View>> = {};
let current: View | undefined;

export function registerView(name: ViewName, view: View): void {
  views[name] = view;
}

/** The view's top heading, where the focus goes when the control that had it is gone. */
function viewHeading(): HTMLElement | null {
  return byId('main').querySelector<HTMLElement>('h1') ?? byId('main');
}

/**
 * Redraws the main area from the view state; the scroll position is left as it is, and a control
 * of the main area that had the focus has it again once redrawn.
 */
export function renderAll(): void {
  byId('brand-text').textContent = S.shopName;
  for (const item of document.querySelectorAll<HTMLElement>('[data-tab]')) {
    const on = UI.sel === null && item.dataset.tab === UI.tab;
    item.classList.toggle('on', on);
    if (on) item.setAttribute('aria-current', 'page');
    else item.removeAttribute('aria-current');
  }
  const view = views[UI.sel !== null ? 'detail' : UI.tab];
  current = view;
  const main = byId('main');
  keepFocus(
    main,
    () => {
      main.innerHTML = view ? view.draw() : '';
      view?.bind?.();
    },
    viewHeading,
  );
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
  delegate(byId('overlay'), 'click', dialogActions);
  byId('overlay').addEventListener('click', (ev) => {
    if (ev.target === ev.currentTarget) closeM();
  });
  installDialogKeys();
}

// ---- sync indicator -----------------------------------------------------------------------------

const SYNC_LABELS: Record<SyncState, string> = { on: 'Sinxron', sync: 'Sinxronlaşır…', off: 'Oflayn' };

/** Draws the indicator's state (the sync layer's hook). */
export function drawSyncPill(state: SyncState): void {
  const pill = maybeId('sync-pill');
  if (!pill) return;
  pill.dataset.state = state;
  byId('sync-lbl').textContent = SYNC_LABELS[state];
}

/**
 * Sets the indicator from the page: "on" only says the network is there, so it shows "on" once the
 * backend has answered, and until then what was last known of it ("Oflayn", or the pending state).
 */
export function setSyncPill(state: SyncState): void {
  if (state === 'on') setSyncHopeful();
  else setSyncState(state);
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
