// Desktop tests of the real host program under Xvfb: the window as the user sees it, the command
// bridge and its grants, the debt-list file, and the persistent profile. Run by tests/suites/50-e2e-desktop
// inside a private X server and session bus.
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { accessibilityTests } from './accessibility.mjs';
import { extrasTests } from './extras.mjs';
import { fontsTests } from './fonts.mjs';
import { expect, expectEqual, runAll, test } from './harness.mjs';
import { instanceTests } from './instance.mjs';
import {
  closeLikeAUser,
  debtListFile,
  findWindow,
  pixel,
  screenSize,
  screenshot,
  sleep,
  start,
  userEnvironment,
  waitFor,
  windowGeometry,
  windowProperty,
} from './processes.mjs';
import { startSites } from './servers.mjs';
import { invokeFromPage, openSession } from './webdriver.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const BUILD = process.env.TARVELA_HOST_BUILD ?? join(ROOT, 'build/cpp/host');
const SHOTS = join(ROOT, 'build/desktop');
const program = {
  tarvela: join(BUILD, 'tarvela'),
  remote: join(BUILD, 'tarvela-remote-test'),
  close: join(BUILD, 'tarvela-wm-close'),
};

const readText = (path) => readFileSync(path, 'utf8');

test('without a display the program stops with status 101 and says why', async ({ home, defer }) => {
  const env = userEnvironment(home);
  delete env.DISPLAY;
  const host = start(program.tarvela, [], env, defer);
  const { code } = await host.exited;
  expectEqual(code, 101, 'exit status');
  expect(
    host.output().includes('error while running Tarvela: cannot open the display'),
    `standard error: ${host.output()}`,
  );
});

test('the window: title, size, centred, minimum size, icon; closing it ends the program with status 0', async ({
  home,
  defer,
}) => {
  const host = start(program.tarvela, [], userEnvironment(home), defer);
  const id = await waitFor('the window', () => findWindow('Tarvela')).catch((error) => {
    throw new Error(`${error.message}; the program wrote: ${host.output() || '(nothing)'}`);
  });
  const screen = await screenSize();
  const centred = { x: (screen.width - 420) / 2, y: (screen.height - 820) / 2, width: 420, height: 820 };
  // GTK maps the window first and moves it into place right after.
  let window;
  await waitFor(
    'the window to settle',
    async () => {
      window = await windowGeometry(id);
      return window.x === centred.x && window.y === centred.y;
    },
    5_000,
  ).catch(() => undefined);
  expectEqual(window, centred, 'window geometry (centred, 420 × 820)');
  const hints = await windowProperty(id, 'WM_NORMAL_HINTS');
  expect(hints.includes('minimum size: 380 by 600'), `size hints: ${hints}`);
  expect(!hints.includes('maximum size'), `the window can be maximized: ${hints}`);
  const title = await windowProperty(id, '_NET_WM_NAME');
  expect(title.includes('= "Tarvela"'), `title: ${title}`);
  const icon = await windowProperty(id, '_NET_WM_ICON', ['-f', '_NET_WM_ICON', '32c', '=$0,$1']);
  expect(icon.includes('=256,256'), `window icon: ${icon.slice(0, 80)}`);

  await sleep(1500);
  const shot = await screenshot(join(SHOTS, 'window.png'));
  expectEqual(await pixel(shot, window.x + 5, window.y + 5), '0F0F0F', 'background at the top left corner');
  console.log(`     screenshot: ${shot}`);

  await closeLikeAUser(program.close, id);
  const { code } = await host.exited;
  expectEqual(code, 0, 'exit status after closing the window');
});

test('before the page paints, the window shows #0F0F0F', async ({ home, defer, sites }) => {
  sites.state.delayFirstPageMs = 4000;
  const env = userEnvironment(home, { TARVELA_TEST_PROXY: sites.proxyUrl });
  start(program.remote, [], env, defer);
  const id = await waitFor('the window', () => findWindow('Tarvela'));
  await sleep(1000);
  const g = await windowGeometry(id);
  const centre = [g.x + g.width / 2, g.y + g.height / 2];
  const early = await screenshot(join(SHOTS, 'before-paint.png'));
  expectEqual(await pixel(early, ...centre), '0F0F0F', 'centre of the window before the page paints');
  // The test page is white: seeing it proves the screenshots show the web view, not a stale frame.
  await waitFor(
    'the slow page to paint',
    async () => (await pixel(await screenshot(join(SHOTS, 'after-paint.png')), ...centre)) === 'FFFFFF',
    15_000,
    500,
  );
});

test('the page calls invoke and the file holds exactly the text', async ({ home, defer }) => {
  const session = await openSession(program.tarvela, userEnvironment(home), defer);
  defer(() => session.end());
  await session.navigate('tarvela://localhost/');
  const file = debtListFile(home);
  const text = 'TARVELA — BORC SİYAHISI\nMağaza: Əliyev və oğulları\n   Borc: 1.234,50 ₼\nCƏMİ BORC: 0,00 ₼';

  const first = await invokeFromPage(session, 'save_debt_list', { content: `${text}\n${'x'.repeat(4000)}` });
  expectEqual(first, { ok: true, value: file }, 'reply to the first call');
  const second = await invokeFromPage(session, 'save_debt_list', { content: text });
  expectEqual(second, { ok: true, value: file }, 'reply to the second call');
  expect(readFileSync(file).equals(Buffer.from(text, 'utf8')), `file content: ${readText(file)}`);

  const empty = await invokeFromPage(session, 'save_debt_list', { content: '' });
  expectEqual(empty.ok, true, 'an empty text is written');
  expectEqual(readFileSync(file).length, 0, 'bytes after writing an empty text');
});

test('bad calls are refused with a clear error and change nothing', async ({ home, defer }) => {
  const session = await openSession(program.tarvela, userEnvironment(home), defer);
  defer(() => session.end());
  await session.navigate('tarvela://localhost/');
  const file = debtListFile(home);
  await invokeFromPage(session, 'save_debt_list', { content: 'kept' });

  const cases = [
    [{}, 'missing required key content'],
    [{ content: 42 }, 'invalid type: number, expected a string'],
    [{ text: 'kept?' }, 'missing required key content'],
  ];
  for (const [args, reason] of cases) {
    const reply = await invokeFromPage(session, 'save_debt_list', args);
    expect(!reply.ok, `${JSON.stringify(args)} was admitted`);
    expect(reply.error.includes('`content`') && reply.error.includes('save_debt_list'), reply.error);
    expect(reply.error.includes(reason), reply.error);
  }
  const unknown = await invokeFromPage(session, 'delete_everything', {});
  expectEqual(unknown, { ok: false, error: 'command delete_everything not found' }, 'unknown command');
  expectEqual(readText(file), 'kept', 'file after the refused calls');
});

test('the bridge is frozen and the host handler is out of page scripts reach', async ({ home, defer }) => {
  const session = await openSession(program.tarvela, userEnvironment(home), defer);
  defer(() => session.end());
  await session.navigate('tarvela://localhost/');
  const seen = await session.execute(`
    const bridge = window.__TARVELA_INTERNALS__;
    const original = bridge.invoke;
    try { bridge.invoke = () => 'replaced'; } catch {}
    try { window.__TARVELA_INTERNALS__ = {}; } catch {}
    return {
      frozen: Object.isFrozen(bridge),
      kept: window.__TARVELA_INTERNALS__ === bridge && bridge.invoke === original,
      handler: typeof window.webkit?.messageHandlers?.tarvela,
      publicInterface: typeof window.__TARVELA__,
      secure: window.isSecureContext,
    };`);
  expectEqual(
    seen,
    { frozen: true, kept: true, handler: 'undefined', publicInterface: 'undefined', secure: true },
    'what the page sees',
  );
});

test('every path of the own origin shows the packaged page', async ({ home, defer }) => {
  const session = await openSession(program.tarvela, userEnvironment(home), defer);
  defer(() => session.end());
  for (const path of ['', '/', '/index.html', '/index', '/no/such/page', '/borc?x=1#y']) {
    await session.navigate(`tarvela://localhost${path}`);
    expectEqual(await session.title(), 'Tarvela', `title at ${path || '(empty path)'}`);
  }
  const reply = await invokeFromPage(session, 'save_debt_list', { content: 'from a deep path' });
  expectEqual(reply.ok, true, 'a call from a deep path of the own origin');
});

test('a cross-origin frame can neither see nor reach the bridge', async ({ home, defer, sites }) => {
  const session = await openSession(program.tarvela, userEnvironment(home), defer);
  defer(() => session.end());
  await session.navigate('tarvela://localhost/');
  const report = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     addEventListener('message', (event) => done(JSON.parse(event.data)));
     const frame = document.createElement('iframe');
     frame.src = arguments[0];
     document.body.append(frame);`,
    [sites.frameUrl],
  );
  expectEqual(report.ownBridge, 'undefined', 'the bridge inside the frame');
  expectEqual(report.handlers, 'undefined', 'message handlers inside the frame');
  for (const key of ['parentBridge', 'parentInvoke', 'parentDocument'])
    expect(report[key].startsWith('blocked'), `${key}: ${report[key]}`);
  await sleep(1000);
  expect(!existsSync(debtListFile(home)), 'the frame wrote the file');
});

test('grants: the own origin and https on the deployed domain and its subdomains only', async ({
  home,
  defer,
  sites,
}) => {
  const env = userEnvironment(home, { TARVELA_TEST_PROXY: sites.proxyUrl });
  const session = await openSession(program.remote, env, defer);
  defer(() => session.end());
  const file = debtListFile(home);
  const pages = [
    ['https://tarvela.test/', true],
    ['https://shop.tarvela.test/any/path?q=1', true],
    ['tarvela://localhost/', true],
    ['http://tarvela.test/', false],
    ['http://shop.tarvela.test/', false],
    ['https://evil.test/', false],
    ['https://tarvela.test.evil.test/', false],
    ['https://eviltarvela.test/', false],
    ['https://tarvela.test:8443/', false],
  ];
  const wrong = [];
  for (const [url, admitted] of pages) {
    rmSync(file, { force: true });
    await session.navigate(url);
    const reply = await invokeFromPage(session, 'save_debt_list', { content: url });
    const written = existsSync(file) ? readText(file) : undefined;
    const refusedAsExpected = !reply.ok && reply.error.includes('not allowed') && written === undefined;
    if (admitted ? !(reply.ok && written === url) : !refusedAsExpected)
      wrong.push(`${url}: ${JSON.stringify(reply)}, file ${written === undefined ? 'absent' : 'written'}`);
  }
  expectEqual(wrong, [], 'pages judged wrongly');
});

test('localStorage survives a restart', async ({ home, defer }) => {
  const env = userEnvironment(home);
  const value = randomUUID();
  const first = await openSession(program.tarvela, env, defer);
  await first.navigate('tarvela://localhost/');
  await first.execute('localStorage.setItem("tvl_probe", arguments[0]);', [value]);
  await first.closeWindow();
  await first.end();
  await first.driver.stop();

  const second = await openSession(program.tarvela, env, defer);
  defer(() => second.end());
  await second.navigate('tarvela://localhost/');
  expectEqual(await second.execute('return localStorage.getItem("tvl_probe");'), value, 'stored value');
});

extrasTests(program, SHOTS);
fontsTests(program, SHOTS);
instanceTests(program);
accessibilityTests(program);

const { passed, failed } = await runAll({
  async setup() {
    mkdirSync(SHOTS, { recursive: true });
    const folder = join(SHOTS, 'certificate');
    mkdirSync(folder, { recursive: true });
    return { sites: await startSites(folder) };
  },
  async teardown({ sites }) {
    await sites.close();
  },
});
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
