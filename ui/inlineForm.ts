// The inline entry form in an open card: opened, switched and closed with animation, wired to
// record the entry, and what the card and the summary show afterwards, updated in place.

import { AMOUNT_PROBLEM_TEXT, readAmount } from '../ledger/amount';
import { round2 } from '../ledger/format';
import type { TxType } from '../ledger/types';
import { tryAddTransaction } from '../operations/operations';
import { showCardDelta } from './amountBadge';
import { nextRun } from './anim';
import { cardEl, updateCardStats } from './card';
import { CARD_CURVE } from './ease';
import { buildFormHtml } from './entryForm';
import { toast } from './shell';
import { updateSummaryStats } from './summary';
import { UI } from './viewState';

/** The form slot of a customer's card, or null when the card is not on screen. */
export function getFormSlot(id: string): HTMLElement | null {
  return cardEl(id)?.querySelector<HTMLElement>('.form-slot') ?? null;
}

/** Marks the quick-action button of `activeType` and unmarks the others (all for none). */
export function updateQaBtns(id: string, activeType: TxType | null): void {
  const wrap = cardEl(id);
  if (!wrap) return;
  for (const btn of wrap.querySelectorAll<HTMLElement>('.qa-b')) {
    btn.classList.toggle('on', activeType !== null && btn.dataset.kind === activeType);
  }
}

/**
 * A field of a closing form gives up the focus first: a field taken out of the page while focused
 * reports no focus loss, and the shell would keep the bottom bar away as if still typing. The
 * focus goes to the quick action that opened the form, so the keyboard carries on from there.
 */
function releaseFocus(slot: HTMLElement): void {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement) || !slot.contains(el)) return;
  const kind = slot.querySelector<HTMLElement>('.if')?.dataset.kind;
  const opener = kind ? slot.closest('.cc')?.querySelector<HTMLElement>(`.qa-b[data-kind="${kind}"]`) : null;
  if (opener) opener.focus({ preventScroll: true });
  else el.blur();
}

function resetSlotStyle(slot: HTMLElement): void {
  for (const p of ['height', 'opacity', 'overflow', 'transition'] as const) slot.style[p] = '';
  slot.inert = false;
}

/** Empties a slot at once, stopping any animation of it. */
export function clearFormSlot(slot: HTMLElement): void {
  nextRun(slot);
  releaseFocus(slot);
  slot.innerHTML = '';
  resetSlotStyle(slot);
}

function closeSlot(slot: HTMLElement, current: () => boolean): void {
  releaseFocus(slot);
  if (!slot.firstElementChild) {
    clearFormSlot(slot);
    return;
  }
  // A closing form's fields are still there for 0.3 s; Tab must not reach them, or the focus is
  // lost with them when they go.
  slot.inert = true;
  slot.style.transition = 'none';
  slot.style.overflow = 'hidden';
  slot.style.height = `${slot.offsetHeight}px`;
  // The start height is committed by a style pass alone; no second layout.
  void getComputedStyle(slot).opacity;
  slot.style.transition = `height 0.3s ${CARD_CURVE}, opacity 0.2s ease`;
  slot.style.height = '0px';
  slot.style.opacity = '0';
  setTimeout(() => {
    if (current()) clearFormSlot(slot);
  }, 300);
}

function switchSlot(slot: HTMLElement, id: string, html: string, current: () => boolean): void {
  slot.style.transition = 'opacity 0.15s';
  slot.style.opacity = '0';
  setTimeout(() => {
    if (!current()) return;
    // A switch that interrupts an opening or a closing shows the whole new form.
    slot.style.height = '';
    slot.style.overflow = '';
    slot.inert = false;
    slot.innerHTML = html;
    bindFormSlot(id);
    requestAnimationFrame(() => {
      if (!current()) return;
      slot.style.transition = 'opacity 0.18s';
      slot.style.opacity = '1';
      setTimeout(() => {
        if (!current()) return;
        resetSlotStyle(slot);
        slot.querySelector<HTMLInputElement>('.if-amt')?.focus();
      }, 200);
    });
  }, 150);
}

function openSlot(slot: HTMLElement, id: string, html: string, current: () => boolean, focus: boolean): void {
  slot.style.transition = 'none';
  slot.style.height = '0px';
  slot.style.opacity = '0';
  slot.style.overflow = 'hidden';
  slot.inert = false;
  slot.innerHTML = html;
  bindFormSlot(id);
  // Opened from the keyboard, the form takes what is typed next while it grows.
  if (focus) slot.querySelector<HTMLInputElement>('.if-amt')?.focus({ preventScroll: true });
  requestAnimationFrame(() => {
    if (!current()) return;
    const h = slot.scrollHeight;
    requestAnimationFrame(() => {
      if (!current()) return;
      slot.style.transition = `height 0.35s ${CARD_CURVE}, opacity 0.25s ease`;
      slot.style.height = `${h}px`;
      slot.style.opacity = '1';
      setTimeout(() => {
        if (current()) resetSlotStyle(slot);
      }, 380);
    });
  });
}

/**
 * Opens, switches to, or (type null) closes the card's entry form, with animation; `focus` puts
 * the focus in the amount field of a form that opens (a switched one always takes it).
 */
export function setFormSlot(id: string, type: TxType | null, focus = false): void {
  const slot = getFormSlot(id);
  if (!slot) return;
  const current = nextRun(slot);
  const html = buildFormHtml(id, type);
  if (!html) closeSlot(slot, current);
  else if (slot.firstElementChild) switchSlot(slot, id, html, current);
  else openSlot(slot, id, html, current, focus);
}

/** Closes the card's form and unmarks its buttons; nothing was recorded. */
function dropForm(id: string): void {
  UI.activeForm.delete(id);
  setFormSlot(id, null);
  updateQaBtns(id, null);
}

/**
 * "Borc" or "Ödəniş": opens that form, switches to it, or closes it when it is the one open;
 * `focus` (pressed from the keyboard) puts the focus in the amount field of the form it opens.
 */
export function toggleForm(id: string, kind: TxType, focus = false): void {
  const next = UI.activeForm.get(id) === kind ? null : kind;
  if (next) UI.activeForm.set(id, next);
  else UI.activeForm.delete(id);
  updateQaBtns(id, next);
  setFormSlot(id, next, focus);
}

/** After the entry was recorded: the card and the summary in place, the badge, the form closed. */
function recorded(id: string, kind: TxType, amount: number): void {
  UI.activeForm.delete(id);
  // The closing form measures its slot first, while nothing has yet changed the layout.
  setFormSlot(id, null);
  updateQaBtns(id, null);
  toast(kind === 'borc' ? 'Borc əlavə edildi' : 'Ödəniş qeyd edildi');
  updateCardStats(id);
  updateSummaryStats(id);
  const wrap = cardEl(id);
  if (wrap) showCardDelta(wrap, amount, kind === 'borc');
}

/** Wires the form shown in the card's slot; a form already wired is left as it is. */
export function bindFormSlot(id: string): void {
  const form = getFormSlot(id)?.querySelector<HTMLElement>('.if');
  if (!form || form.dataset.wired) return;
  form.dataset.wired = '1';
  const kind = form.dataset.kind === 'odenis' ? 'odenis' : 'borc';
  const amountField = form.querySelector<HTMLInputElement>('.if-amt');
  const noteField = form.querySelector<HTMLInputElement>('.if-note');
  const submit = form.querySelector<HTMLElement>('.if-go');
  if (!amountField || !noteField || !submit) return;

  submit.addEventListener('click', (ev) => {
    ev.stopPropagation();
    // A form whose entry is recorded is on its way out; a repeated Enter records nothing more.
    if (form.dataset.done) return;
    const read = readAmount(amountField.value);
    if (!read.ok) {
      toast(AMOUNT_PROBLEM_TEXT[read.problem]);
      amountField.focus();
      return;
    }
    const amount = read.value;
    const note = noteField.value.trim();
    tryAddTransaction(id, kind, amount, note, (added) => {
      form.dataset.done = '1';
      if (added) recorded(id, kind, round2(amount));
      else dropForm(id);
    });
  });
  form.querySelector('.if-cancel')?.addEventListener('click', (ev) => {
    ev.stopPropagation();
    dropForm(id);
  });
  for (const field of [amountField, noteField]) {
    field.addEventListener('click', (ev) => ev.stopPropagation());
    field.addEventListener('keydown', (ev) => {
      if (ev.isComposing) return;
      if (ev.key === 'Escape') {
        ev.preventDefault();
        dropForm(id);
        return;
      }
      if (ev.key !== 'Enter') return;
      ev.preventDefault();
      submit.click();
    });
  }
}

/** Wires the forms of open cards drawn with their form showing (after a full or partial draw). */
export function wireOpenForms(): void {
  for (const id of UI.activeForm.keys()) if (UI.expanded.has(id)) bindFormSlot(id);
}
