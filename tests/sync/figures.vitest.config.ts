import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The sync figures (not part of the test command): a change's way from one device to the other,
// and a start from the kept ledger beside a full load, against a server started as for the tests.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['figures.perf.ts'],
    environment: 'node',
    pool: 'forks',
    execArgv: ['--experimental-websocket'],
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});
