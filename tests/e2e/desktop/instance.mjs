// One program per profile: a second start with the same profile brings the first window to the
// front and ends; a start with another profile opens its own window beside it; once the window has
// closed, a start opens a window again, after the first program has finished writing the profile.
import { join } from 'node:path';
import { expect, expectEqual, test } from './harness.mjs';
import {
  bringToFront,
  childProcesses,
  closeLikeAUser,
  focusedWindow,
  isViewable,
  start,
  userEnvironment,
  waitFor,
  windowsTitled,
} from './processes.mjs';

// The id of a Tarvela window on show that is not among `known`. A start may first wait out a
// finishing program (up to 5 s by design) and then start its engine on a busy machine: the
// deadline only bounds a failure.
const newWindow = (known) =>
  waitFor(
    'a new window on show',
    async () => {
      for (const id of await windowsTitled('Tarvela'))
        if (!known.includes(id) && (await isViewable(id))) return id;
      return undefined;
    },
    60_000,
  );

export function instanceTests(program) {
  test('a second start with the same profile brings the first window to the front and ends with status 0', async ({
    home,
    defer,
  }) => {
    const env = userEnvironment(home);
    const first = start(program.tarvela, [], env, defer);
    const firstWindow = await newWindow([]);

    // Another profile (another home) is not held back by the first: it opens its window on top.
    const other = start(program.tarvela, [], userEnvironment(join(home, 'other')), defer);
    const otherWindow = await newWindow([firstWindow]);
    await bringToFront(otherWindow);
    await waitFor('the other window in front', async () => (await focusedWindow()) === otherWindow);

    const second = start(program.tarvela, [], env, defer);
    const { code } = await second.exited;
    expectEqual(code, 0, `exit status of the second start (output: ${second.output()})`);
    await waitFor('the first window in front', async () => {
      const stack = await windowsTitled('Tarvela');
      return stack[0] === firstWindow && (await focusedWindow()) === firstWindow;
    });
    expectEqual(
      new Set(await windowsTitled('Tarvela')),
      new Set([firstWindow, otherWindow]),
      'windows after the second start',
    );
    expect(first.child.exitCode === null && other.child.exitCode === null, 'both programs still run');

    // Once the first window has closed, a start with that profile opens its own window again.
    await closeLikeAUser(program.close, firstWindow);
    expectEqual((await first.exited).code, 0, 'exit status of the first program');
    const third = start(program.tarvela, [], env, defer);
    const thirdWindow = await newWindow([otherWindow]);
    await closeLikeAUser(program.close, thirdWindow);
    expectEqual((await third.exited).code, 0, 'exit status of the third start');
  });

  test('a start while the closed program still finishes waits for it to end, then opens its window', async ({
    home,
    defer,
  }) => {
    const env = userEnvironment(home);
    const first = start(program.tarvela, [], env, defer);
    const firstWindow = await newWindow([]);
    // Its network process, stopped, holds the first program in its finishing (it waits up to 5 s
    // for its web processes, which write the profile on their way out).
    const network = await waitFor('the network process', () =>
      childProcesses(first.child.pid).find((p) => p.name.startsWith('WebKitNetwork')),
    );
    process.kill(network.pid, 'SIGSTOP');
    defer(() => {
      try {
        process.kill(network.pid, 'SIGCONT');
      } catch {
        // already gone
      }
    });
    await closeLikeAUser(program.close, firstWindow);
    await waitFor(
      'the first window gone',
      async () => !(await windowsTitled('Tarvela')).includes(firstWindow),
    );

    const second = start(program.tarvela, [], env, defer);
    await newWindow([]);
    expect(
      first.child.exitCode !== null,
      'the second window opened while the first program was still finishing',
    );
    expectEqual((await first.exited).code, 0, 'exit status of the first program');
    expect(second.child.exitCode === null, `the second program ended: ${second.output()}`);
  });
}
