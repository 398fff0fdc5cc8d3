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
