// The latest animation of an element. Each new animation of the element outdates the steps of
// the one before, so a late timer or frame of an interrupted animation changes nothing.

const runs = new WeakMap<Element, number>();

/** Starts a new animation of `el`; the answer tells whether it is still the latest. */
export function nextRun(el: Element): () => boolean {
  const run = (runs.get(el) ?? 0) + 1;
  runs.set(el, run);
  return () => runs.get(el) === run;
}
