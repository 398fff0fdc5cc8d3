import { defineConfig } from 'vitest/config';

// The unit tests run in a time zone that changes its clock, so day arithmetic across a
// daylight-saving change is exercised. Test workers inherit this.
process.env.TZ = 'Europe/Berlin';

export default defineConfig({
  test: {
    include: [
      'ledger/**/*.test.ts',
      'sync/**/*.test.ts',
      'operations/**/*.test.ts',
      'ui/**/*.test.ts',
      'scripts/**/*.test.ts',
    ],
    environment: 'node',
  },
});
