// The accessibility bus, where screen readers meet programs: where the session runs none, the
// program starts none (nobody could listen); where it runs one, the window is on it. Programs the
// window opens get the user's environment, whatever the program set for itself.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  accessibilityBus,
  accessibleApplications,
  connectedProcesses,
  nameHasOwner,
  privateSessionBus,
} from './bus.mjs';
import { expectEqual, test } from './harness.mjs';
import { start, userEnvironment, waitFor } from './processes.mjs';
import { invokeFromPage, openSession } from './webdriver.mjs';

// What the host may set for itself, as a program it opens sees it.
const VARIABLES = ['NO_AT_BRIDGE', 'WEBKIT_A11Y_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS', 'GDK_GL'];

// A user's session on the bus at `bus`, with no setting of its own for accessibility.
function sessionEnvironment(home, bus) {
  const env = userEnvironment(home, { DBUS_SESSION_BUS_ADDRESS: bus });
  for (const name of VARIABLES) delete env[name];
  return env;
}

// A stand-in default browser for https that writes down the variables it was started with.
function fakeBrowser(home) {
  const seen = join(home, 'browser-environment.txt');
  const browser = join(home, 'fake-browser.sh');
  const lines = VARIABLES.map((name) => `printf '%s\\n' "${name}=\${${name}-(unset)}"`).join('\n');
  writeFileSync(browser, `#!/bin/sh\n{\n${lines}\n} > '${seen}.part' && mv '${seen}.part' '${seen}'\n`);
  chmodSync(browser, 0o755);
  mkdirSync(join(home, '.local/share/applications'), { recursive: true });
  writeFileSync(
    join(home, '.local/share/applications/fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(
    join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n',
  );
  return seen;
}

export function accessibilityTests(program) {
  test('without an accessibility bus the program starts none, and the browser it opens gets the user environment', async ({
    home,
    defer,
  }) => {
    const bus = await privateSessionBus(defer);
    const seen = fakeBrowser(home);
    const session = await openSession(program.tarvela, sessionEnvironment(home, bus), defer);
    defer(() => session.end());
    await session.navigate('tarvela://localhost/');
    const address = 'https://wa.me/994501234567';
    expectEqual(
      await invokeFromPage(session, 'open_external', { url: address }),
      { ok: true, value: address },
      'opening the address',
    );
    await waitFor('the browser', () => existsSync(seen));
    expectEqual(
      readFileSync(seen, 'utf8').trim().split('\n'),
      VARIABLES.map((name) => `${name}=(unset)`),
      "the browser's environment",
    );
    expectEqual(await nameHasOwner(bus, 'org.a11y.Bus'), false, 'an accessibility bus on the session');
  });

  test('with an accessibility bus the window and its page are on it', async ({ home, defer }) => {
    const bus = await privateSessionBus(defer);
    const a11y = await accessibilityBus(bus);
    start(program.tarvela, [], sessionEnvironment(home, bus), defer);
    await waitFor('the program among the accessible applications', async () =>
      (await accessibleApplications(a11y)).includes('tarvela'),
    );
    await waitFor('the page on the accessibility bus', async () =>
      (await connectedProcesses(a11y)).includes('WebKitWebProces'),
    );
  });
}
