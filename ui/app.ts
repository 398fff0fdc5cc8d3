// The page's start: the backend client when configured, the callbacks the lower layers call,
// the page-wide timers and events, the shell, and the sign-in screen.

import { sameId } from '../ledger/state';
import { registerOperationHooks } from '../operations/operations';
import { hasBackend } from '../sync/account';
import { initBackend } from '../sync/gateway';
import { registerSyncHooks } from '../sync/hooks';
import { startPulling } from '../sync/pullTriggers';
import { startSync } from '../sync/replay';
import {
  currentAuthMode,
  doEmailAuth,
  doGoogleLogin,
  doLogout,
  enterDemo,
  setAuthMode,
  watchSession,
} from './auth';
import { mConfirm } from './dialog';
import { byId, delegate } from './dom';
import { GOOGLE_MARK } from './icons';
import { installKeyboardWatch } from './keyboard';
import { queueDamagedToast, setAsideToast } from './setAsideText';
import {
  bindNav,
  bindRegions,
  drawNav,
  drawSyncPill,
  registerNavAction,
  registerView,
  renderAll,
  toast,
} from './shell';
import { remapViewIds, UI } from './viewState';
import { customersView, installSearchField, redrawForChanges } from './views/customers';
import { detailView } from './views/detail';
import { reportView } from './views/report';
import { settingsView } from './views/settings';
import { trashView } from './views/trash';

export const CFG_WARNING =
  '⚠ Supabase açarları doldurulmayıb. Aşağıdakı SETUP bölməsinə baxın (kodun başında).';
export const CFG_GOOGLE = 'Əvvəlcə Supabase açarlarını doldurun';
/** A customer this device recorded entries on was removed on another device: the entries went with it. */
export const removedElsewhereText = (name: string): string =>
  `«${name}» başqa cihazda silinib. Bu cihazda ona yazılan qeyd itməyib: müştəri ilə birlikdə «Silinmişlər» bölməsindədir.`;

export const STORAGE_FULL = 'Yaddaş doludur: dəyişikliklər hələlik yalnız bu pəncərədə saxlanılır';

/** The sign-in screen's one click listener and its two Enter keys. */
function bindAuthScreen(): void {
  const screen = byId('auth-screen');
  delegate(screen, 'click', () => ({
    google: () => doGoogleLogin(),
    email: () => void doEmailAuth(),
    mode: (_el, ev) => {
      ev.preventDefault();
      setAuthMode(currentAuthMode() === 'login' ? 'signup' : 'login');
    },
    demo: () => enterDemo(),
  }));
  screen.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || !(ev.target instanceof HTMLInputElement)) return;
    if (ev.target.id === 'auth-email') {
      ev.preventDefault();
      byId('auth-pass').focus();
    } else if (ev.target.id === 'auth-pass') {
      ev.preventDefault();
      void doEmailAuth();
    }
  });
}

/** Without backend settings only the demo can be used. */
function showUnconfigured(): void {
  const warn = byId('cfg-warn');
  warn.textContent = CFG_WARNING;
  warn.hidden = false;
  byId('google-lbl').textContent = CFG_GOOGLE;
  byId<HTMLButtonElement>('google-btn').disabled = true;
}

export function start(): void {
  const client = initBackend();
  byId('google-btn').insertAdjacentHTML('afterbegin', GOOGLE_MARK);
  drawNav();

  registerOperationHooks({ confirm: mConfirm, toast });
  registerSyncHooks({
    syncIndicator: drawSyncPill,
    remapView: (tempId, realId) => {
      remapViewIds(tempId, realId);
      // The detail view's buttons name the customer by id: drawn again with the server id.
      if (UI.sel !== null && sameId(UI.sel, realId)) renderAll();
    },
    redrawList: () => {
      if (UI.sel === null && UI.tab === 'customers') redrawForChanges();
      // The settings hold what the shopkeeper may be typing; they show no customer.
      else if (UI.sel !== null || UI.tab !== 'settings') renderAll();
    },
    storageFull: () => toast(STORAGE_FULL),
    removedElsewhere: (name) => toast(removedElsewhereText(name)),
    setAside: (item) => toast(setAsideToast(item)),
    queueDamaged: (salvaged) => toast(queueDamagedToast(salvaged)),
    resetView: () => {
      Object.assign(UI, {
        tab: 'customers',
        sel: null,
        q: '',
        sort: 'desc',
        fOver: false,
        fRisk: null,
        searching: false,
      });
      UI.expanded.clear();
      UI.activeForm.clear();
    },
  });

  registerView('customers', customersView);
  registerView('report', reportView);
  registerView('trash', trashView);
  registerView('settings', settingsView);
  registerView('detail', detailView);
  registerNavAction('logout', () => doLogout());

  bindNav();
  bindRegions();
  installSearchField(byId('main'));
  installKeyboardWatch();
  startSync(window);
  startPulling(window, document);

  if (!client) showUnconfigured();
  bindAuthScreen();
  if (!hasBackend()) byId<HTMLButtonElement>('email-btn').disabled = true;
  watchSession();
}
