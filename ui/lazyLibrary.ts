// Runs a library the page carries as an inert script element (scripts/lazySource.ts) the first time
// it is asked for. The text runs as an inline script, never through eval, so a page whose policy
// forbids eval runs it as long as the policy lists the element's hash.

const REGISTRY = '__tarvelaLibraries';

/** What the user is told when a library did not run: the page is at fault, not a file. */
export const LIBRARY_FAILED = 'Excel hissəsi yüklənmədi, səhifəni yenidən açın';

/** The library is not in the page, or the page's policy did not let it run: no fault of the user's file. */
export class LibraryUnavailable extends Error {
  constructor(id: string) {
    super(`the page's library ${id} did not run`);
    this.name = 'LibraryUnavailable';
  }
}

function registered(id: string): unknown {
  const registry = (globalThis as Record<string, unknown>)[REGISTRY] as Record<string, unknown> | undefined;
  return registry?.[id];
}

/** The library held by element `id`, run now if it has not run yet. Throws LibraryUnavailable. */
export function runLibrary<T>(id: string): T {
  if (registered(id) === undefined) {
    const held = document.getElementById(id);
    if (held) {
      const script = document.createElement('script');
      // The same text as the holder, so the same hash: an inline script with text runs as it is added.
      script.textContent = held.textContent;
      document.head.append(script);
      script.remove();
    }
  }
  const library = registered(id);
  if (library === undefined) throw new LibraryUnavailable(id);
  return library as T;
}
