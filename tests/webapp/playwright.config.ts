import { defineConfig } from '@playwright/test';
import chromium from '../browser/chromium.json' with { type: 'json' };

// The page as tarvela-server serves it, in Debian's Chromium emulating a phone with touch. The
// tests start and stop the server themselves (offline, a new version), so they run one at a time.
// tests/suites/45-webapp builds the pages, starts the database and passes the rest in the
// environment.
export default defineConfig({
  testDir: '.',
  testMatch: '**/*.spec.ts',
  outputDir: '../../build/webapp/results',
  fullyParallel: false,
  workers: 1,
  retries: 0,
  timeout: 120_000,
  expect: { timeout: 20_000 },
  use: {
    viewport: { width: 360, height: 740 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    launchOptions: chromium,
    locale: 'az-AZ',
    timezoneId: 'Asia/Baku',
  },
});
