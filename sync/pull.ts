// The pull: what changed in the signed-in user's shop since the ledger in memory last read it,
// read with plain queries and applied through `applyChange`, with what still waits for the backend
// applied again on top. It reads the shop's head (the number of its last change; no row means
// none yet), then the rows of shops, customers, entries and tombstones whose change number is
// above the cursor and at most the head, in pages past the read cap, each page starting after the
// last number read. Every change up to the head has committed once the head shows it, so a row
// changed again while the pages are read only moves above the head, for the next pull. A cursor
// below the tombstone floor (tombstones purged) or above the head (a restored backend), or none,
// means the whole ledger is read again.

import { applyChange, type LedgerChange } from '../ledger/change';
import { isTempId } from '../ledger/ids';
import { recalcDebt } from '../ledger/risk';
import { S, sameId } from '../ledger/state';
import type { Customer, Id } from '../ledger/types';
import { asCaller, type Caller, callerFor } from './caller';
import { cursorOf, setCursor } from './cursor';
import { type CustomerRow, loadAll, READ_PAGE, sb, type TransactionRow } from './gateway';
import { removedElsewhere, setSyncState } from './hooks';
import { keepLedger, keepLedgerSoon } from './keptLedger';
import { loadLedger, withWaitingOnTop } from './ledgerCache';
import { isWholeFor, markWhole } from './ledgerOwner';
import { hasWaitingOp, insertsEntry, isMine } from './pending';
import { backendUser } from './session';

interface Head {
  head: number;
  floor: number;
}

interface Tombstone {
  change_no: number;
  table_name: string;
  row_id: string;
  client_id: string | null;
}

interface ShopRow {
  shop_name: string | null;
}

type EntryRow = TransactionRow & { customer_id: Id; change_no: number };

interface Feed {
  shops: ShopRow[];
  customers: CustomerRow[];
  entries: EntryRow[];
  tombstones: Tombstone[];
}

const FEED_COLUMNS = {
  shops: 'shop_name,change_no',
  customers: 'id,client_id,name,phone,debt_limit,deleted_at,change_no',
  transactions: 'id,customer_id,client_id,type,amount,note,tx_date,voided,change_no',
  tombstones: 'table_name,row_id,client_id,change_no',
} as const;

/** How a pull ended: rows applied, the whole ledger read again, or nothing read. */
/**
 * What a pull did: `pulled` changed what the ledger shows; `unchanged` found nothing new to show
 * (no change since the cursor, or only this device's own changes read back); `loaded` read the
 * whole ledger again.
 */
export type PullResult = 'pulled' | 'unchanged' | 'loaded' | 'failed';

async function readHead(caller: Caller, owner: string): Promise<Head | null> {
  const { data, error } = await asCaller(
    caller,
    caller.client.from('shop_heads').select('head,tombstone_floor').eq('owner_id', owner),
  );
  if (error || !Array.isArray(data)) return null;
  const row = data[0] as { head?: unknown; tombstone_floor?: unknown } | undefined;
  return { head: Number(row?.head ?? 0), floor: Number(row?.tombstone_floor ?? 0) };
}

/** One table's rows changed in (from, to], in pages by change number. Null when a read fails. */
async function readChanged<T>(
  caller: Caller,
  table: keyof typeof FEED_COLUMNS,
  owner: string,
  from: number,
  to: number,
): Promise<T[] | null> {
  const rows: T[] = [];
  let after = from;
  for (;;) {
    const q = caller.client
      .from(table)
      .select(FEED_COLUMNS[table])
      .eq(table === 'shops' ? 'id' : 'owner_id', owner)
      .gt('change_no', after)
      .lte('change_no', to)
      .order('change_no', { ascending: true })
      .limit(READ_PAGE);
    const { data, error } = await asCaller(caller, q);
    if (error || !Array.isArray(data)) return null;
    rows.push(...(data as T[]));
    if (data.length < READ_PAGE) return rows;
    after = Number((data[data.length - 1] as unknown as { change_no: unknown }).change_no);
  }
}

async function readFeed(caller: Caller, owner: string, from: number, to: number): Promise<Feed | null> {
  const [shops, customers, entries, tombstones] = await Promise.all([
    readChanged<ShopRow>(caller, 'shops', owner, from, to),
    readChanged<CustomerRow>(caller, 'customers', owner, from, to),
    readChanged<EntryRow>(caller, 'transactions', owner, from, to),
    readChanged<Tombstone>(caller, 'tombstones', owner, from, to),
  ]);
  if (!shops || !customers || !entries || !tombstones) return null;
  return { shops, customers, entries, tombstones };
}

function findCustomer(id: Id, clientId?: string | null): Customer | undefined {
  return [...S.customers, ...S.deleted].find(
    (c) => sameId(c.id, id) || (Boolean(clientId) && c.clientId === clientId),
  );
}

function applyCustomerRow(row: CustomerRow): Customer {
  const phone = row.phone === null || row.phone === undefined ? '' : String(row.phone);
  const limit = Number(row.debt_limit ?? 0) || 0;
  let c = findCustomer(row.id, row.client_id);
  if (!c) {
    applyChange(S, {
      kind: 'addCustomer',
      id: row.id,
      clientId: row.client_id ?? '',
      name: row.name,
      phone,
      limit,
    });
    c = findCustomer(row.id) as Customer;
  }
  applyChange(S, { kind: 'editCustomer', customerId: c.id, name: row.name, phone, limit, stamp: 0 });
  const removal: LedgerChange = row.deleted_at
    ? { kind: 'removeCustomer', customerId: c.id, day: row.deleted_at, stamp: 0 }
    : { kind: 'restoreCustomer', customerId: c.id, stamp: 0 };
  applyChange(S, removal);
  if (row.deleted_at) c.deletedAt = row.deleted_at;
  return c;
}

/**
 * Applies an entry row; false when its customer is not known here by its server id nor matched in
 * this feed (it is still shown under a temporary id whose insert has not been answered).
 */
function applyEntryRow(row: EntryRow, matched: Map<string, Customer>): boolean {
  const c = findCustomer(row.customer_id) ?? matched.get(String(row.customer_id));
  if (!c) return false;
  const clientId = row.client_id ?? '';
  // An entry recorded here is found by its client id; its temporary id gives way to the row's.
  applyChange(S, {
    kind: 'addEntry',
    customerId: c.id,
    entry: {
      id: row.id,
      clientId,
      type: row.type,
      amount: Number(row.amount),
      date: row.tx_date,
      note: row.note ?? '',
      ...(row.voided ? { voided: true } : {}),
    },
  });
  return true;
}

/** A row removed for good on the backend leaves the ledger too. */
function applyTombstone(t: Tombstone): void {
  if (t.table_name === 'customers') {
    const gone = (c: Customer) =>
      String(c.id) === t.row_id || (Boolean(t.client_id) && c.clientId === t.client_id);
    S.customers = S.customers.filter((c) => !gone(c));
    S.deleted = S.deleted.filter((c) => !gone(c));
    return;
  }
  if (t.table_name !== 'transactions') return;
  for (const c of [...S.customers, ...S.deleted]) {
    const left = c.transactions.filter(
      (x) => String(x.id) !== t.row_id && !(t.client_id && x.clientId === t.client_id),
    );
    if (left.length === c.transactions.length) continue;
    c.transactions = left;
    recalcDebt(c);
  }
}

/** Customers the user was told of: removed elsewhere with entries recorded here. Told once each. */
const toldRemoved = new Set<string>();

/**
 * The customers of `rows` that are shown here and were removed on another device, while entries
 * recorded on this device since the last pull (those pulled back now, or still waiting) are on them.
 */
function removedUnderEntries(rows: CustomerRow[], entries: EntryRow[]): Customer[] {
  const pulledHere = new Set(entries.map((e) => e.client_id).filter(Boolean));
  const recentHere = (clientId: string | undefined): boolean =>
    clientId !== undefined && (pulledHere.has(clientId) || hasWaitingOp(insertsEntry(clientId)));
  const found: Customer[] = [];
  for (const row of rows) {
    const c = row.deleted_at ? S.customers.find((x) => sameId(x.id, row.id)) : undefined;
    const recordedHere = c?.transactions.some((t) => recentHere(t.clientId));
    if (c && recordedHere && !toldRemoved.has(String(c.id))) found.push(c);
  }
  return found;
}

/**
 * Applies a feed; gives the change number of the first entry row it could not place (its customer
 * is not known here yet), or null. The cursor stops below it, so the row is read again later.
 */
function applyFeed(feed: Feed): number | null {
  const toTell = removedUnderEntries(feed.customers, feed.entries);
  for (const shop of feed.shops)
    if (shop.shop_name) applyChange(S, { kind: 'renameShop', name: shop.shop_name, stamp: 0 });
  // A customer shown under a temporary id is found by its client id: its entries find it by the row's id.
  const matched = new Map<string, Customer>();
  for (const row of feed.customers) matched.set(String(row.id), applyCustomerRow(row));
  let held: number | null = null;
  for (const row of feed.entries) {
    const at = Number(row.change_no);
    if (!applyEntryRow(row, matched) && (held === null || at < held)) held = at;
  }
  for (const t of feed.tombstones) applyTombstone(t);
  for (const c of toTell) {
    toldRemoved.add(String(c.id));
    removedElsewhere(c.name);
  }
  return held;
}

/** Reads the whole ledger again; the cursor becomes the head read before it. */
async function fullLoad(caller: Caller, owner: string): Promise<PullResult> {
  const at = await readHead(caller, owner);
  if (!at) return 'failed';
  if (!(await withWaitingOnTop(loadAll)) || backendUser() !== owner) return 'failed';
  markWhole();
  setCursor(owner, at.head);
  keepLedgerSoon();
  return 'loaded';
}

/** Which of two rounds' results a pull of both reports: the one that changed more. */
const WEIGHT: Record<PullResult, number> = { unchanged: 0, failed: 1, pulled: 2, loaded: 3 };

let running: Promise<PullResult> | null = null;
let again = false;

/**
 * Brings the signed-in user's ledger up to the backend's head. Pulls never overlap: one asked for
 * while one runs runs once more after it, so a change it missed is read then.
 */
export function pull(): Promise<PullResult> {
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    let result: PullResult = 'unchanged';
    let round: PullResult;
    do {
      again = false;
      round = await pullOnce();
      // A later round that finds nothing new does not hide what an earlier one changed.
      if (WEIGHT[round] > WEIGHT[result]) result = round;
    } while (again && round !== 'failed');
    showReach(round);
    return result;
  })().finally(() => {
    running = null;
  });
  return running;
}

/**
 * The indicator after a pull: "off" when it could not read; "on" when it read and nothing of the
 * user's waits (what waits is the passes' to show).
 */
function showReach(last: PullResult): void {
  const owner = backendUser();
  if (!owner) return;
  if (last === 'failed') setSyncState('off');
  else if (!hasWaitingOp((op) => isMine(op, owner))) setSyncState('on');
}

async function pullOnce(): Promise<PullResult> {
  const client = sb;
  const owner = backendUser();
  if (!client || !owner) return 'failed';
  const caller = await callerFor(client, owner);
  if (!caller) return 'failed';
  const cursor = cursorOf(owner);
  if (cursor === null) return fullLoad(caller, owner);
  const at = await readHead(caller, owner);
  if (!at || backendUser() !== owner) return 'failed';
  if (cursor < at.floor || cursor > at.head) return fullLoad(caller, owner);
  if (cursor === at.head) return 'unchanged';
  const before = shownPrint();
  let purged = false;
  let held: number | null = null;
  const read = async (): Promise<boolean> => {
    const feed = await readFeed(caller, owner, cursor, at.head);
    if (!feed || backendUser() !== owner || cursorOf(owner) !== cursor) return false;
    // Tombstones purged while they were read may have been missed.
    const after = await readHead(caller, owner);
    if (!after) return false;
    purged = after.floor > cursor;
    if (purged) return false;
    held = applyFeed(feed);
    return true;
  };
  if (!(await withWaitingOnTop(read))) return purged ? fullLoad(caller, owner) : 'failed';
  // A row whose customer no temporary id here can stand for shows the ledger lacks it: read it all.
  if (held !== null && !showsTempCustomer()) return fullLoad(caller, owner);
  // Never past a row not applied: it is read again once its customer is known here.
  setCursor(owner, held === null ? at.head : (held as number) - 1);
  keepLedgerSoon();
  return shownPrint() === before ? 'unchanged' : 'pulled';
}

function showsTempCustomer(): boolean {
  return [...S.customers, ...S.deleted].some((c) => isTempId(c.id));
}

/**
 * What the views show of the ledger, a few figures per customer: entries are only ever added or
 * voided, so their count and the voided count tell every change of them. An entry given its server
 * id shows the same (a control drawn with its temporary id still finds it).
 */
function shownPrint(): string {
  const lines = [S.shopName];
  for (const c of S.customers.concat(S.deleted)) {
    let voided = 0;
    for (const t of c.transactions) if (t.voided) voided++;
    lines.push(
      `${c.id}|${c.name}|${c.phone}|${c.limit}|${c.debt}|${c.deletedAt ?? ''}|${c.transactions.length}|${voided}`,
    );
  }
  return lines.join('\n');
}

/**
 * Brings the signed-in user's ledger up to date at the start: with a kept ledger shown and the
 * cursor it was kept with (or one read already), only what changed since is read; otherwise the whole ledger, with the
 * head read first as its cursor. Says what the ledger in memory is then, as the full load does.
 */
export async function bringLedger(): Promise<'loaded' | 'kept' | 'none'> {
  const owner = backendUser();
  if (owner && isWholeFor(owner) && cursorOf(owner) !== null)
    return (await pull()) === 'failed' ? 'kept' : 'loaded';
  const client = sb;
  const caller = client && owner ? await callerFor(client, owner) : null;
  const at = caller ? await readHead(caller, owner) : null;
  const got = await loadLedger();
  if (got === 'loaded' && at && backendUser() === owner) {
    setCursor(owner, at.head);
    keepLedger();
  }
  return got;
}
