// What the server answers beside the API calls: the built page is for no other site to read (CORS
// headers only where the official client needs them), every answer is sent whole whatever Range
// asks for, requests and realtime upgrades are answered only when sent to one of the server's own
// names, and the development sign-in refuses to start where other machines could reach it.

import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type OwnServer, startServer, upgradeFrom } from './support';

const INDEX = '<!doctype html><title>Tarvela</title><p>Nisyə dəftəri: 0123456789 abcdefghij</p>\n';

let page: OwnServer;
let pageDir: string;

beforeAll(async () => {
  pageDir = mkdtempSync(join(tmpdir(), 'tarvela-page-'));
  writeFileSync(join(pageDir, 'index.html'), INDEX);
  page = await startServer(['--page', pageDir]);
});

afterAll(async () => {
  await page?.stop();
  rmSync(pageDir, { recursive: true, force: true });
});

interface Answer {
  status: number;
  headers: Map<string, string>;
  body: Buffer;
}

/** Sends the request head `lines` (and nothing else) on a connection of its own; the answer once it closed. */
function exchange(lines: string[]): Promise<Answer> {
  const { port } = new URL(page.url);
  return new Promise((resolve, reject) => {
    const socket = connect(Number(port), '127.0.0.1', () => socket.write(`${lines.join('\r\n')}\r\n\r\n`));
    const chunks: Buffer[] = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', () => {
      const all = Buffer.concat(chunks);
      const end = all.indexOf('\r\n\r\n');
      const [statusLine = '', ...fields] = all.subarray(0, end).toString('latin1').split('\r\n');
      const headers = new Map<string, string>();
      for (const field of fields) {
        const colon = field.indexOf(':');
        headers.set(field.slice(0, colon).toLowerCase(), field.slice(colon + 1).trim());
      }
      resolve({ status: Number(statusLine.split(' ')[1]), headers, body: all.subarray(end + 4) });
    });
  });
}

const own = () => new URL(page.url).host;
const get = (path: string, ...fields: string[]) =>
  exchange([`GET ${path} HTTP/1.1`, `Host: ${own()}`, 'Connection: close', ...fields]);

describe('CORS headers', () => {
  it.each([
    { what: 'the page', method: 'GET', path: '/', cors: false },
    { what: 'a preflight for the page', method: 'OPTIONS', path: '/', cors: false },
    { what: 'a REST read', method: 'GET', path: '/rest/v1/shops?select=id', cors: true },
    { what: 'an auth call refused', method: 'GET', path: '/auth/v1/user', cors: true },
    { what: 'a preflight for a REST write', method: 'OPTIONS', path: '/rest/v1/customers', cors: true },
  ])('$what: $cors', async ({ method, path, cors }) => {
    const answer = await exchange([
      `${method} ${path} HTTP/1.1`,
      `Host: ${own()}`,
      `apikey: ${page.key}`,
      'Origin: https://evil.example',
      'Access-Control-Request-Method: POST',
      'Access-Control-Request-Headers: apikey,content-type',
      'Connection: close',
    ]);
    expect(answer.status).toBeLessThan(500);
    expect(answer.headers.get('access-control-allow-origin')).toBe(cors ? '*' : undefined);
    if (cors && method === 'OPTIONS')
      expect(answer.headers.get('access-control-allow-headers')).toBe('apikey,content-type');
  });

  it("an API answer says the server's clock in milliseconds, and a page may read it", async () => {
    const before = Date.now();
    const answer = await exchange([
      'GET /rest/v1/shops?select=id HTTP/1.1',
      `Host: ${own()}`,
      `apikey: ${page.key}`,
      'Origin: https://shop.example',
      'Connection: close',
    ]);
    const after = Date.now();
    const serverTime = Number(answer.headers.get('x-server-time'));
    expect(serverTime).toBeGreaterThanOrEqual(before);
    expect(serverTime).toBeLessThanOrEqual(after);
    expect(answer.headers.get('access-control-expose-headers')).toContain('X-Server-Time');
  });

  it('the page itself is the one served, with its own headers', async () => {
    const answer = await get('/');
    expect(answer.status).toBe(200);
    expect(answer.body.toString('utf8')).toBe(INDEX);
    expect(answer.headers.get('x-content-type-options')).toBe('nosniff');
  });
});

describe('Range', () => {
  const whole = Buffer.from(INDEX);
  it.each([
    ['one range', 'bytes=0-9'],
    ['several ranges', 'bytes=0-1,4-5'],
    ['a range past the end', 'bytes=100000-'],
    ['a malformed range', 'bytes=x-y'],
    ['another unit', 'items=0-9'],
  ])('%s: the page whole, 200, no Content-Range', async (_, range) => {
    const answer = await get('/', `Range: ${range}`, 'If-Range: "x"');
    expect(answer.status).toBe(200);
    expect(answer.headers.has('content-range')).toBe(false);
    expect(answer.headers.get('content-type')).toMatch(/^text\/html/);
    // Longer than any range asked for: a cut answer would differ.
    expect(answer.body.length).toBeGreaterThan(10);
    expect(answer.body.equals(whole)).toBe(true);
  });

  it('an API read with a byte range: the whole answer, which parses', async () => {
    const answer = await get('/rest/v1/shops?select=id', `apikey: ${page.key}`, 'Range: bytes=0-0');
    expect(answer.status).toBe(200);
    expect(answer.headers.get('content-range') ?? '').not.toMatch(/^bytes/);
    expect(Array.isArray(JSON.parse(answer.body.toString('utf8')))).toBe(true);
  });
});

describe('the names the server answers to', () => {
  const port = () => new URL(page.url).port;
  it.each([
    { what: 'HTTP/1.0 without Host', line: 'GET / HTTP/1.0', host: undefined, status: 400 },
    { what: 'HTTP/1.0 with a foreign Host', line: 'GET / HTTP/1.0', host: () => 'evil.example', status: 421 },
    { what: 'HTTP/1.1 with a foreign Host', line: 'GET / HTTP/1.1', host: () => 'evil.example', status: 421 },
    {
      what: 'the right name on another port',
      line: 'GET / HTTP/1.1',
      host: () => `127.0.0.1:${Number(port()) + 1}`,
      status: 421,
    },
    {
      what: 'an API call over HTTP/1.0 without Host',
      line: 'GET /rest/v1/shops HTTP/1.0',
      host: undefined,
      status: 400,
    },
    {
      what: 'HTTP/1.0 with its own name',
      line: 'GET / HTTP/1.0',
      host: () => `127.0.0.1:${port()}`,
      status: 200,
    },
    {
      what: 'localhost with the port',
      line: 'GET / HTTP/1.1',
      host: () => `localhost:${port()}`,
      status: 200,
    },
    { what: 'a name in capitals', line: 'GET / HTTP/1.1', host: () => `LOCALHOST:${port()}`, status: 200 },
  ])('$what: $status', async ({ line, host, status }) => {
    const fields = host ? [`Host: ${host()}`] : [];
    const answer = await exchange([line, ...fields, `apikey: ${page.key}`, 'Connection: close']);
    expect(answer.status).toBe(status);
    if (status !== 200) expect(answer.body.toString('utf8')).not.toContain('Tarvela');
  });

  it.each([
    ['a foreign name', 'evil.example', 'HTTP/1.1 421 '],
    ['its own name', '', 'HTTP/1.1 101 '],
  ])('a realtime upgrade sent to %s: %s', async (_, host, status) => {
    const socket = upgradeFrom(page, '127.0.0.1', host || undefined);
    expect(await socket.status).toMatch(new RegExp(`^${status}`));
    socket.end();
  });
});

describe('the development sign-in, which signs in anyone', () => {
  it.each([
    { what: 'beside a name other machines reach', options: ['--allow-host', 'shop.example'], refused: true },
    { what: 'listening for other machines', options: ['--listen', '0.0.0.0'], refused: true },
    { what: 'beside loopback names only', options: ['--allow-host', 'localhost:8080'], refused: false },
  ])('$what: refused at start $refused', ({ options, refused }) => {
    const scratch = mkdtempSync(join(tmpdir(), 'tarvela-dev-'));
    try {
      const dataDir = join(scratch, 'data');
      // `key` reads the options as `serve` does, then only prints the key.
      const run = spawnSync(
        process.env.TARVELA_TEST_SERVER_BIN ?? '',
        ['key', '--data-dir', dataDir, '--dev-google-sign-in', ...options],
        { encoding: 'utf8' },
      );
      if (refused) {
        expect(run.status).toBe(1);
        expect(run.stderr).toMatch(/^tarvela-server: --dev-google-sign-in signs in anyone: .*\n$/);
        expect(run.stderr).toContain(options[1]);
        // Nothing was made of a start that was refused.
        expect(existsSync(dataDir)).toBe(false);
      } else {
        expect(run.status).toBe(0);
        expect(run.stdout.trim()).toBe(
          (JSON.parse(readFileSync(join(dataDir, 'secrets.json'), 'utf8')) as { publishable_key: string })
            .publishable_key,
        );
      }
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });
});
