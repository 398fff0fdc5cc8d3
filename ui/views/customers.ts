// The customers view: total and filter cards, sort, search with its search mode, and the list of
// customer cards. Long lists are drawn in parts: the first cards at once, the next ones as the
// end of the drawn part comes near the screen.

import { td } from '../../ledger/dates';
import { esc, fmt, ini } from '../../ledger/format';
import { totalDebt } from '../../ledger/risk';
import { fC, S } from '../../ledger/state';
import type { Customer, Risk, RiskLevel, Transaction } from '../../ledger/types';
import { isOverLimit, type RiskOf, riskCache, usageShare, visibleCustomers } from '../customerList';
import { type ActionTable, maybeId } from '../dom';
import { icon } from '../icons';
import { renderAll } from '../shell';
import { UI } from '../viewState';

/** How many cards are drawn at once, and how many more each time the drawn part runs out. */
export const FIRST_CARDS = 12;
export const MORE_CARDS = 32;
/** The next cards are drawn while the end of the drawn part is this close below the screen. */
const MORE_MARGIN_PX = 400;

// ---- what the card panel, the dialogs and the void buttons add -------------------------------

/** Actions that the card panel, the customer dialog and the void buttons supply. */
export interface CardHooks {
  /** A click on a card's row: open or close its panel. */
  toggle(id: string, wrap: HTMLElement): void;
  /** A quick-action button of an open card: "borc", "odenis", "edit" or "del". */
  quickAction(id: string, kind: string, button: HTMLElement): void;
  /** After cards were drawn: draw open forms again, watch open cards. */
  afterCardsDrawn(list: HTMLElement): void;
  /** A void button: the entry's customer and id. */
  voidTx(customerId: string, txId: string): void;
  /** "Yeni": the new-customer dialog. */
  newCustomer(): void;
}

/** Opens or closes a card at once, one open card at a time. */
function toggleInPlace(id: string, wrap: HTMLElement): void {
  if (UI.expanded.has(id)) {
    UI.expanded.delete(id);
    UI.activeForm.delete(id);
  } else {
    const others = [...UI.expanded];
    UI.expanded.clear();
    for (const other of others) {
      UI.activeForm.delete(other);
      redrawCard(other);
    }
    UI.activeForm.delete(id);
    UI.expanded.add(id);
  }
  const c = fC(id);
  if (c) wrap.outerHTML = ccH(c);
}

const hooks: CardHooks = {
  toggle: toggleInPlace,
  quickAction: () => {},
  afterCardsDrawn: () => {},
  voidTx: () => {},
  newCustomer: () => {},
};

export function registerCardHooks(h: Partial<CardHooks>): void {
  Object.assign(hooks, h);
}

// ---- markup -----------------------------------------------------------------------------------

const money = (n: number): string => `${fmt(n)} ₼`;

export function riskTagHtml(r: Risk | undefined): string {
  if (!r) return '';
  return `<span class="rtag ${r.level}">${icon(r.level === 'high' ? 'alert' : 'info', 9, 2.5)}${esc(r.label)}</span>`;
}

function txItemHtml(c: Customer, t: Transaction): string {
  const debt = t.type === 'borc';
  const del = t.voided
    ? ''
    : `<button class="tx-del" data-action="void" data-cid="${esc(c.id)}" data-tid="${esc(t.id)}" aria-label="Sil">` +
      `${icon('trash', 11, 2)}</button>`;
  return (
    `<div class="tx ${debt ? 'borc' : 'odenis'}${t.voided ? ' void' : ''}"><div class="tx-l">` +
    `<div class="tx-type">${icon(debt ? 'plus' : 'check', 11, 2)}<span class="tx-tl">${debt ? 'Borc' : 'Ödəniş'}</span>` +
    `${t.voided ? '<span class="tx-tag">silinib</span>' : ''}</div>` +
    `<div class="tx-day">${esc(t.date)}${t.note ? ` · ${esc(t.note)}` : ''}</div></div>` +
    `<div class="tx-r"><span class="tx-amt">${debt ? '+' : '-'}${money(t.amount)}</span>${del}</div></div>`
  );
}

/** The recent preview of a card: the last three entries, newest first, and the link to all. */
export function recentHtml(c: Customer): string {
  const txs = c.transactions;
  if (txs.length === 0) {
    return '<div class="rc-head nopad">Son əməliyyatlar</div><div class="rc-none">Hələ əməliyyat yoxdur</div>';
  }
  let html = '<div class="rc-head">Son əməliyyatlar</div>';
  for (let i = txs.length - 1; i >= Math.max(0, txs.length - 3); i--) {
    const t = txs[i];
    if (t) html += txItemHtml(c, t);
  }
  if (txs.length > 3)
    html += `<button class="rc-all" data-action="all">Bütün ${txs.length} əməliyyata bax →</button>`;
  return html;
}

/** An open card's panel: quick actions, the slot of the entry form, the recent preview, the detail link. */
export function panelHtml(c: Customer): string {
  const qa = (kind: string, ic: Parameters<typeof icon>[0], label: string) =>
    `<button class="qa-b qa-${kind}" data-action="qa" data-kind="${kind}">${icon(ic, 15, 1.8)}<span>${label}</span></button>`;
  return (
    `<div class="qa">${qa('borc', 'plus', 'Borc')}${qa('odenis', 'check', 'Ödəniş')}${qa('edit', 'edit', 'Düzəlt')}` +
    `${qa('del', 'trash', 'Sil')}</div><div class="form-slot"></div>` +
    `<div class="recent">${recentHtml(c)}</div>` +
    `<button class="cc-link" data-action="profile">Tam profil${icon('right', 12, 2)}</button>`
  );
}

/**
 * One customer card. A closed card's panel is empty: its content is drawn when the card opens,
 * so a long list carries only what is on show.
 */
export function ccH(c: Customer, riskOf?: RiskOf): string {
  const id = String(c.id);
  const over = isOverLimit(c);
  const open = UI.expanded.has(id);
  const risk = riskOf ? riskOf(c) : riskCache(td())(c);
  const phone = c.phone ? esc(c.phone) : '';
  const meta = over ? `${phone}${phone ? ' · ' : ''}<span class="lim-x">limit aşıldı</span>` : phone;
  return (
    `<div class="cc${over ? ' over' : ''}${open ? ' open' : ''}" data-id="${esc(id)}">` +
    `<div class="cc-row" data-action="card"><div class="av">${esc(ini(c.name))}</div>` +
    `<div class="cc-mid"><div class="cc-name">${esc(c.name)}</div><div class="cc-meta">${meta}</div></div>` +
    `<div class="cc-right"><div class="cc-debt">${money(c.debt)}</div><div class="cc-lim">/ ${money(c.limit)}</div></div>` +
    `${icon('down', 16, 1.8, 'cc-chev')}</div>` +
    `<div class="cc-risk${risk ? ' pad' : ''}">${riskTagHtml(risk)}</div>` +
    `<div class="cc-bar"><div class="cc-track"><div class="cc-fill" style="width:${usageShare(c)}%"></div></div></div>` +
    `<div class="cc-panel">${open ? panelHtml(c) : ''}</div></div>`
  );
}

function inSearchMode(): boolean {
  return UI.searching || UI.q !== '';
}

interface Counts {
  total: number;
  risk: Record<RiskLevel, number>;
  over: number;
}

function counts(riskOf: RiskOf): Counts {
  const risk: Record<RiskLevel, number> = { high: 0, mid: 0, low: 0 };
  let over = 0;
  for (const c of S.customers) {
    if (isOverLimit(c)) over++;
    const r = riskOf(c);
    if (r) risk[r.level]++;
  }
  return { total: totalDebt(S.customers), risk, over };
}

const RISK_CARDS: readonly [RiskLevel, string, string][] = [
  ['high', 'Yüksək', 'Riskli'],
  ['mid', 'Orta', 'Diqqət'],
  ['low', 'Etibarlı', 'Vaxtında'],
];

function summaryHtml(riskOf: RiskOf): string {
  const n = counts(riskOf);
  const riskCards = RISK_CARDS.map(
    ([level, label, caption]) =>
      `<button class="fc fc-${level}${UI.fRisk === level ? ' on' : ''}" data-action="risk" data-level="${level}">` +
      `<div class="fc-lbl">${label}</div><div class="fc-n" id="n-${level}">${n.risk[level]}</div>` +
      `<div class="fc-cap">${caption}</div></button>`,
  ).join('');
  return (
    `<div class="tot-row"><div class="tot"><div class="tot-lbl">Cəmi Borc</div>` +
    `<div class="tot-amt" id="tot-amt">${money(n.total)}</div>` +
    `<div class="tot-cnt">${S.customers.length} müştəri</div></div></div>` +
    `<div class="fgrid">${riskCards}` +
    `<button class="fc fc-over${UI.fOver ? ' on' : ''}" data-action="over"><div class="fc-lbl">Limit Aşan</div>` +
    `<div class="fc-n" id="n-over">${n.over}</div><div class="fc-cap" id="cap-over">${n.over > 0 ? 'Diqqət' : 'Yaxşıdır'}</div>` +
    `</button></div>` +
    `<div class="sortrow"><button class="sort-btn" data-action="sort">${icon('sort', 12, 2)}` +
    `${UI.sort === 'asc' ? 'Artan' : 'Azalan'}</button></div>`
  );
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

/** The list's content for the current state: the first cards, or the empty text. */
function listHtml(riskOf: RiskOf = riskCache(td())): string {
  shownRisk = riskOf;
  shown = visibleCustomers(S.customers, UI, shownRisk);
  drawn = 0;
  if (shown.length === 0) return `<div class="empty">${emptyText()}</div>`;
  const cards = nextCardsHtml(FIRST_CARDS);
  return drawn < shown.length ? `${cards}<div class="more" id="clist-more"></div>` : cards;
}

/** Keeps drawing cards while the end of the drawn part is near the screen. */
function watchMore(): void {
  moreWatch?.disconnect();
  moreWatch = null;
  const sentinel = maybeId('clist-more');
  if (!sentinel) return;
  const watch = new IntersectionObserver(
    (entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      const list = maybeId('clist');
      if (!list || !sentinel.isConnected) {
        watch.disconnect();
        return;
      }
      sentinel.insertAdjacentHTML('beforebegin', nextCardsHtml(MORE_CARDS));
      if (drawn >= shown.length) {
        sentinel.remove();
        watch.disconnect();
      } else {
        // Watched afresh, so a sentinel that is still near the screen reports again.
        watch.unobserve(sentinel);
        watch.observe(sentinel);
      }
      hooks.afterCardsDrawn(list);
    },
    { rootMargin: `0px 0px ${MORE_MARGIN_PX}px 0px` },
  );
  watch.observe(sentinel);
  moreWatch = watch;
}

// ---- the view -----------------------------------------------------------------------------------

export function rCustomers(): string {
  const search = inSearchMode();
  const riskOf = riskCache(td());
  return (
    `<div class="cv"><header class="ph"><div class="ph-eye">Tarvela</div><h1 class="ph-title">${esc(S.shopName)}</h1></header>` +
    `<div class="srow"><div class="sbox" id="sbox">${icon('search', 14, 1.8)}` +
    `<input id="q" type="text" placeholder="Müştəri axtar…" value="${esc(UI.q)}" autocomplete="off" spellcheck="false">` +
    `<button class="q-clear" id="q-clear" data-action="q-clear" aria-label="Təmizlə"${UI.q ? '' : ' hidden'}>` +
    `${icon('cross', 11, 2.2)}</button></div></div>` +
    `${search ? '' : summaryHtml(riskOf)}` +
    `<div class="sec-row" id="sec-row"><div class="sec-lbl">${search ? '' : `Müştərilər (${S.customers.length})`}</div>` +
    `<button class="btn-new" data-action="new">${icon('plus', 13, 2)}Yeni</button></div>` +
    `<div class="clist" id="clist">${listHtml(riskOf)}</div></div>`
  );
}

let clickWatch = false;

/** Wires a freshly drawn customers view. */
export function bindCustomers(): void {
  if (!clickWatch) {
    clickWatch = true;
    document.addEventListener('click', onPageClick);
  }
  const list = maybeId('clist');
  if (list) hooks.afterCardsDrawn(list);
  watchMore();
}

/** Redraws the list alone, keeping the search field, its focus and its caret. */
export function refreshCustList(): void {
  const list = maybeId('clist');
  if (!list) {
    renderAll();
    return;
  }
  list.innerHTML = listHtml();
  hooks.afterCardsDrawn(list);
  watchMore();
  const clear = maybeId('q-clear');
  if (clear) clear.hidden = UI.q === '';
}

/** Rewrites the summary's figures in place; nothing while the summary is not shown. */
export function updateSummaryStats(): void {
  const amount = maybeId('tot-amt');
  if (!amount) return;
  const n = counts(riskCache(td()));
  amount.textContent = money(n.total);
  for (const level of ['high', 'mid', 'low'] as const) {
    const el = maybeId(`n-${level}`);
    if (el) el.textContent = String(n.risk[level]);
  }
  const over = maybeId('n-over');
  if (over) over.textContent = String(n.over);
  const caption = maybeId('cap-over');
  if (caption) caption.textContent = n.over > 0 ? 'Diqqət' : 'Yaxşıdır';
}

function cardEl(id: string): HTMLElement | null {
  const list = maybeId('clist');
  if (!list) return null;
  for (const el of list.querySelectorAll<HTMLElement>('.cc')) if (el.dataset.id === id) return el;
  return null;
}

function redrawCard(id: string): void {
  const wrap = cardEl(id);
  const c = fC(id);
  if (wrap && c) wrap.outerHTML = ccH(c);
}

/** Refreshes one card in place after its customer changed; it keeps its place in the list. */
export function updateCardStats(id: string): void {
  const c = fC(id);
  const wrap = cardEl(id);
  if (!c || !wrap) return;
  const over = isOverLimit(c);
  wrap.classList.toggle('over', over);
  const debt = wrap.querySelector('.cc-debt');
  if (debt) debt.textContent = money(c.debt);
  const fill = wrap.querySelector<HTMLElement>('.cc-fill');
  if (fill) fill.style.width = `${usageShare(c)}%`;
  const recent = wrap.querySelector('.recent');
  if (recent) recent.innerHTML = recentHtml(c);
  const risk = wrap.querySelector('.cc-risk');
  if (risk) risk.innerHTML = riskTagHtml(riskCache(td())(c));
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

export const customerActions: ActionTable = {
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
  new: () => hooks.newCustomer(),
  card: (el, ev) => {
    ev.stopPropagation();
    const wrap = el.closest<HTMLElement>('.cc');
    const id = wrap?.dataset.id;
    if (wrap && id !== undefined) hooks.toggle(id, wrap);
  },
  qa: (el, ev) => {
    ev.stopPropagation();
    const id = idOf(el);
    if (id !== undefined) hooks.quickAction(id, el.dataset.kind ?? '', el);
  },
  profile: openDetail,
  all: openDetail,
  void: (el, ev) => {
    ev.stopPropagation();
    const cid = el.dataset.cid;
    const tid = el.dataset.tid;
    if (cid && tid) hooks.voidTx(cid, tid);
  },
};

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
    setTimeout(() => {
      if (isSearchField(document.activeElement) || UI.q !== '' || !UI.searching) return;
      UI.searching = false;
      renderAll();
    }, 120);
  });
}
