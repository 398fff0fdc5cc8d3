// One writer at a time across the pages of one origin: a job that rewrites shared storage runs
// under a Web Lock. A page that finds the lock taken skips the job (the other page is doing it).

/** The part of the Web Locks API used here. */
export interface Locks {
  request(
    name: string,
    options: { ifAvailable: boolean },
    job: (lock: unknown) => Promise<void>,
  ): Promise<void>;
}

function pageLocks(): Locks | null {
  return (globalThis as { navigator?: { locks?: Locks } }).navigator?.locks ?? null;
}

let source: () => Locks | null = pageLocks;

/** Replaces the lock manager (tests); given nothing, goes back to the page's own. */
export function useLocks(locks?: Locks | null): void {
  source = locks === undefined ? pageLocks : () => locks;
}

/** Runs `job` holding the lock `name`, or not at all when another page holds it; without locks, at once. */
export async function acrossPages(name: string, job: () => Promise<void>): Promise<void> {
  const locks = source();
  if (!locks) return job();
  await locks.request(name, { ifAvailable: true }, async (lock) => {
    if (lock) await job();
  });
}
