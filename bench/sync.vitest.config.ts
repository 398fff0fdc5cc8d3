import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The sync benchmarks and the long soak, against a server that ./tarvela bench starts.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('..', import.meta.url)),
    include: ['bench/sync.perf.ts'],
    environment: 'node',
    pool: 'forks',
    execArgv: ['--experimental-websocket'],
    testTimeout: 1_800_000,
    hookTimeout: 300_000,
  },
});
