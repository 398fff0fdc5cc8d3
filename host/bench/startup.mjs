// Start-up benchmark: launch to the page's load event, and the memory (PSS) of the program with all
// its helper processes once loaded, for the host and for Debian's Chromium in app mode showing the
// same page, in the same run. Both report the load event to this script's server.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [hostProgram, benchPage] = process.argv.slice(2);
const PORT = 47613; // the port the bench build's page reports to
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const SETTLE_MS = 1000;
const chromiumFlags = JSON.parse(
  readFileSync(new URL('../../tests/browser/chromium.json', import.meta.url), 'utf8'),
);
const chromiumBinary = existsSync(chromiumFlags.executablePath) ? chromiumFlags.executablePath : 'chromium';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

let onLoaded = () => {};
const page = readFileSync(benchPage);
const server = http.createServer((request, response) => {
  if (request.url === '/loaded') {
    onLoaded();
    response.writeHead(204, { 'access-control-allow-origin': '*' }).end();
    return;
  }
  response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(page);
});
await new Promise((resolve, reject) => {
  server.on('error', reject);
  server.listen(PORT, '127.0.0.1', resolve);
});

function descendants(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // the process ended meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++)
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  return tree;
}

function pssKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(rollup.match(/^Pss:\s+(\d+) kB/m)[1]);
  } catch {
    return 0;
  }
}

async function measureOnce(command, args, env) {
  const loaded = new Promise((resolve, reject) => {
    onLoaded = resolve;
    setTimeout(() => reject(new Error(`${command} did not load within 30 s`)), 30_000);
  });
  const started = performance.now();
  const child = spawn(command, args, { env, detached: true, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    await loaded;
    const seconds = (performance.now() - started) / 1000;
    await sleep(SETTLE_MS);
    const mib = descendants(child.pid).reduce((sum, pid) => sum + pssKiB(pid), 0) / 1024;
    return { seconds, mib };
  } finally {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    await Promise.race([exited, sleep(5000)]);
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    await sleep(300);
  }
}

async function measure(name, command, args, env) {
  await measureOnce(command, args, env); // warm-up: profiles created, files in the page cache
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await measureOnce(command, args, env));
  const result = { seconds: median(runs.map((r) => r.seconds)), mib: median(runs.map((r) => r.mib)) };
  console.log(
    `${name}: load ${result.seconds.toFixed(3)} s, PSS ${result.mib.toFixed(1)} MiB (median of ${RUNS})`,
  );
  return result;
}

const home = mkdtempSync(join(tmpdir(), 'tarvela-bench-'));
try {
  const hostEnv = { ...process.env, HOME: home, NO_AT_BRIDGE: '1' };
  for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) delete hostEnv[name];
  const host = await measure('tarvela ', hostProgram, [], hostEnv);
  const chromium = await measure('chromium', chromiumBinary, [
    ...chromiumFlags.args,
    `--user-data-dir=${join(home, 'chromium')}`,
    `--app=http://127.0.0.1:${PORT}/`,
  ]);
  const check = (label, value, limit) =>
    console.log(`  ${value <= limit ? 'meets' : 'MISSES'} ${label}: ${value.toFixed(2)} (target ≤ ${limit})`);
  check('launch to load, s', host.seconds, 0.5);
  check('launch to load, ratio to Chromium', host.seconds / chromium.seconds, 0.8);
  check('PSS, MiB', host.mib, 200);
  check('PSS, ratio to Chromium', host.mib / chromium.mib, 0.6);
} finally {
  server.close();
  rmSync(home, { recursive: true, force: true });
}
