// Median timings, and the line each benchmark prints.

export interface Timing {
  name: string;
  medianMs: number;
}

/** Runs `fn` a few times to warm up, then `runs` times, and gives the median wall time. */
export function median(name: string, fn: () => unknown, runs = 31, warmup = 5): Timing {
  let sink: unknown;
  for (let i = 0; i < warmup; i++) sink = fn();
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    sink = fn();
    times.push(performance.now() - start);
  }
  if (sink === Symbol.for('never')) console.log(sink);
  times.sort((a, b) => a - b);
  return { name, medianMs: times[Math.floor(times.length / 2)] ?? Number.NaN };
}

/** One line: the median, its ratio to the floor, and the target it is held against. */
export function report(t: Timing, floor: Timing, targetMs: number, maxRatio?: number): string {
  const ratio = t.medianMs / floor.medianMs;
  const meets = t.medianMs <= targetMs && (maxRatio === undefined || ratio <= maxRatio);
  const target = `≤ ${targetMs} ms${maxRatio === undefined ? '' : `, ≤ ${maxRatio}× floor`}`;
  return `${t.name.padEnd(28)} ${t.medianMs.toFixed(3).padStart(9)} ms  ${ratio.toFixed(1).padStart(6)}× floor  (${target}: ${meets ? 'met' : 'MISSED'})`;
}
