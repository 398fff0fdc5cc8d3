// The page's side of the desktop host's command channel.
//
// The host injects, before any page script runs, its internal command bridge as the global
// `__TARVELA_INTERNALS__` with `invoke(command, args)` returning a Promise. A public page
// interface, `__TARVELA__.core.invoke`, is looked for second. In a plain browser neither exists.

export const HOST_BRIDGE_GLOBAL = '__TARVELA_INTERNALS__';
export const HOST_API_GLOBAL = '__TARVELA__';

type Invoke = (command: string, args: Record<string, unknown>) => unknown;

function global(name: string): unknown {
  return (globalThis as Record<string, unknown>)[name];
}

function invokeOf(holder: unknown): Invoke | undefined {
  if (holder === null || (typeof holder !== 'object' && typeof holder !== 'function')) return undefined;
  const invoke = (holder as { invoke?: unknown }).invoke;
  return typeof invoke === 'function' ? (invoke.bind(holder) as Invoke) : undefined;
}

/** True when the page runs inside the host, that is when either global is present. */
export function hasHostChannel(): boolean {
  return global(HOST_BRIDGE_GLOBAL) != null || global(HOST_API_GLOBAL) != null;
}

/** Calls a native command of the host; fails when the page has no usable channel. */
export function _hostInvoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    const invoke =
      invokeOf(global(HOST_BRIDGE_GLOBAL)) ??
      invokeOf((global(HOST_API_GLOBAL) as { core?: unknown } | null | undefined)?.core);
    if (!invoke) return Promise.reject(new Error('no host command channel'));
    return Promise.resolve(invoke(command, args));
  } catch (err) {
    return Promise.reject(err);
  }
}
