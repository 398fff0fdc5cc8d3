// Starting and stopping the programs under test, and looking at their windows on the X display.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The environment of a user whose home is `home`; Documents is renamed by user-dirs.dirs, as many
// Azerbaijani desktops do, so the host must read it rather than assume ~/Documents.
export function userEnvironment(home, extra = {}) {
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Sənədlər"\n');
  const env = { ...process.env, HOME: home, NO_AT_BRIDGE: '1', ...extra };
  for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) delete env[name];
  return env;
}

export const debtListFile = (home) => join(home, 'Sənədlər', 'Tarvela', 'borc-siyahisi.txt');

// Starts a program in its own process group; `stop` ends the group, web processes included.
export function start(binary, args, env, defer) {
  const child = spawn(binary, args, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => {
    output += d;
  });
  child.stderr.on('data', (d) => {
    output += d;
  });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
    // A program that cannot be started at all (not built) fails the test, not the whole run.
    child.on('error', (error) => {
      output += String(error);
      resolve({ code: null, signal: null, error });
    });
  });
  const handle = {
    child,
    exited,
    output: () => output,
    stop() {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
      return exited;
    },
  };
  defer?.(() => handle.stop());
  return handle;
}

// The processes `pid` has started, as {pid, name} (name as /proc/PID/comm has it).
export function childProcesses(pid) {
  const children = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const listed = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      for (const child of listed ? listed.split(' ') : [])
        children.push({ pid: Number(child), name: readFileSync(`/proc/${child}/comm`, 'utf8').trim() });
    }
  } catch {
    // the process ended meanwhile
  }
  return children;
}

// The deadline only ends a wait that failed: a cold first start of the web view (its processes, the
// font cache) on a busy machine has taken over 20 s, so passing runs never come near it.
export async function waitFor(what, probe, timeoutMs = 60_000, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

// The ids of the top-level windows titled exactly `title`, the top of the stack first.
export async function windowsTitled(title) {
  const { stdout } = await run('xwininfo', ['-root', '-children']);
  return stdout
    .split('\n')
    .filter((l) => l.includes(` "${title}": (`))
    .map((l) => l.trim().split(/\s+/)[0]);
}

// The id of the top-level window titled exactly `title`, or undefined.
export async function findWindow(title) {
  return (await windowsTitled(title))[0];
}

// Whether a window is mapped and all its ancestors too (only such a window can take the focus).
export async function isViewable(id) {
  const { stdout } = await run('xwininfo', ['-id', id]);
  return stdout.includes('Map State: IsViewable');
}

// The window holding the keyboard focus, as xwininfo writes ids ("0x…").
export async function focusedWindow() {
  const { stdout } = await run('xdotool', ['getwindowfocus']);
  return `0x${Number(stdout.trim()).toString(16)}`;
}

// Raises a window and gives it the focus, as clicking on it would.
export async function bringToFront(id) {
  await run('xdotool', ['windowraise', id]);
  await run('xdotool', ['windowfocus', '--sync', id]);
}

export async function windowGeometry(id) {
  const { stdout } = await run('xwininfo', ['-id', id]);
  const number = (label) => Number(stdout.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return {
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
  };
}

export async function windowProperty(id, name, format = []) {
  const { stdout } = await run('xprop', ['-id', id, ...format, name], { maxBuffer: 64 * 1024 * 1024 });
  return stdout;
}

export async function screenSize() {
  const { stdout } = await run('xwininfo', ['-root']);
  return {
    width: Number(stdout.match(/Width:\s+(\d+)/)[1]),
    height: Number(stdout.match(/Height:\s+(\d+)/)[1]),
  };
}

export async function screenshot(path) {
  await run('import', ['-window', 'root', path]);
  return path;
}

// The colour of one pixel of a PNG as "RRGGBB".
export async function pixel(path, x, y) {
  const { stdout } = await run('convert', [path, '-format', `%[hex:p{${x},${y}}]`, 'info:']);
  return stdout.trim().slice(0, 6).toUpperCase();
}

export async function closeLikeAUser(closer, id) {
  await run(closer, [id]);
}
