// Start-up benchmark: launch to the page's load event, and the memory (PSS) of the program with all
// its helper processes once loaded, for the host and for Debian's Chromium in app mode showing the
// same page, in the same run (runs take turns, so a busy moment of the machine hits both). Both report
// the load event to this script's server, then their navigation and paint timing; the host also prints
// its own start-up marks. Each is shown as the median time since launch, and the memory per process.
// Each program has a session bus and a home of its own. TARVELA_BENCH_BASELINE=PATH measures another
// build of tarvela-bench (an older one) in the same run.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

// The host, the page it carries (Chromium is shown the same), and optionally the host built around
// an empty page (what the host and WebKit cost before the page adds anything).
const [hostProgram, benchPage, emptyPageProgram] = process.argv.slice(2);
const baselineProgram = process.env.TARVELA_BENCH_BASELINE;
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
let onTiming = () => {};
const page = readFileSync(benchPage);
const server = http.createServer((request, response) => {
  if (request.url === '/loaded' || request.url === '/timing') {
    let body = '';
    request.on('data', (chunk) => {
      body += chunk;
    });
    request.on('end', () => {
      if (request.url === '/loaded') onLoaded();
      else onTiming(JSON.parse(body));
      response.writeHead(204, { 'access-control-allow-origin': '*' }).end();
    });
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

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// PSS in MiB per process name (several processes of one name are summed).
function memoryByProcess(root) {
  const byName = {};
  for (const pid of descendants(root)) {
    const name = processName(pid);
    byName[name] = (byName[name] ?? 0) + pssKiB(pid) / 1024;
  }
  return byName;
}

// The fields of /proc/PID/stat after the command name, from field 3 (state) on.
function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

const startTicks = (pid) => Number(statFields(pid)[19]);

// CPU time used so far per process name, in milliseconds (clock ticks of 10 ms).
function cpuByProcess(root) {
  const byName = {};
  for (const pid of descendants(root)) {
    try {
      const fields = statFields(pid);
      const name = processName(pid);
      byName[name] = (byName[name] ?? 0) + (Number(fields[11]) + Number(fields[12])) * 10;
    } catch {
      // the process ended meanwhile
    }
  }
  return byName;
}

// When each helper process started, in milliseconds after the program itself (the kernel counts in
// clock ticks of 10 ms).
function processStarts(root) {
  const rootTicks = startTicks(root);
  const starts = {};
  for (const pid of descendants(root).slice(1)) {
    try {
      const label = `${processName(pid)}-started`;
      starts[label] = Math.min(starts[label] ?? Infinity, (startTicks(pid) - rootTicks) * 10);
    } catch {
      // the process ended meanwhile
    }
  }
  return starts;
}

// Lines "tarvela-startup LABEL MILLISECONDS" on the host's standard error.
function collectMarks(stream, marks) {
  let pending = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      const match = line.match(/^tarvela-startup (\S+) ([\d.]+)$/);
      if (match && !(match[1] in marks)) marks[match[1]] = Number(match[2]);
    }
  });
}

async function measureOnce(command, args, env) {
  const loaded = new Promise((resolve, reject) => {
    onLoaded = resolve;
    setTimeout(() => reject(new Error(`${command} did not load within 30 s`)), 30_000);
  });
  const marks = {};
  onTiming = (pageMarks) => Object.assign(marks, pageMarks);
  const started = performance.now();
  const launchedAt = performance.timeOrigin + started;
  const child = spawn(command, args, { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  collectMarks(child.stderr, marks);
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    await loaded;
    const seconds = (performance.now() - started) / 1000;
    const cpu = cpuByProcess(child.pid);
    await sleep(SETTLE_MS);
    const processes = memoryByProcess(child.pid);
    const mib = Object.values(processes).reduce((sum, value) => sum + value, 0);
    const since = Object.fromEntries(Object.entries(marks).map(([label, at]) => [label, at - launchedAt]));
    Object.assign(since, processStarts(child.pid));
    return { seconds, mib, processes, cpu, marks: since };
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

// The median of each key over the runs that have it.
function medians(records) {
  const keys = new Set(records.flatMap((record) => Object.keys(record)));
  return Object.fromEntries(
    [...keys].map((key) => [key, median(records.filter((r) => key in r).map((r) => r[key]))]),
  );
}

function printBreakdown(marks, processes, cpu) {
  let previous = 0;
  for (const [label, ms] of Object.entries(marks).sort((a, b) => a[1] - b[1])) {
    console.log(
      `    ${ms.toFixed(0).padStart(5)} ms  (+${(ms - previous).toFixed(0).padStart(4)})  ${label}`,
    );
    previous = ms;
  }
  for (const [name, mib] of Object.entries(processes).sort((a, b) => b[1] - a[1]))
    console.log(`    PSS ${mib.toFixed(1).padStart(6)} MiB  ${name}`);
  for (const [name, ms] of Object.entries(cpu).sort((a, b) => b[1] - a[1]))
    console.log(`    CPU ${ms.toFixed(0).padStart(6)} ms   ${name} (until the load event)`);
}

// Each subject once to warm up (profiles created, files in the page cache), then RUNS rounds in which
// every subject starts once.
async function measureAll(subjects) {
  for (const subject of subjects) await measureOnce(subject.command, subject.args, subject.env);
  const runs = subjects.map(() => []);
  for (let i = 0; i < RUNS; i++)
    for (const [at, subject] of subjects.entries())
      runs[at].push(await measureOnce(subject.command, subject.args, subject.env));
  return subjects.map((subject, at) => {
    const mine = runs[at];
    const result = { seconds: median(mine.map((r) => r.seconds)), mib: median(mine.map((r) => r.mib)) };
    const fastest = Math.min(...mine.map((r) => r.seconds));
    console.log(
      `${subject.name}: load ${result.seconds.toFixed(3)} s (fastest ${fastest.toFixed(3)} s), ` +
        `PSS ${result.mib.toFixed(1)} MiB (median of ${RUNS})`,
    );
    printBreakdown(
      medians(mine.map((r) => r.marks)),
      medians(mine.map((r) => r.processes)),
      medians(mine.map((r) => r.cpu)),
    );
    return result;
  });
}

// One row of the summary: the host's figure, Chromium's, their ratio, and each target met or missed.
function row(label, host, chromium, unit, digits, limit, ratioLimit) {
  const ratio = host / chromium;
  const verdict = (value, target) => (value <= target ? 'meets' : 'MISSES');
  console.log(
    `  ${label.padEnd(30)} tarvela ${host.toFixed(digits).padStart(6)} ${unit.padEnd(3)}` +
      ` Chromium ${chromium.toFixed(digits).padStart(6)} ${unit.padEnd(3)} ratio ${ratio.toFixed(2)}` +
      `   ${verdict(host, limit)} ≤ ${limit} ${unit}, ${verdict(ratio, ratioLimit)} ≤ ${ratioLimit}×`,
  );
}

// A session bus of the subject's own, as a desktop session has one: what one program starts on it
// (an accessibility bus) does not change what the next subject finds.
async function startSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
  buses.push(daemon);
  return address;
}

const buses = [];
const home = mkdtempSync(join(tmpdir(), 'tarvela-bench-'));
try {
  // The host as a user starts it: the environment of the desktop session, its own home.
  const hostEnv = async (folder) => {
    mkdirSync(folder, { recursive: true });
    const env = { ...process.env, HOME: folder, DBUS_SESSION_BUS_ADDRESS: await startSessionBus() };
    for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'NO_AT_BRIDGE'])
      delete env[name];
    return env;
  };
  const subjects = [
    { name: 'tarvela ', command: hostProgram, args: [], env: await hostEnv(join(home, 'tarvela')) },
    {
      name: 'chromium',
      command: chromiumBinary,
      args: [
        ...chromiumFlags.args,
        `--user-data-dir=${join(home, 'chromium')}`,
        `--app=http://127.0.0.1:${PORT}/`,
      ],
      // As the benchmark has always run it: GTK's accessibility bridge off.
      env: { ...process.env, NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: await startSessionBus() },
    },
  ];
  const extra = [
    ['empty page', emptyPageProgram],
    ['baseline', baselineProgram],
  ].filter(([, program]) => program);
  for (const [name, program] of extra)
    subjects.push({
      name,
      command: program,
      args: [],
      env: await hostEnv(join(home, name.replace(' ', '-'))),
    });
  const [host, chromium, ...others] = await measureAll(subjects);
  const measured = Object.fromEntries(extra.map(([name], at) => [name, others[at]]));
  // The machine may be shared: how busy it was says how far to trust the figures.
  console.log(
    `the window against Chromium --app in the same run (median of ${RUNS}; ` +
      `load average ${loadavg()[1].toFixed(1)} over the last 5 minutes):`,
  );
  row('launch → load event', host.seconds, chromium.seconds, 's', 3, 0.5, 0.5);
  row('PSS of host + web processes', host.mib, chromium.mib, 'MiB', 1, 160, 0.6);
  const empty = measured['empty page'];
  if (empty)
    console.log(
      `  the host with an empty page: load ${empty.seconds.toFixed(3)} s, PSS ${empty.mib.toFixed(1)} MiB ` +
        `(the page adds ${(host.seconds - empty.seconds).toFixed(3)} s and ${(host.mib - empty.mib).toFixed(1)} MiB)`,
    );
  const baseline = measured.baseline;
  if (baseline)
    console.log(
      `  against the baseline build ${baselineProgram}: load ${baseline.seconds.toFixed(3)} s → ` +
        `${host.seconds.toFixed(3)} s, PSS ${baseline.mib.toFixed(1)} → ${host.mib.toFixed(1)} MiB`,
    );
} finally {
  server.close();
  for (const bus of buses) bus.kill();
  rmSync(home, { recursive: true, force: true });
}
