import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The sync engine against a running tarvela-server through the official client, with a fault
// proxy between them. tests/suites/30-sync starts the server and passes its address in the
// environment. Files run one after another: each drives the page's module-wide state.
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
    hookTimeout: 120_000,
  },
});
