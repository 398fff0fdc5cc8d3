// Whether the web view reports the network as online, behind a seam tests can drive.

function navigatorOnline(): boolean {
  const nav = (globalThis as { navigator?: { onLine?: boolean } }).navigator;
  return nav?.onLine !== false;
}

let source: () => boolean = navigatorOnline;

export function isOnline(): boolean {
  return source();
}

/** Replaces the online test; given nothing, goes back to the web view's. */
export function useOnline(fn?: () => boolean): void {
  source = fn ?? navigatorOnline;
}
