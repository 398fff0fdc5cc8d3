// The debt-list file in a browser: a folder the shopkeeper chose once (File System Access API),
// its handle kept in IndexedDB per shop, the browser's permission for it, and the write of
// "borc-siyahisi.txt" there. The text and its timing are the hand-over's (sync/debtListFile.ts).

import { me } from './session';

export const DEBT_LIST_FILE = 'borc-siyahisi.txt';

/** What a folder handle offers that the writer uses; the browser's handle is one. */
export interface FolderHandle {
  readonly name: string;
  queryPermission(descriptor: { mode: 'readwrite' }): Promise<PermissionState>;
  requestPermission(descriptor: { mode: 'readwrite' }): Promise<PermissionState>;
  getFileHandle(name: string, options: { create: boolean }): Promise<FileLike>;
}

interface FileLike {
  createWritable(): Promise<{ write(text: string): Promise<void>; close(): Promise<void> }>;
}

/** Where the handles are kept between starts, by shop key. */
export interface FolderStore {
  get(key: string): Promise<FolderHandle | undefined>;
  put(key: string, handle: FolderHandle): Promise<void>;
}

/**
 * - `unsupported`: the browser cannot write into a folder (the list is downloaded instead)
 * - `none`: no folder chosen for this shop
 * - `granted`: the file is written
 * - `prompt`: the browser asks again (a new start); only a click can allow it
 * - `denied`: the shopkeeper refused
 * - `gone`: the folder was removed or moved
 * - `failed`: the last write failed otherwise; the next change tries again
 */
export type FolderStatus = 'unsupported' | 'none' | 'granted' | 'prompt' | 'denied' | 'gone' | 'failed';

type Picker = (options: { id: string; mode: 'readwrite'; startIn: 'documents' }) => Promise<FolderHandle>;

function picker(): Picker | undefined {
  const pick = (globalThis as { showDirectoryPicker?: unknown }).showDirectoryPicker;
  return typeof pick === 'function' ? (pick.bind(globalThis) as Picker) : undefined;
}

/** Whether this browser can keep the file in a folder. */
export function hasFolderApi(): boolean {
  return picker() !== undefined;
}

/** The key the shop's folder is kept under: the signed-in user's id, one shop per user today. */
export function shopKey(): string {
  return me.id;
}

// ---- the store ----------------------------------------------------------------------------------

const DB_NAME = 'tarvela-debt-list';
const DB_STORE = 'folders';

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openDb(): Promise<IDBDatabase> {
  const req = indexedDB.open(DB_NAME, 1);
  req.onupgradeneeded = () => req.result.createObjectStore(DB_STORE);
  return request(req);
}

async function inStore<T>(mode: IDBTransactionMode, run: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openDb();
  try {
    return await request(run(db.transaction(DB_STORE, mode).objectStore(DB_STORE)));
  } finally {
    db.close();
  }
}

const indexedDbStore: FolderStore = {
  get: (key) => inStore('readonly', (s) => s.get(key)) as Promise<FolderHandle | undefined>,
  put: async (key, handle) => {
    await inStore('readwrite', (s) => s.put(handle, key));
  },
};

let store: FolderStore = indexedDbStore;

/** Replaces where handles are kept (tests); null restores IndexedDB. */
export function useFolderStore(s: FolderStore | null): void {
  store = s ?? indexedDbStore;
  forget();
}

// ---- the current shop's folder ------------------------------------------------------------------

/** The handle as loaded for `key`; undefined while it has not been looked up. */
let held: { key: string; handle: FolderHandle | null } | undefined;
let status: { key: string; value: FolderStatus } | undefined;
const listeners: ((s: FolderStatus | undefined) => void)[] = [];

function forget(): void {
  held = undefined;
  status = undefined;
}

/** Calls `listener` whenever the folder's status changes; undefined when it is not known. */
export function onFolderStatus(listener: (s: FolderStatus | undefined) => void): void {
  listeners.push(listener);
}

/** The ledger in memory stops being the shop's (a user leaves): its status is looked at anew. */
export function forgetFolderStatus(): void {
  if (!status) return;
  status = undefined;
  for (const l of listeners) l(undefined);
}

function setStatus(key: string, value: FolderStatus): FolderStatus {
  if (key !== shopKey()) return value;
  const changed = status?.key !== key || status.value !== value;
  status = { key, value };
  if (changed) for (const l of listeners) l(value);
  return value;
}

/** The status as last seen for the current shop; undefined until it has been looked at. */
export function folderStatus(): FolderStatus | undefined {
  if (!hasFolderApi()) return 'unsupported';
  return status?.key === shopKey() ? status.value : undefined;
}

/** The folder's name for the current shop, when one is chosen. */
export function folderName(): string {
  return held?.key === shopKey() ? (held.handle?.name ?? '') : '';
}

async function handleFor(key: string): Promise<FolderHandle | null> {
  if (held?.key === key) return held.handle;
  let handle: FolderHandle | null;
  try {
    handle = (await store.get(key)) ?? null;
  } catch {
    handle = null; // storage refused (private window): as if no folder were chosen
  }
  if (held?.key !== key) held = { key, handle };
  return held.handle;
}

function statusOfError(err: unknown): FolderStatus {
  const name = err instanceof Error || err instanceof DOMException ? err.name : '';
  if (name === 'NotFoundError') return 'gone';
  if (name === 'NotAllowedError' || name === 'SecurityError') return 'denied';
  return 'failed';
}

async function permissionOf(handle: FolderHandle): Promise<FolderStatus> {
  try {
    const permission = await handle.queryPermission({ mode: 'readwrite' });
    return permission === 'granted' ? 'granted' : permission;
  } catch (err) {
    return statusOfError(err);
  }
}

/** Looks the folder's permission up without asking the shopkeeper anything. */
export async function checkFolder(): Promise<FolderStatus> {
  if (!hasFolderApi()) return 'unsupported';
  const key = shopKey();
  const handle = await handleFor(key);
  return setStatus(key, handle ? await permissionOf(handle) : 'none');
}

// Writes run one after another, so an older text never lands after a newer one.
let queue: Promise<unknown> = Promise.resolve();

/**
 * Writes the text `build` gives into the current shop's folder, replacing the file whole; builds
 * nothing unless the folder may be written. `build` gives null when the text must not be written
 * now. Never asks for permission: that needs the shopkeeper's click (`allowFolder`).
 */
export function writeToFolder(build: () => string | null): Promise<FolderStatus> {
  const run = queue.then(() => writeNow(build));
  queue = run.catch(() => undefined);
  return run;
}

async function writeNow(build: () => string | null): Promise<FolderStatus> {
  if (!hasFolderApi()) return 'unsupported';
  const key = shopKey();
  const handle = await handleFor(key);
  if (!handle) return setStatus(key, 'none');
  const permission = await permissionOf(handle);
  // A status that was not granted is kept until a write says otherwise.
  if (permission !== 'granted') return setStatus(key, permission);
  // Another shop signed in meanwhile: the ledger in memory is not this folder's.
  if (key !== shopKey()) return permission;
  const text = build();
  if (text === null) return folderStatus() ?? permission;
  try {
    const writable = await (await handle.getFileHandle(DEBT_LIST_FILE, { create: true })).createWritable();
    await writable.write(text);
    await writable.close(); // the browser swaps the new file in whole only here
    return setStatus(key, 'granted');
  } catch (err) {
    return setStatus(key, statusOfError(err));
  }
}

/**
 * Asks the browser once more for the kept folder (after the shopkeeper's click). Gives the new
 * status; the caller writes the file when it is granted.
 */
export async function allowFolder(): Promise<FolderStatus> {
  const key = shopKey();
  const handle = await handleFor(key);
  if (!handle) return setStatus(key, 'none');
  try {
    const permission = await handle.requestPermission({ mode: 'readwrite' });
    return setStatus(key, permission === 'granted' ? 'granted' : 'denied');
  } catch (err) {
    return setStatus(key, statusOfError(err));
  }
}

/**
 * Lets the shopkeeper choose the folder (after a click) and keeps it for the current shop. Gives
 * the new status, or undefined when the choice was cancelled and nothing changed.
 */
export async function chooseFolder(): Promise<FolderStatus | undefined> {
  const pick = picker();
  if (!pick) return 'unsupported';
  const key = shopKey();
  let handle: FolderHandle;
  try {
    handle = await pick({ id: 'tarvela-debt-list', mode: 'readwrite', startIn: 'documents' });
  } catch (err) {
    if (err instanceof DOMException && err.name === 'AbortError') return undefined;
    throw err;
  }
  if (key !== shopKey()) return undefined;
  held = { key, handle };
  try {
    await store.put(key, handle);
  } catch {
    // Not kept for the next start (storage refused), but written to while the page is open.
  }
  return checkFolder();
}
