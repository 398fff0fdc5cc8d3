import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// A server's backup and restore through ./tarvela, checked with the official client; the tests
// start and stop their own servers (tests/suites/22-backup runs them).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['**/*.test.ts'],
    environment: 'node',
    pool: 'forks',
    // The client creates a realtime socket when it is made; Node 20 has WebSocket only behind this flag.
    execArgv: ['--experimental-websocket'],
    fileParallelism: false,
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
