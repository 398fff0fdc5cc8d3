// The customers view: total and filter cards, sort, search with its search mode, and the list of
// customer cards. Long lists are drawn in parts: the first cards at once, the next ones as the
// end of the drawn part comes near the screen.

import { td } from '../../ledger/dates';
import { esc } from '../../ledger/format';
import { fC, S } from '../../ledger/state';
import type { Customer, RiskLevel } from '../../ledger/types';
import { observeOpenCards } from '../bandWatch';
import { ccH, updateCardStats } from '../card';
import { toggleCard } from '../cardToggle';
import { type RiskOf, riskCache, visibleCustomers } from '../customerList';
import { isDialogOpen } from '../dialog';
import { mAdd } from '../dialogs/customer';
import { type ActionTable, maybeId } from '../dom';
import { watchDrawMore } from '../drawMore';
import { keepFocus } from '../focus';
import { icon } from '../icons';
import { wireOpenForms } from '../inlineForm';
import { pageHeader } from '../markup';
import { onQuickAction } from '../quickActions';
import { renderAll, type View } from '../shell';
import { summaryHtml, updateSummaryStats } from '../summary';
import { bindTxDeletes } from '../txDeletes';
import { keepTyped } from '../typedText';
import { UI } from '../viewState';

/** How many cards are drawn at once, and how many more each time the drawn part runs out. */
export const FIRST_CARDS = 12;
export const MORE_CARDS = 32;

function inSearchMode(): boolean {
  return UI.searching || UI.q !== '';
}

// ---- the list, drawn in parts -------------------------------------------------------------------

let shown: Customer[] = [];
let drawn = 0;
let shownRisk: RiskOf = riskCache(td());
let moreWatch: IntersectionObserver | null = null;

function emptyText(): string {
  return UI.q !== '' || UI.fOver || UI.fRisk !== null ? 'Heç nə tapılmadı' : 'Müştəri yoxdur';
}

function nextCardsHtml(count: number): string {
  const end = Math.min(shown.length, drawn + count);
  let html = '';
  for (let i = drawn; i < end; i++) {
    const c = shown[i];
    if (c) html += ccH(c, shownRisk);
  }
  drawn = end;
  return html;
}

/** A redraw for changes made elsewhere draws at least as many cards as were drawn. */
let keepDrawn = false;

/**
 * The list's content for the current state: the first cards (or as many as were drawn, for a
 * redraw that keeps the page's length and scroll), or the empty text.
 */
function listHtml(riskOf: RiskOf = riskCache(td())): string {
  const atLeast = keepDrawn ? drawn : 0;
  shownRisk = riskOf;
  shown = visibleCustomers(S.customers, UI, shownRisk);
  drawn = 0;
  if (shown.length === 0) return `<div class="empty">${emptyText()}</div>`;
  const cards = nextCardsHtml(Math.max(FIRST_CARDS, atLeast));
  return drawn < shown.length ? `${cards}<div class="more" id="clist-more"></div>` : cards;
}

/** Keeps drawing cards while the end of the drawn part is near the screen. */
function watchMore(): void {
  moreWatch?.disconnect();
  const sentinel = maybeId('clist-more');
  moreWatch = sentinel
    ? watchDrawMore(
        sentinel,
        () => {
          sentinel.insertAdjacentHTML('beforebegin', nextCardsHtml(MORE_CARDS));
          if (UI.expanded.size > 0) afterListDrawn();
          return drawn < shown.length ? 'more' : 'done';
        },
        () => maybeId('clist') !== null,
      )
    : null;
}

// ---- the view -----------------------------------------------------------------------------------

export function rCustomers(): string {
  const search = inSearchMode();
  const day = td();
  const riskOf = riskCache(day);
  return (
    `<div class="cv">${pageHeader('Tarvela', S.shopName)}` +
    `<div class="srow"><div class="sbox" id="sbox">${icon('search', 14, 1.8)}` +
    `<input id="q" type="text" aria-label="Müştəri axtar" placeholder="Müştəri axtar…" value="${esc(UI.q)}" autocomplete="off" spellcheck="false">` +
    `<button class="q-clear" type="button" id="q-clear" data-action="q-clear" aria-label="Təmizlə"${UI.q ? '' : ' hidden'}>` +
    `${icon('cross', 11, 2.2)}</button></div></div>` +
    `${search ? '' : summaryHtml(riskOf, day)}` +
    `<div class="sec-row" id="sec-row"><div class="sec-lbl">${search ? '' : `Müştərilər (${S.customers.length})`}</div>` +
    `<button class="btn-new" type="button" data-action="new">${icon('plus', 13, 2)}Yeni</button></div>` +
    `<div class="clist" id="clist">${listHtml(riskOf)}</div></div>`
  );
}

let clickWatch = false;

/** A void from a card changes only that card and the summary; the list stays as it is. */
function afterCardVoid(id: string): void {
  updateCardStats(id);
  updateSummaryStats(id);
}

/** Open cards just drawn: their forms wired, and all of them watched. */
function afterListDrawn(): void {
  wireOpenForms();
  observeOpenCards();
}

/** Wires a freshly drawn customers view. */
export function bindCustomers(): void {
  if (!clickWatch) {
    clickWatch = true;
    document.addEventListener('click', onPageClick);
    document.addEventListener('keydown', onCardEscape);
  }
  const list = maybeId('clist');
  if (list) bindTxDeletes(list, afterCardVoid);
  afterListDrawn();
  watchMore();
}

/** Redraws the list alone, keeping the search field, its focus and its caret. */
export function refreshCustList(): void {
  const list = maybeId('clist');
  if (!list) {
    renderAll();
    return;
  }
  keepFocus(list, () => {
    list.innerHTML = listHtml();
    afterListDrawn();
  });
  watchMore();
  const clear = maybeId('q-clear');
  if (clear) clear.hidden = UI.q === '';
}

/**
 * Draws the customers view again for changes made elsewhere (another device, the server's
 * answers): the summary and the list as they are now, as many cards as were drawn, so the page
 * keeps its length and scroll, and an open card's form with what was typed in it and the focus.
 */
export function redrawForChanges(): void {
  const typed = keepTyped(maybeId('clist'));
  keepDrawn = true;
  try {
    if (inSearchMode()) refreshCustList();
    else renderAll();
  } finally {
    keepDrawn = false;
  }
  typed();
}

// ---- events -------------------------------------------------------------------------------------

function idOf(el: HTMLElement): string | undefined {
  return el.closest<HTMLElement>('.cc')?.dataset.id;
}

function openDetail(el: HTMLElement, ev: Event): void {
  ev.stopPropagation();
  const id = idOf(el);
  if (id === undefined) return;
  UI.sel = fC(id)?.id ?? id;
  renderAll();
  window.scrollTo(0, 0);
}

const customerActions: ActionTable = {
  'q-clear': (_el, ev) => {
    ev.stopPropagation();
    UI.q = '';
    const field = maybeId<HTMLInputElement>('q');
    if (field) field.value = '';
    refreshCustList();
    field?.focus();
  },
  risk: (el) => {
    const level = el.dataset.level as RiskLevel;
    UI.fRisk = UI.fRisk === level ? null : level;
    renderAll();
  },
  over: () => {
    UI.fOver = !UI.fOver;
    renderAll();
  },
  sort: () => {
    UI.sort = UI.sort === 'desc' ? 'asc' : 'desc';
    renderAll();
  },
  card: (el, ev) => {
    ev.stopPropagation();
    const wrap = el.closest<HTMLElement>('.cc');
    const id = wrap?.dataset.id;
    if (wrap && id !== undefined) toggleCard(id, wrap);
  },
  new: () => mAdd(),
  qa: onQuickAction,
  profile: openDetail,
  all: openDetail,
};

export const customersView: View = { draw: rCustomers, bind: bindCustomers, actions: customerActions };

/** Escape on a control of an open card closes the card; the focus stays on its row. */
function onCardEscape(ev: KeyboardEvent): void {
  if (ev.key !== 'Escape' || ev.defaultPrevented || isDialogOpen()) return;
  const at = document.activeElement;
  const wrap = at instanceof HTMLElement ? at.closest<HTMLElement>('#clist .cc.open') : null;
  const id = wrap?.dataset.id;
  if (!wrap || id === undefined || !UI.expanded.has(id)) return;
  ev.preventDefault();
  toggleCard(id, wrap);
  wrap.querySelector<HTMLElement>('.cc-row')?.focus({ preventScroll: true });
}

/** Search mode ends with a click on empty page space. */
const KEEPS_SEARCH = '#sbox, .cc, button, input, textarea, select, #sec-row, #bnav, .s-item, #overlay';

function onPageClick(ev: MouseEvent): void {
  if (!UI.searching) return;
  const target = ev.target instanceof Element ? ev.target : null;
  if (target?.closest(KEEPS_SEARCH)) return;
  UI.q = '';
  UI.searching = false;
  if (document.activeElement instanceof HTMLElement && document.activeElement.id === 'q') {
    document.activeElement.blur();
  }
  renderAll();
}

function isSearchField(el: unknown): el is HTMLInputElement {
  return el instanceof HTMLInputElement && el.id === 'q';
}

/** The search field's focus and typing, listened for once on the main area. */
export function installSearchField(main: HTMLElement): void {
  main.addEventListener('focusin', (ev) => {
    if (!isSearchField(ev.target) || UI.searching) return;
    UI.searching = true;
    renderAll();
    const field = maybeId<HTMLInputElement>('q');
    if (field) {
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
    }
  });
  main.addEventListener('input', (ev) => {
    if (!isSearchField(ev.target)) return;
    UI.q = ev.target.value;
    refreshCustList();
  });
  main.addEventListener('focusout', (ev) => {
    if (!isSearchField(ev.target)) return;
    setTimeout(leaveEmptySearch, 120);
  });
  // A finger held on a card past the 120 ms would see the list redrawn under it and its tap
  // lost: while a press lasts, leaving waits, and happens once the press has given its click.
  document.addEventListener('pointerdown', () => (pressing = true), true);
  const release = (): void => {
    pressing = false;
    if (!leaveAfterPress) return;
    leaveAfterPress = false;
    setTimeout(leaveEmptySearch, 0);
  };
  document.addEventListener('pointerup', release, true);
  document.addEventListener('pointercancel', release, true);
}

let pressing = false;
let leaveAfterPress = false;

/** Search mode ends when the field has lost its focus with nothing typed. */
function leaveEmptySearch(): void {
  if (isSearchField(document.activeElement) || UI.q !== '' || !UI.searching) return;
  if (pressing) {
    leaveAfterPress = true;
    return;
  }
  UI.searching = false;
  renderAll();
}
