// Client ids: a random UUID each new customer and entry carries from its creation. The backend
// keeps it unique per owner, so an insert that names it can be repeated without a second row.

let source: () => string = () => globalThis.crypto.randomUUID();

export function newClientId(): string {
  return source();
}

/** Replaces the id source (tests that need repeatable ids). */
export function useClientIds(fn?: () => string): void {
  source = fn ?? (() => globalThis.crypto.randomUUID());
}

/**
 * Gives a stored row (an insert waiting in the queue, an unsynced customer or a held-back entry)
 * a client id when it has none; true when it was given one. Old stored records predate client ids.
 */
export function ensureClientId(row: { client_id?: unknown }): boolean {
  if (typeof row.client_id === 'string' && row.client_id !== '') return false;
  row.client_id = newClientId();
  return true;
}

/** The id of a pending operation: random, and never taken from the replaceable client id source. */
export function newOpId(): string {
  return globalThis.crypto.randomUUID();
}
