import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { S } from '../ledger/state';
import { customerWith } from '../ledger/testing';
import type { Customer } from '../ledger/types';
import { saveDebtListTxt, scheduleTxt } from './debtListFile';
import { _hostInvoke, HOST_API_GLOBAL, HOST_BRIDGE_GLOBAL } from './hostBridge';

const MOMENT = new Date(2026, 6, 15, 9, 3, 7);
const globals = globalThis as Record<string, unknown>;

afterEach(() => {
  delete globals[HOST_BRIDGE_GLOBAL];
  delete globals[HOST_API_GLOBAL];
  if (vi.isFakeTimers()) vi.runOnlyPendingTimers();
  vi.useRealTimers();
  S.shopName = 'Tarvela';
  S.customers = [];
  S.deleted = [];
});

describe('scheduleTxt', () => {
  let invoke: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(MOMENT);
    invoke = vi.fn(async () => '/home/u/Documents/Tarvela/borc-siyahisi.txt');
    globals[HOST_BRIDGE_GLOBAL] = { invoke };
  });

  it('sends one text 500 ms after the first of a burst, with every change in it', async () => {
    S.customers = [customerWith(100, [], 'a')];
    scheduleTxt();
    await vi.advanceTimersByTimeAsync(200);
    S.customers.push(customerWith(100, [], 'b'));
    scheduleTxt();
    await vi.advanceTimersByTimeAsync(250);
    S.shopName = 'Yeni ad';
    scheduleTxt();
    await vi.advanceTimersByTimeAsync(49);
    expect(invoke).not.toHaveBeenCalled();

    await vi.advanceTimersByTimeAsync(1);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [command, args] = invoke.mock.calls[0] as [string, { content: string }];
    expect(command).toBe('save_debt_list');
    expect(Object.keys(args)).toEqual(['content']);
    expect(args.content).toContain('Mağaza: Yeni ad');
    expect(args.content).toContain('Müştəri sayı: 2');
  });

  it('starts a new window for a change made after the timer fired', async () => {
    scheduleTxt();
    await vi.advanceTimersByTimeAsync(500);
    scheduleTxt();
    await vi.advanceTimersByTimeAsync(499);
    expect(invoke).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});

describe('saveDebtListTxt without a working channel', () => {
  it('builds nothing when the page runs outside the host', async () => {
    let reads = 0;
    const watched = customerWith(100, []) as Customer;
    Object.defineProperty(watched, 'transactions', {
      get: () => {
        reads++;
        return [];
      },
    });
    S.customers = [watched];
    await saveDebtListTxt();
    expect(reads).toBe(0);
  });

  it.each([
    ['the command is rejected', { invoke: () => Promise.reject(new Error('refused')) }],
    [
      'invoke throws at once',
      {
        invoke: () => {
          throw new Error('boom');
        },
      },
    ],
    ['the bridge has no invoke function', { invoke: 'not a function' }],
  ])('stays silent when %s', async (_what, bridge) => {
    globals[HOST_BRIDGE_GLOBAL] = bridge;
    await expect(saveDebtListTxt()).resolves.toBeUndefined();
  });
});

describe('_hostInvoke', () => {
  it('prefers the internal bridge over the public interface', async () => {
    globals[HOST_BRIDGE_GLOBAL] = { invoke: async () => 'internal' };
    globals[HOST_API_GLOBAL] = { core: { invoke: async () => 'public' } };
    await expect(_hostInvoke('save_debt_list', { content: '' })).resolves.toBe('internal');
  });

  it('falls back to the public interface', async () => {
    const invoke = vi.fn(async () => 'public');
    globals[HOST_BRIDGE_GLOBAL] = {};
    globals[HOST_API_GLOBAL] = { core: { invoke } };
    await expect(_hostInvoke('save_debt_list', { content: 'x' })).resolves.toBe('public');
    expect(invoke).toHaveBeenCalledWith('save_debt_list', { content: 'x' });
  });

  it.each([
    ['neither global exists', undefined, undefined],
    ['the public interface has no core', undefined, {}],
    [
      'the internal invoke throws at once',
      {
        invoke: () => {
          throw new Error('boom');
        },
      },
      undefined,
    ],
  ])('gives a failed result when %s', async (_what, internal, pub) => {
    if (internal) globals[HOST_BRIDGE_GLOBAL] = internal;
    if (pub) globals[HOST_API_GLOBAL] = pub;
    await expect(_hostInvoke('save_debt_list', { content: '' })).rejects.toThrow();
  });
});
