// An import's customer as the ordinary ledger changes a shopkeeper would have made by hand: the new
// customer, each entry (a voided one recorded voided), and the removal of one the export had in the
// trash. They are made when the import runs, against the ledger as it is then: a customer or an
// entry it has by now (the same client id) is not made again.

import type { LedgerChange } from './change';
import type { ImportGroup } from './importPlan';
import type { Customer, Id, LedgerState } from './types';

function byClientId(state: LedgerState, clientId: string): Customer | undefined {
  return (
    state.customers.find((c) => c.clientId === clientId) ?? state.deleted.find((c) => c.clientId === clientId)
  );
}

/** What the moment of the import gives: a new record's temporary id, a stamp of the act, the day. */
export interface ImportMoment {
  newId(): Id;
  stamp(): number;
  /** The day of an entry that has none (a list's opening debt), and of nothing else. */
  today: string;
}

/** The changes that bring this customer in. */
export function importChanges(g: ImportGroup, state: LedgerState, at: ImportMoment): LedgerChange[] {
  const changes: LedgerChange[] = [];
  const own = byClientId(state, g.clientId);
  const customerId = own?.id ?? at.newId();
  if (!own)
    changes.push({
      kind: 'addCustomer',
      id: customerId,
      clientId: g.clientId,
      name: g.name,
      phone: g.phone,
      limit: g.limit,
    });
  const have = new Set(own?.transactions.map((t) => t.clientId));
  for (const e of g.entries) {
    if (have.has(e.clientId)) continue;
    changes.push({
      kind: 'addEntry',
      customerId,
      entry: {
        id: at.newId(),
        clientId: e.clientId,
        type: e.type,
        amount: e.amount,
        date: e.date ?? at.today,
        note: e.note,
        ...(e.voided ? { voided: true } : {}),
      },
    });
  }
  // Only a customer this import makes goes to the trash: one already here stays where the shopkeeper put it.
  if (!own && g.removedDay)
    changes.push({ kind: 'removeCustomer', customerId, day: g.removedDay, stamp: at.stamp() });
  return changes;
}
