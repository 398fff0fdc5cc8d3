// A device of a user in a test: a full copy of the page's modules (its own ledger, queue, storage
// and client through its own fault proxy), signed in and with the user's whole ledger read.

import { expect, vi } from 'vitest';
import type { Customer } from '../../ledger/types';
import type { Account, Page } from './support';

async function loadDevice() {
  vi.resetModules();
  const [support, ops, pull, state, ledgerOwner, sendOrder, live, hooks, ledgers, replay] = await Promise.all(
    [
      import('./support'),
      import('../../operations/operations'),
      import('../../sync/pull'),
      import('../../ledger/state'),
      import('../../sync/ledgerOwner'),
      import('../../sync/sendOrder'),
      import('../../sync/live'),
      import('../../sync/hooks'),
      import('./ledgers'),
      import('../../sync/replay'),
    ],
  );
  return { support, ops, pull, state, ledgerOwner, sendOrder, live, hooks, ledgers, replay };
}

type Mods = Awaited<ReturnType<typeof loadDevice>>;

export interface Device {
  m: Mods;
  page: Page;
  told: string[];
  customer(name: string): Customer;
  shown(): ReturnType<Mods['ledgers']['ledgerShown']>;
}

export async function openDevice(
  user: Account,
  direct: Parameters<Mods['support']['openPage']>[0] = false,
): Promise<Device> {
  const m = await loadDevice();
  const page = await m.support.openPage(direct);
  await page.signIn(user);
  m.ledgerOwner.takeLedger(user.id);
  const told: string[] = [];
  m.hooks.registerSyncHooks({ removedElsewhere: (name) => told.push(name) });
  expect(await m.pull.bringLedger()).toBe('loaded');
  return {
    m,
    page,
    told,
    customer: (name) =>
      m.state.S.customers.concat(m.state.S.deleted).find((c) => c.name === name) as Customer,
    shown: () => m.ledgers.ledgerShown(m.state.S.customers.concat(m.state.S.deleted)),
  };
}
