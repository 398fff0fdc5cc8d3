import { defineConfig } from '@playwright/test';
import chromium from './chromium.json' with { type: 'json' };

// The built pages in Debian's Chromium (never a downloaded browser) against a throwaway
// tarvela-server. tests/suites/40-browser builds the pages, starts the servers and passes their
// addresses in the environment.
const pagesDir = process.env.TARVELA_PAGES_DIR ?? '';
const pagesPort = process.env.TARVELA_PAGES_PORT ?? '0';

export default defineConfig({
  testDir: '.',
  testMatch: '**/*.spec.ts',
  outputDir: '../../build/browser/results',
  fullyParallel: true,
  workers: 4,
  retries: 0,
  timeout: 60_000,
  expect: { timeout: 10_000 },
  use: {
    baseURL: `http://127.0.0.1:${pagesPort}`,
    viewport: { width: 420, height: 820 },
    launchOptions: chromium,
    locale: 'az-AZ',
    timezoneId: 'Asia/Baku',
  },
  webServer: {
    command: `node tests/browser/serve.mjs "${pagesDir}" ${pagesPort}`,
    cwd: '../..',
    url: `http://127.0.0.1:${pagesPort}/plain/index.html`,
    reuseExistingServer: false,
    stdout: 'ignore',
  },
});
