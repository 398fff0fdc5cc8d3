import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The integration tests drive a running tarvela-server through the official client. The suite
// script tests/suites/20-integration starts the servers and passes their addresses in the
// environment. Files run one after another: the access tests change the database's policies
// for a moment, which would disturb any file running beside them.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['**/*.test.ts'],
    environment: 'node',
    pool: 'forks',
    // The client creates a realtime socket when it is made; Node 20 has WebSocket only behind this flag.
    execArgv: ['--experimental-websocket'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
