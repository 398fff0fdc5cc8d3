// The view state: which view is drawn and how the customers view is filtered, sorted and opened.
// One record for the page's whole life; signing out or in does not reset it.

import type { Id, RiskLevel, TxType } from '../ledger/types';

export type Tab = 'customers' | 'report' | 'trash' | 'settings';

export const TABS: readonly Tab[] = ['customers', 'report', 'trash', 'settings'];

export interface ViewState {
  tab: Tab;
  /** The customer whose detail view is shown; wins over `tab`. */
  sel: Id | null;
  /** Search text of the customers view. */
  q: string;
  sort: 'desc' | 'asc';
  fOver: boolean;
  fRisk: RiskLevel | null;
  /** Open cards, by the text form of the customer id. */
  expanded: Set<string>;
  /** The inline entry form open in a card, by the text form of the customer id. */
  activeForm: Map<string, TxType>;
  searching: boolean;
}

export const UI: ViewState = {
  tab: 'customers',
  sel: null,
  q: '',
  sort: 'desc',
  fOver: false,
  fRisk: null,
  expanded: new Set(),
  activeForm: new Map(),
  searching: false,
};

/** Moves the view's marks from a customer's temporary id to its server id. */
export function remapViewIds(tempId: string, realId: Id): void {
  const real = String(realId);
  if (UI.sel !== null && String(UI.sel) === tempId) UI.sel = realId;
  if (UI.expanded.delete(tempId)) UI.expanded.add(real);
  const form = UI.activeForm.get(tempId);
  if (form) {
    UI.activeForm.delete(tempId);
    UI.activeForm.set(real, form);
  }
}
