// A device of a user in a test: a full copy of the page's modules (its own ledger, queue, storage
// and client through its own fault proxy), signed in and with the user's whole ledger read.

import { expect, vi } from 'vitest';
import type { Customer } from '../../ledger/types';
import type { Account, Page } from './support';

/** The page's modules, loaded afresh: this device's own copy of every module state. */
async function loadDevice() {
  vi.resetModules();
  return {
    support: await import('./support'),
    ops: await import('../../operations/operations'),
    pull: await import('../../sync/pull'),
    state: await import('../../ledger/state'),
    ledgerOwner: await import('../../sync/ledgerOwner'),
    sendOrder: await import('../../sync/sendOrder'),
    live: await import('../../sync/live'),
    hooks: await import('../../sync/hooks'),
    ledgers: await import('./ledgers'),
    replay: await import('../../sync/replay'),
    keptLedger: await import('../../sync/keptLedger'),
    ledgerCache: await import('../../sync/ledgerCache'),
    cursor: await import('../../sync/cursor'),
    pullTriggers: await import('../../sync/pullTriggers'),
    importRun: await import('../../ui/importRun'),
    importRead: await import('../../ledger/importRead'),
  };
}

type Mods = Awaited<ReturnType<typeof loadDevice>>;

export interface Device {
  m: Mods;
  page: Page;
  told: string[];
  customer(name: string): Customer;
  shown(): ReturnType<Mods['ledgers']['ledgerShown']>;
}

/** A device signed in as `user`; it reads the ledger unless `read` is false (it starts from `stored`). */
export async function openDevice(
  user: Account,
  direct: Parameters<Mods['support']['openPage']>[0] = false,
  stored?: Parameters<Mods['support']['openPage']>[1],
  read = true,
): Promise<Device> {
  const m = await loadDevice();
  const page = await m.support.openPage(direct, stored);
  await page.signIn(user);
  m.ledgerOwner.takeLedger(user.id);
  const told: string[] = [];
  m.hooks.registerSyncHooks({ removedElsewhere: (name) => told.push(name) });
  if (read) expect(await m.pull.bringLedger()).toBe('loaded');
  return {
    m,
    page,
    told,
    customer: (name) =>
      m.state.S.customers.concat(m.state.S.deleted).find((c) => c.name === name) as Customer,
    shown: () => m.ledgers.ledgerShown(m.state.S.customers.concat(m.state.S.deleted)),
  };
}
