import { defineConfig } from 'vitest/config';

// The checks of the built page; ./tarvela runs them right after building it.
export default defineConfig({
  test: { include: ['scripts/builtPage.check.ts'], environment: 'node' },
});
