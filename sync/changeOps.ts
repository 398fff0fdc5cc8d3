// A ledger change as the backend sees it, once per kind: the stored operations that carry it (the
// queue's form, readable by every earlier version), the same operations read back as a change,
// and the request each operation makes with the reading of its answer.

import type { LedgerChange } from '../ledger/change';
import { isTempId } from '../ledger/ids';
import type { Id, TxType } from '../ledger/types';
import type { Caller } from './caller';
import {
  deleteRow,
  type Failed,
  insertCustomer,
  insertTransaction,
  type LateCall,
  type Row,
  type RowRef,
  updateRow,
  type WriteResult,
} from './gateway';
import { txRow } from './rows';

/** The customer's debt after the change: the backend keeps a copy of it. */
export interface ChangeContext {
  debt?: number;
  /** The user the rows belong to; null when nobody is signed in (the first sign-in claims them). */
  owner: string | null;
}

/** The fields an edit changed, each with its own stamp: the backend keeps each field's newest. */
function editedFields(change: Extract<LedgerChange, { kind: 'editCustomer' }>): Row {
  const data: Row = {};
  if (change.name !== undefined) Object.assign(data, { name: change.name, name_stamp: change.stamp });
  if (change.phone !== undefined) Object.assign(data, { phone: change.phone, phone_stamp: change.stamp });
  if (change.limit !== undefined)
    Object.assign(data, { debt_limit: change.limit, limit_stamp: change.stamp });
  return data;
}

function debtOp(customerId: Id, debt: number | undefined): PendingOp[] {
  return debt === undefined ? [] : [{ table: 'customers', action: 'update', id: customerId, data: { debt } }];
}

/** The operations that carry a change to the backend, in the order they must arrive. */
export function opsOf(change: LedgerChange, ctx: ChangeContext): PendingOp[] {
  switch (change.kind) {
    case 'addCustomer':
      return [
        {
          table: 'customers',
          action: 'insert',
          tempId: String(change.id),
          data: {
            owner_id: ctx.owner,
            name: change.name,
            phone: change.phone,
            debt_limit: change.limit,
            debt: 0,
            client_id: change.clientId,
          },
        },
      ];
    case 'editCustomer':
      return [
        {
          table: 'customers',
          action: 'update',
          id: change.customerId,
          data: editedFields(change),
        },
      ];
    case 'removeCustomer':
      return [
        {
          table: 'customers',
          action: 'update',
          id: change.customerId,
          data: { deleted_at: change.day, removal_stamp: change.stamp },
        },
      ];
    case 'restoreCustomer':
      return [
        {
          table: 'customers',
          action: 'update',
          id: change.customerId,
          data: { deleted_at: null, removal_stamp: change.stamp },
        },
      ];
    case 'addEntry': {
      const e = change.entry;
      const row = txRow(change.customerId, ctx.owner, {
        type: e.type,
        amount: e.amount,
        note: e.note,
        tx_date: e.date,
        client_id: e.clientId,
        ...(e.voided ? { voided: true } : {}),
      });
      return [{ table: 'transactions', action: 'insert', data: row }, ...debtOp(change.customerId, ctx.debt)];
    }
    case 'voidEntry': {
      const known = change.entryId !== undefined && !isTempId(change.entryId);
      const by: Partial<PendingOp> | null = known
        ? { id: change.entryId as Id }
        : change.clientId
          ? { clientId: change.clientId }
          : null;
      // An entry of an old version without a client id cannot be named on the backend: only the debt goes.
      const voids: PendingOp[] = by
        ? [{ table: 'transactions', action: 'update', ...by, data: { voided: true } }]
        : [];
      return [...voids, ...debtOp(change.customerId, ctx.debt)];
    }
    case 'renameShop':
      return ctx.owner
        ? [
            {
              table: 'shops',
              action: 'update',
              id: ctx.owner,
              data: { shop_name: change.name, name_stamp: change.stamp },
            },
          ]
        : [];
  }
}

function hasData(op: PendingOp): op is PendingOp & { data: Row } {
  return typeof op.data === 'object' && op.data !== null && !Array.isArray(op.data);
}

const text = (v: unknown): string => (v === null || v === undefined ? '' : String(v));

/**
 * A stored operation read back as the ledger change it carries; null for those that carry none
 * of their own (the debt's copy, deletes of old versions). The entry of a waiting insert has no
 * server id yet: it is named by its client id.
 */
export function changeOf(op: PendingOp): LedgerChange | null {
  const data: Row = hasData(op) ? op.data : {};
  if (op.table === 'shops') {
    return typeof data.shop_name === 'string'
      ? { kind: 'renameShop', name: data.shop_name, stamp: Number(data.name_stamp) || 0 }
      : null;
  }
  if (op.table === 'customers' && op.action === 'insert' && op.tempId) {
    return {
      kind: 'addCustomer',
      id: op.tempId,
      clientId: text(data.client_id),
      name: text(data.name),
      phone: text(data.phone),
      limit: Number(data.debt_limit ?? 0) || 0,
    };
  }
  if (op.table === 'customers' && op.action === 'update' && op.id !== undefined) {
    if ('deleted_at' in data) {
      const stamp = Number(data.removal_stamp) || 0;
      return data.deleted_at
        ? { kind: 'removeCustomer', customerId: op.id, day: String(data.deleted_at), stamp }
        : { kind: 'restoreCustomer', customerId: op.id, stamp };
    }
    return editOf(op.id, data);
  }
  if (op.table === 'transactions' && op.action === 'insert' && data.customer_id !== undefined) {
    const cid = text(data.client_id);
    return {
      kind: 'addEntry',
      customerId: data.customer_id as Id,
      entry: {
        id: `tmp_${cid}`,
        clientId: cid,
        type: data.type as TxType,
        amount: Number(data.amount),
        date: text(data.tx_date),
        note: text(data.note),
        ...(data.voided === true ? { voided: true } : {}),
      },
    };
  }
  if (op.table === 'transactions' && op.action === 'update' && data.voided === true) {
    // The customer is not named: the ledger is searched for the entry.
    return {
      kind: 'voidEntry',
      customerId: '',
      ...(op.id !== undefined ? { entryId: op.id } : {}),
      ...(op.clientId ? { clientId: op.clientId } : {}),
    };
  }
  return null;
}

/**
 * A stored edit read back: each field with its own stamp, or (as older versions stored it) name,
 * phone and limit together under one `details_stamp`. Null when it edits none of them.
 */
function editOf(customerId: Id, data: Row): LedgerChange | null {
  const fields: { name?: string; phone?: string; limit?: number } = {};
  if (typeof data.name === 'string') fields.name = data.name;
  if ('phone' in data) fields.phone = text(data.phone);
  if ('debt_limit' in data) fields.limit = Number(data.debt_limit ?? 0) || 0;
  if (Object.keys(fields).length === 0) return null;
  const stamps = [data.details_stamp, data.name_stamp, data.phone_stamp, data.limit_stamp].map(
    (s) => Number(s) || 0,
  );
  return { kind: 'editCustomer', customerId, ...fields, stamp: Math.max(...stamps) };
}

/** One backend write waiting to be replayed, stored as JSON. */
export interface PendingOp {
  table: string;
  action: string;
  /** The row to change: a customer's or an entry's server id, or the user's id for "shops". */
  id?: Id;
  /** On a customer insert: the temporary id the customer carries until the insert is answered. */
  tempId?: string;
  data?: Row;
  /** Names an entry's row by its client id when the page does not know its server id. */
  clientId?: string;
  /** Who made it; sent only with that user's session. Absent when nobody was signed in. */
  userId?: string;
  /** Names the operation in the list: its direct call, or a pass, takes it out by this id when done. */
  opId?: string;
}

/**
 * The rows an operation writes, as keys: a customer (its row, or the entries inserted on it), an
 * entry by client id or by server id, the shop. Two operations that share a key keep their order.
 */
export function rowKeys(op: PendingOp): string[] {
  const keys: string[] = [];
  if (op.table === 'shops') keys.push('shop');
  if (op.table === 'customers') {
    if (op.id !== undefined && op.id !== null) keys.push(`c:${String(op.id)}`);
    if (op.tempId) keys.push(`c:${op.tempId}`);
  }
  if (op.table === 'transactions') {
    if (op.action === 'insert' && op.data?.customer_id !== undefined)
      keys.push(`c:${String(op.data.customer_id)}`);
    const cid = op.action === 'insert' ? op.data?.client_id : op.clientId;
    if (typeof cid === 'string' && cid) keys.push(`t:${cid}`);
    if (op.id !== undefined && op.id !== null) keys.push(`t#${String(op.id)}`);
  }
  return keys;
}

// ---- the shape of a stored operation --------------------------------------------------------------

const TABLES: Record<string, readonly string[]> = {
  customers: ['insert', 'update', 'delete'],
  transactions: ['insert', 'update', 'delete'],
};

/** What makes a stored operation unsendable as it is, or null when it can be sent. */
export function shapeProblem(op: unknown): string | null {
  if (typeof op !== 'object' || op === null || Array.isArray(op)) return 'not an operation';
  const o = op as PendingOp;
  const actions = typeof o.table === 'string' ? TABLES[o.table] : undefined;
  // The shop's row is only ever updated, whatever action an old version stored.
  if (o.table !== 'shops' && !actions?.includes(o.action))
    return `unknown change ${String(o.table)}/${String(o.action)}`;
  if ((o.action !== 'delete' || o.table === 'shops') && !hasData(o)) return 'no values';
  if (o.action === 'insert' && o.table === 'transactions' && (o.data?.customer_id ?? null) === null)
    return 'no customer';
  if ((o.action !== 'insert' || o.table === 'shops') && (o.id === undefined || o.id === null) && !o.clientId)
    return 'no row named';
  return null;
}

// ---- the request of each operation ------------------------------------------------------------

/** How sending an operation ended; a customer's insert gives its server id. */
export type SendResult = { ok: true; id?: Id } | Failed;

const notYet = (message: string): Failed => ({ ok: false, reason: 'notYet', message });

function rowRef(op: PendingOp, user: string): RowRef | null {
  if (op.id !== undefined && op.id !== null) return isTempId(op.id) ? null : { id: op.id };
  return op.clientId && user ? { clientId: op.clientId, owner: user } : null;
}

/**
 * Sends one stored operation as `caller` for `user`; `late` hears of a call that ran out of time.
 * An operation that names a temporary id is not sent: it is not yet ready (`notYet`).
 */
export async function sendOp(
  caller: Caller,
  op: PendingOp,
  user: string,
  late: LateCall,
): Promise<SendResult> {
  const problem = shapeProblem(op);
  if (problem) return { ok: false, reason: 'refused', message: problem };
  const data: Row = hasData(op) ? op.data : {};
  if (op.table === 'shops') {
    return updateRow(caller, 'shops', { id: op.id as Id }, data, 'shop update', late);
  }
  if (op.table === 'customers' && op.action === 'insert') {
    return insertCustomer(caller, data, 'cust insert', late);
  }
  if (op.table === 'transactions' && op.action === 'insert') {
    if (isTempId(data.customer_id as Id)) return notYet('customer not on the backend yet');
    return insertTransaction(caller, data, 'tx insert', late);
  }
  const table = op.table as 'customers' | 'transactions';
  const ref = table === 'customers' ? (isTempId(op.id) ? null : { id: op.id as Id }) : rowRef(op, user);
  if (!ref) return notYet('row not on the backend yet');
  const label = table === 'customers' ? 'cust' : 'tx';
  const r: WriteResult =
    op.action === 'update'
      ? await updateRow(caller, table, ref, data, `${label} update`, late)
      : await deleteRow(caller, table, ref, `${label} delete`, late);
  return r;
}
