// Local storage behind a small seam, so tests can hand in their own. Every failure of the
// storage is swallowed: a read that fails is nothing, a write that fails is lost.

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function pageStorage(): KeyValueStore | null {
  try {
    return (globalThis as { localStorage?: KeyValueStore }).localStorage ?? null;
  } catch {
    // Some engines throw on the very access when storage is disabled.
    return null;
  }
}

let backing: KeyValueStore | null | undefined;

function store(): KeyValueStore | null {
  if (backing === undefined) backing = pageStorage();
  return backing;
}

/** Replaces the storage (tests); nothing goes back to the page's own. */
export function useStorage(s: KeyValueStore | null): void {
  backing = s;
}

export function readText(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Keys whose text can be given up when storage is full: copies that can be made again. */
const expendable = new Set<string>();

export function markExpendable(key: string): void {
  expendable.add(key);
}

export function removeText(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // Nothing to do: the text stays.
  }
}

function tryWrite(s: KeyValueStore, key: string, text: string): boolean {
  try {
    s.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

/** Writes the text; when storage is full, first gives up the copies that can be made again. False when it could not be written. */
export function writeText(key: string, text: string): boolean {
  const s = store();
  if (!s) return false;
  if (tryWrite(s, key, text)) return true;
  const others = [...expendable].filter((k) => k !== key);
  if (others.length === 0 || expendable.has(key)) return false;
  for (const k of others) removeText(k);
  return tryWrite(s, key, text);
}

/** Writes the text when there is room; never gives up another key's text for it. */
export function writeTextIfRoom(key: string, text: string): boolean {
  const s = store();
  return s ? tryWrite(s, key, text) : false;
}

/** The key under which unreadable text of `key` is kept. */
export function backupKey(key: string): string {
  return `${key}_unreadable`;
}

/**
 * Keeps text that could not be read under a backup key, so that the next write of `key` does
 * not destroy it. The same text is kept only once. False when it could not be kept.
 */
function keepUnreadable(key: string, text: string): boolean {
  const first = backupKey(key);
  const held = readText(first);
  if (held === text) return true;
  return writeText(held === null ? first : `${first}_${Date.now()}`, text);
}

export interface StoredValue<T> {
  value: T;
  /** False when the stored text was unreadable and could not be kept: it must not be overwritten. */
  writable: boolean;
}

/**
 * Reads JSON of the expected shape. Missing text gives `empty()`; text that does not parse or
 * has another shape also gives `empty()`, after it has been copied to the backup key.
 */
export function readJson<T>(key: string, isShape: (v: unknown) => v is T, empty: () => T): StoredValue<T> {
  const text = readText(key);
  if (text === null) return { value: empty(), writable: true };
  try {
    const parsed: unknown = JSON.parse(text);
    if (isShape(parsed)) return { value: parsed, writable: true };
  } catch {
    // Falls through to the backup below.
  }
  return { value: empty(), writable: keepUnreadable(key, text) };
}

export function writeJson(key: string, value: unknown): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeText(key, text);
}

/**
 * The JSON objects that can still be read out of damaged text of a list: each object directly
 * inside the outer brackets that is whole and parses, in order. Whatever else is lost.
 */
export function salvageObjects(text: string): unknown[] {
  const found: unknown[] = [];
  let depth = 0;
  let start = -1;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (inString) {
      if (ch === '\\') i++;
      else if (ch === '"') inString = false;
      continue;
    }
    if (ch === '"') inString = true;
    else if (ch === '[' || ch === '{') {
      if (ch === '{' && depth === 1) start = i;
      depth++;
    } else if (ch === ']' || ch === '}') {
      depth--;
      if (ch === '}' && depth === 1 && start >= 0) {
        try {
          found.push(JSON.parse(text.slice(start, i + 1)));
        } catch {
          // This one is lost; the scan goes on with the next.
        }
        start = -1;
      }
    }
  }
  return found;
}
