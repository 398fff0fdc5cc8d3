import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The real program in its window, one scenario after another (each starts the program anew in a
// home of its own). tests/suites/60-e2e-app builds the program against a throwaway server and passes
// everything in the environment.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['**/*.e2e.ts'],
    environment: 'node',
    pool: 'forks',
    // The official client, used to read what the backend holds, needs WebSocket under Node 20.
    execArgv: ['--experimental-websocket'],
    fileParallelism: false,
    testTimeout: Number(process.env.TARVELA_APP_TIMEOUT_MS ?? 300_000),
    hookTimeout: 120_000,
  },
});
