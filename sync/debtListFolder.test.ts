import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { debtListText } from '../ledger/debtList';
import { S } from '../ledger/state';
import { customerWith } from '../ledger/testing';
import { currentDebtListText, saveDebtListTxt, withholdDebtList } from './debtListFile';
import {
  allowFolder,
  chooseFolder,
  DEBT_LIST_FILE,
  type FolderHandle,
  type FolderStore,
  folderStatus,
  useFolderStore,
  writeToFolder,
} from './debtListFolder';
import { HOST_BRIDGE_GLOBAL } from './hostBridge';
import { setMe } from './session';

const MOMENT = new Date(2026, 6, 15, 9, 3, 7);
const globals = globalThis as Record<string, unknown>;

/** A folder in memory that behaves as the browser's: a file's new text appears only on close. */
class FakeFolder implements FolderHandle {
  files = new Map<string, string>();
  removed = false;
  failWrite: string | undefined;
  /** While set, a file being closed waits for it. */
  hold: Promise<void> | undefined;
  closing = 0;
  requests = 0;
  constructor(
    readonly name: string,
    public permission: PermissionState = 'granted',
    public answer: PermissionState = 'granted',
  ) {}
  async queryPermission(): Promise<PermissionState> {
    return this.permission;
  }
  async requestPermission(): Promise<PermissionState> {
    this.requests++;
    this.permission = this.answer;
    return this.answer;
  }
  async getFileHandle(name: string) {
    if (this.removed) throw new DOMException('gone', 'NotFoundError');
    return {
      createWritable: async () => {
        let pending = '';
        return {
          write: async (text: string) => {
            if (this.failWrite) throw new DOMException('no', this.failWrite);
            pending += text;
          },
          close: async () => {
            this.closing++;
            await this.hold;
            this.files.set(name, pending);
          },
        };
      },
    };
  }
}

function memoryStore(
  entries: Record<string, FolderHandle> = {},
): FolderStore & { kept: Map<string, FolderHandle> } {
  const kept = new Map(Object.entries(entries));
  return {
    kept,
    get: async (key) => kept.get(key),
    put: async (key, handle) => {
      kept.set(key, handle);
    },
  };
}

function signIn(id: string): void {
  setMe({ id, email: `${id}@tarvela.test`, shopName: '' });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(MOMENT);
  globals.showDirectoryPicker = () =>
    Promise.reject(new DOMException('no picker in this test', 'AbortError'));
  S.shopName = 'Kənd dükanı';
  S.customers = [customerWith(300, [['borc', 120, '2026-07-14']], 'a'), customerWith(100, [], 'b')];
  signIn('user-1');
  withholdDebtList(false);
});

afterEach(() => {
  delete globals.showDirectoryPicker;
  delete globals[HOST_BRIDGE_GLOBAL];
  useFolderStore(null);
  setMe(null);
  vi.useRealTimers();
});

describe('writing into the chosen folder', () => {
  const removed = (f: FakeFolder) => {
    f.removed = true;
  };
  it.each([
    ['permission granted', 'granted', () => {}, 'granted', true],
    ['the browser asks again', 'prompt', () => {}, 'prompt', false],
    ['permission refused', 'denied', () => {}, 'denied', false],
    ['the folder removed', 'granted', removed, 'gone', false],
    [
      'a write failing otherwise',
      'granted',
      (f: FakeFolder) => {
        f.failWrite = 'QuotaExceededError';
      },
      'failed',
      false,
    ],
  ] as const)('%s', async (_what, permission, spoil, status, written) => {
    const folder = new FakeFolder('Tarvela', permission);
    spoil(folder);
    useFolderStore(memoryStore({ 'user-1': folder }));
    const build = vi.fn(() => debtListText(S, new Date()));

    expect(await writeToFolder(build)).toBe(status);
    expect(folderStatus()).toBe(status);
    expect(folder.files.get(DEBT_LIST_FILE)).toBe(written ? debtListText(S, MOMENT) : undefined);
    // Built only when it may be written; the shopkeeper is never asked without a click.
    expect(build).toHaveBeenCalledTimes(permission === 'granted' ? 1 : 0);
    expect(folder.requests).toBe(0);
  });

  it('builds nothing when no folder is kept for the shop, or the store cannot be read', async () => {
    const build = vi.fn(() => 'text');
    useFolderStore(memoryStore());
    expect(await writeToFolder(build)).toBe('none');
    useFolderStore({ get: () => Promise.reject(new Error('blocked')), put: async () => {} });
    expect(await writeToFolder(build)).toBe('none');
    expect(build).not.toHaveBeenCalled();
  });

  it('replaces the file whole, and the later of two writes lands last', async () => {
    const folder = new FakeFolder('Tarvela');
    folder.files.set(DEBT_LIST_FILE, 'x'.repeat(5000));
    useFolderStore(memoryStore({ 'user-1': folder }));
    let release = () => {};
    folder.hold = new Promise((resolve) => {
      release = resolve;
    });
    const first = writeToFolder(() => 'first');
    await vi.waitFor(() => expect(folder.closing).toBe(1)); // the first is being closed
    folder.hold = undefined;
    const second = writeToFolder(() => 'second');
    // Every step of the second write that could run now does (promise jobs, no time passes).
    for (let i = 0; i < 50; i++) await Promise.resolve();
    expect(folder.closing).toBe(1);
    release();
    await Promise.all([first, second]);
    expect(folder.files.get(DEBT_LIST_FILE)).toBe('second');
  });
});

describe('each shop its own file', () => {
  it('writes the signed-in shop’s folder and never another’s', async () => {
    const one = new FakeFolder('Bir');
    const two = new FakeFolder('İki');
    useFolderStore(memoryStore({ 'user-1': one, 'user-2': two }));
    await writeToFolder(() => 'one’s list');
    signIn('user-2');
    await writeToFolder(() => 'two’s list');
    expect(one.files.get(DEBT_LIST_FILE)).toBe('one’s list');
    expect(two.files.get(DEBT_LIST_FILE)).toBe('two’s list');
  });

  it('writes nothing when another shop signs in while the permission is looked up', async () => {
    for (const switched of [false, true]) {
      signIn('user-1');
      const folder = new FakeFolder('Bir');
      const query = folder.queryPermission.bind(folder);
      folder.queryPermission = async () => {
        if (switched) signIn('user-2');
        return query();
      };
      useFolderStore(memoryStore({ 'user-1': folder }));
      await writeToFolder(() => 'list');
      // The control (no switch) shows the same setup writes.
      expect(folder.files.has(DEBT_LIST_FILE)).toBe(!switched);
    }
  });
});

describe('the hand-over', () => {
  it('gives the folder the very text the desktop host gets for the same ledger', async () => {
    const folder = new FakeFolder('Tarvela');
    useFolderStore(memoryStore({ 'user-1': folder }));
    await saveDebtListTxt();
    const invoke = vi.fn(async () => '/home/u/Documents/Tarvela/borc-siyahisi.txt');
    globals[HOST_BRIDGE_GLOBAL] = { invoke };
    await saveDebtListTxt();

    const expected = debtListText(S, MOMENT);
    expect(expected).toContain('Mağaza: Kənd dükanı');
    expect(folder.files.get(DEBT_LIST_FILE)).toBe(expected);
    expect(invoke).toHaveBeenCalledWith('save_debt_list', { content: expected });
  });

  it('leaves the file as it was while the ledger is not the whole one', async () => {
    const folder = new FakeFolder('Tarvela');
    folder.files.set(DEBT_LIST_FILE, 'last whole list');
    useFolderStore(memoryStore({ 'user-1': folder }));
    withholdDebtList(true);
    S.customers = [];
    await saveDebtListTxt();
    await writeToFolder(() => null);
    expect(folder.files.get(DEBT_LIST_FILE)).toBe('last whole list');
    expect(currentDebtListText()).toBeNull(); // nor is it downloaded
    withholdDebtList(false);
    await saveDebtListTxt();
    expect(folder.files.get(DEBT_LIST_FILE)).toContain('Heç bir müştəri yoxdur.');
  });
});

describe('asking again and choosing', () => {
  it.each([
    ['allowed', 'granted', 'granted'],
    ['refused', 'denied', 'denied'],
    ['the question closed unanswered', 'prompt', 'denied'],
  ] as const)('after a click the permission is %s', async (_what, answer, status) => {
    const folder = new FakeFolder('Tarvela', 'prompt', answer);
    useFolderStore(memoryStore({ 'user-1': folder }));
    expect(await writeToFolder(() => 'list')).toBe('prompt');
    expect(await allowFolder()).toBe(status);
    expect(folder.requests).toBe(1);
    expect(folderStatus()).toBe(status);
  });

  it('keeps the chosen folder for the shop, and a cancelled choice changes nothing', async () => {
    const store = memoryStore();
    useFolderStore(store);
    expect(await chooseFolder()).toBeUndefined();
    expect(store.kept.size).toBe(0);

    const chosen = new FakeFolder('Sənədlər');
    const pick = vi.fn(async () => chosen);
    globals.showDirectoryPicker = pick;
    expect(await chooseFolder()).toBe('granted');
    expect(pick).toHaveBeenCalledWith(expect.objectContaining({ mode: 'readwrite' }));
    expect(store.kept.get('user-1')).toBe(chosen);
  });

  it('writes into a chosen folder the store refused to keep, and says a failed choice', async () => {
    useFolderStore({ get: async () => undefined, put: () => Promise.reject(new Error('quota')) });
    const chosen = new FakeFolder('Sənədlər');
    globals.showDirectoryPicker = async () => chosen;
    expect(await chooseFolder()).toBe('granted');
    await writeToFolder(() => 'list');
    expect(chosen.files.get(DEBT_LIST_FILE)).toBe('list');

    globals.showDirectoryPicker = () => Promise.reject(new DOMException('system folder', 'SecurityError'));
    await expect(chooseFolder()).rejects.toThrow('system folder');
    // The folder chosen before is still the one written.
    await writeToFolder(() => 'list again');
    expect(chosen.files.get(DEBT_LIST_FILE)).toBe('list again');
  });

  it('says the browser cannot write a folder when it has no picker', async () => {
    delete globals.showDirectoryPicker;
    expect(folderStatus()).toBe('unsupported');
    expect(await writeToFolder(() => 'list')).toBe('unsupported');
  });
});
