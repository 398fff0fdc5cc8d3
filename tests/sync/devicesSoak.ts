// The two-device soak: one user on two devices (full copies of the page), both acting at random
// on the same customers while a share of each device's requests fail and each goes offline for a
// while; then the faults stop, both send what waits and pull, and both ledgers are compared with
// the stored rows and with each other. The test command runs a short one; a benchmark may run a
// long one through the same function.

import { seeded } from '../../ledger/testing';
import type { Customer } from '../../ledger/types';
import { type Device, openDevice } from './device';
import type { Fault } from './proxy';
import { type Account, entriesOf, isRest, sql } from './support';

export interface DevicesSoakResult {
  ops: number;
  faults: number;
  entries: number;
  lost: number;
  duplicated: number;
  wrongDebts: number;
  /** Customers whose fields on a device differ from the stored ones, or between the devices. */
  wrongFields: number;
}

const FAULTS: Fault[] = ['refuse', 'drop', 'error500'];

/**
 * Runs the soak. `sabotage` (the control) loses one stored entry and changes a name on B alone
 * before the count, so the count can be seen to find a loss and a wrong field.
 */
export async function devicesSoak(
  user: Account,
  seed: number,
  ops: number,
  faultRate = 0.2,
  sabotage = false,
) {
  const rnd = seeded(seed);
  // Faults draw from their own sequence: the acts stay the same whatever the requests' timing.
  const faultRnd = seeded(seed + 1);
  const pick = <T>(list: T[]): T | undefined => list[Math.floor(rnd() * list.length)];
  const A = await openDevice(user);
  const B = await openDevice(user);
  const devices = [A, B];
  let faults = 0;
  for (const d of devices) {
    d.page.proxy.plan = ({ method, path }) => {
      if (!isRest(method, path) || faultRnd() >= faultRate) return null;
      faults++;
      return FAULTS[Math.floor(faultRnd() * FAULTS.length)] ?? null;
    };
  }
  for (const name of ['Əli', 'Vüsal', 'Nigar']) A.m.ops.addCustomer(name, '050', 500);
  await settle(devices, false);
  const recorded = new Set<string>();
  for (let i = 0; i < ops; i++) {
    const d = pick(devices) as Device;
    if (rnd() < 0.04) d.page.online.value = !d.page.online.value;
    act(d, rnd, recorded);
    if (rnd() < 0.1) void d.m.pull.pull();
    if (rnd() < 0.1) await d.m.replay.flushQueue();
    await new Promise((r) => setTimeout(r, rnd() < 0.3 ? 5 : 0));
  }
  for (const d of devices) d.page.proxy.plan = () => null;
  await settle(devices, true);
  if (sabotage) {
    sql(`delete from public.transactions where id = (select max(id) from public.transactions
           where owner_id = '${user.id}' and client_id is not null)`);
    const b = B.m.state.S.customers[0];
    if (b) b.name += ' (yalnız B)';
  }
  const result = tally(user, devices, recorded, ops, faults);
  for (const d of devices) await d.page.close();
  return result;
}

/** One random act of the user on device `d`. */
function act(d: Device, rnd: () => number, recorded: Set<string>): void {
  const S = d.m.state.S;
  const active = S.customers;
  const c = active[Math.floor(rnd() * active.length)] as Customer | undefined;
  const roll = rnd();
  if (!c || roll < 0.05) {
    const removed = S.deleted[0];
    if (removed) d.m.ops.restoreCustomer(removed);
    else d.m.ops.addCustomer(`Yeni ${Math.floor(rnd() * 1000)}`, '051', 300);
  } else if (roll < 0.55) {
    const before = new Set(c.transactions.map((t) => t.clientId));
    d.m.ops.addTransaction(c.id, rnd() < 0.7 ? 'borc' : 'odenis', 1 + Math.floor(rnd() * 40), '');
    for (const t of c.transactions) if (t.clientId && !before.has(t.clientId)) recorded.add(t.clientId);
  } else if (roll < 0.7) {
    const t = c.transactions.find((x) => !x.voided && rnd() < 0.5);
    if (t) d.m.ops.deleteTransaction(c.id, t.id);
  } else if (roll < 0.95) {
    const field = rnd();
    d.m.ops.updateCustomer(
      c,
      field < 0.34 ? `${c.name.split(' ')[0]} ${Math.floor(rnd() * 100)}` : c.name,
      field >= 0.34 && field < 0.67 ? `05${Math.floor(rnd() * 10)}` : c.phone,
      field >= 0.67 ? 100 * (1 + Math.floor(rnd() * 9)) : c.limit,
    );
  } else if (active.length > 1) d.m.ops.deleteCustomer(c);
}

/** Both online, everything sent, both pulled twice (what one sent last reaches the other). */
async function settle(devices: Device[], twice: boolean): Promise<void> {
  for (let round = 0; round < (twice ? 2 : 1); round++) {
    for (const d of devices) {
      d.page.online.value = true;
      await d.page.proxy.settled();
      await d.m.sendOrder.allSent();
      await d.m.replay.flushQueue();
    }
    for (const d of devices) await d.m.pull.pull();
  }
}

function tally(user: Account, devices: Device[], recorded: Set<string>, ops: number, faults: number) {
  const stored = devices[0]?.m.ledgers.ledgerStored(user.id) ?? [];
  const entries = entriesOf(user.id);
  const byClient = new Map<string, number>();
  for (const e of entries) if (e.client_id) byClient.set(e.client_id, (byClient.get(e.client_id) ?? 0) + 1);
  const lost = [...recorded].filter((id) => !byClient.has(id)).length;
  const duplicated = [...byClient.values()].filter((n) => n > 1).length;
  // The stored debt column is the database's own sum of a customer's entries that count.
  const wrongDebts = Number(
    sql(`select count(*) from public.customers c where c.owner_id = '${user.id}' and c.debt <> coalesce((
           select sum(case when t.type = 'borc' then t.amount else -t.amount end) from public.transactions t
            where t.customer_id = c.id and not coalesce(t.voided, false)), 0)`),
  );
  const key = (c: { entries: { voided?: boolean }[] }) =>
    JSON.stringify({ ...c, entries: c.entries.map((e) => ({ ...e, voided: Boolean(e.voided) })) });
  const want = new Set(stored.map(key));
  let wrongFields = 0;
  for (const d of devices) {
    const shown = d.shown();
    wrongFields += shown.filter((c) => !want.has(key(c))).length + Math.max(0, stored.length - shown.length);
  }
  const result: DevicesSoakResult = {
    ops,
    faults,
    entries: entries.length,
    lost,
    duplicated,
    wrongDebts,
    wrongFields,
  };
  return result;
}

export function devicesSoakLine(r: DevicesSoakResult): string {
  return (
    `two devices: ${r.ops} acts, ${r.faults} failed requests, ${r.entries} entries stored; ` +
    `lost ${r.lost}, duplicated ${r.duplicated}, wrong debts ${r.wrongDebts}, wrong fields ${r.wrongFields}`
  );
}
