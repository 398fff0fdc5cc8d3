// A small sequential test runner: every test gets a fresh home folder, and everything a test starts
// is stopped after it. Ends with the line "N passed, N failed".
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const tests = [];

export function test(name, body, { timeoutMs = 90_000 } = {}) {
  tests.push({ name, body, timeoutMs });
}

export class AssertionError extends Error {}

export function expect(condition, message) {
  if (!condition) throw new AssertionError(message);
}

// Compares as JSON with object keys in a fixed order.
function canonical(value) {
  return JSON.stringify(value, (_key, v) =>
    v && typeof v === 'object' && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => a.localeCompare(b)))
      : v,
  );
}

export function expectEqual(actual, expected, what) {
  const a = canonical(actual);
  const e = canonical(expected);
  if (a !== e) throw new AssertionError(`${what}: expected ${e}, got ${a}`);
}

// What a test body receives: a temporary home and a place to register clean-ups.
function makeContext() {
  const home = mkdtempSync(join(tmpdir(), 'tarvela-desktop-'));
  const cleanups = [];
  return {
    home,
    defer: (fn) => cleanups.push(fn),
    async close() {
      for (const fn of cleanups.reverse()) {
        try {
          await fn();
        } catch (error) {
          console.error(`  clean-up failed: ${error}`);
        }
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

function withTimeout(promise, ms, name) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${name} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export async function runAll({ setup, teardown }) {
  let passed = 0;
  let failed = 0;
  const shared = await setup();
  // TARVELA_DESKTOP_ONLY=text runs only the tests whose names contain the text.
  const only = process.env.TARVELA_DESKTOP_ONLY ?? '';
  for (const { name, body, timeoutMs } of tests.filter((t) => t.name.includes(only))) {
    const context = makeContext();
    const started = Date.now();
    try {
      await withTimeout(body({ ...shared, ...context }), timeoutMs, name);
      passed += 1;
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${name}\n     ${error instanceof AssertionError ? error.message : error?.stack}`);
    } finally {
      await context.close();
    }
  }
  await teardown(shared);
  return { passed, failed };
}
