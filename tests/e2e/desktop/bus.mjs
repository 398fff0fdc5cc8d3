// Session buses for the tests and the few calls they make on them, through dbus-send.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

// A session bus of the test's own, as a desktop session has one; ended after the test.
//
// What the bus starts gets a runtime folder of the test's own. The accessibility bus puts its
// socket there, named only after the display: in a shared folder the last test's accessibility
// bus and registry, still ending, meet this test's at the same socket, and a call to the registry
// goes to one that leaves without replying.
export function privateSessionBus(defer) {
  const runtime = mkdtempSync(join(tmpdir(), 'tarvela-session-'));
  defer(() => rmSync(runtime, { recursive: true, force: true }));
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  defer(() => daemon.kill());
  return new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.on('error', reject);
    daemon.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
}

async function call(address, destination, path, method, ...args) {
  const { stdout } = await run('dbus-send', [
    `--bus=${address}`,
    '--print-reply',
    `--dest=${destination}`,
    path,
    method,
    ...args,
  ]);
  return stdout;
}

const strings = (reply) => [...reply.matchAll(/string "([^"]*)"/g)].map((m) => m[1]);

const busCall = (address, method, ...args) =>
  call(address, 'org.freedesktop.DBus', '/org/freedesktop/DBus', `org.freedesktop.DBus.${method}`, ...args);

export async function nameHasOwner(address, name) {
  return (await busCall(address, 'NameHasOwner', `string:${name}`)).includes('boolean true');
}

// The accessibility bus of the session at `address`, started as a screen reader would start it.
export async function accessibilityBus(address) {
  return strings(await call(address, 'org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress'))[0];
}

// The names of the programs the accessibility registry lists.
export async function accessibleApplications(a11yAddress) {
  const root = '/org/a11y/atspi/accessible/root';
  const children = await call(
    a11yAddress,
    'org.a11y.atspi.Registry',
    root,
    'org.a11y.atspi.Accessible.GetChildren',
  );
  const names = [];
  for (const owner of strings(children).filter((s) => s.startsWith(':'))) {
    const reply = await call(
      a11yAddress,
      owner,
      root,
      'org.freedesktop.DBus.Properties.Get',
      'string:org.a11y.atspi.Accessible',
      'string:Name',
    );
    names.push(...strings(reply));
  }
  return names;
}

// The command names (/proc/PID/comm) of the processes connected to the bus at `address`.
export async function connectedProcesses(address) {
  const names = strings(await busCall(address, 'ListNames')).filter((n) => n.startsWith(':'));
  const processes = [];
  for (const name of names) {
    try {
      const reply = await busCall(address, 'GetConnectionUnixProcessID', `string:${name}`);
      processes.push(readFileSync(`/proc/${reply.match(/uint32 (\d+)/)[1]}/comm`, 'utf8').trim());
    } catch {
      // gone meanwhile (the listing's own connection among them)
    }
  }
  return processes;
}
