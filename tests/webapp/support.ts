// What the web app's tests share: the server they start and stop, with the pages the suite built.

import { type ChildProcess, spawn } from 'node:child_process';
import type { Page } from '@playwright/test';

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run these tests through tests/suites/45-webapp`);
  return value;
}

export const web = {
  bin: required('TARVELA_WEB_SERVER_BIN'),
  data: required('TARVELA_WEB_DATA'),
  socket: required('TARVELA_WEB_DB_SOCKET'),
  port: required('TARVELA_WEB_PORT'),
  url: required('TARVELA_TEST_URL'),
  /** The page built against the server, and the same page as a later version. */
  page: required('TARVELA_WEB_PAGE'),
  nextPage: required('TARVELA_WEB_NEXT_PAGE'),
};

/** tarvela-server serving `page` on the suite's port (or another), once it listens. */
export function startServer(page: string, options: string[] = [], port = web.port): Promise<ChildProcess> {
  const args = ['serve', '--data-dir', web.data, '--db-socket', web.socket, '--port', port, '--page', page];
  const server = spawn(web.bin, [...args, ...options], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const seen = (chunk: Buffer): void => {
      out += chunk.toString();
      if (out.includes('tarvela-server listening')) resolve(server);
    };
    server.stdout.on('data', seen);
    server.stderr.on('data', (chunk: Buffer) => {
      out += chunk.toString();
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code}) before it listened:\n${out}`)));
  });
}

export function stopServer(server: ChildProcess | undefined): Promise<void> {
  if (!server || server.exitCode !== null || server.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    server.once('exit', () => resolve());
    server.kill('SIGTERM');
  });
}

/** The build the page in the window came from. */
export function buildOf(page: Page): Promise<string | null> {
  return page.locator('meta[name="tarvela-build"]').getAttribute('content');
}

/** Once the worker is active, loads the page again so that the worker serves it. */
export async function underWorker(page: Page): Promise<void> {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
}
