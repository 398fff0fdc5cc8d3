// Request heads read strictly, as a server behind a proxy must: where a proxy and this server could
// read the same bytes as different requests (two lengths, a length and chunked, a space before the
// colon), the request is refused with 400 and the connection closed, so nothing smuggled after it
// is ever answered. Also checked from the head alone, before any body: the host name the request
// was sent to and the publishable key.

import { connect } from 'node:net';
import { describe, expect, it } from 'vitest';
import { server } from './support';

const address = new URL(server.url);

/** Sends `bytes` on a connection of its own; the bytes the server answered once it closed. */
function exchange(bytes: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = connect(Number(address.port), address.hostname, () => socket.write(bytes));
    let reply = '';
    socket.on('data', (chunk) => {
      reply += chunk.toString('latin1');
    });
    socket.on('error', reject);
    socket.on('close', () => resolve(reply));
  });
}

const statuses = (reply: string) => [...reply.matchAll(/HTTP\/1\.1 (\d{3})/g)].map((m) => m[1]);

const head = (lines: string[]) =>
  `POST /rest/v1/customers HTTP/1.1\r\nHost: ${address.host}\r\napikey: ${server.key}\r\n${lines.join('\r\n')}\r\n\r\n`;
// What a smuggler puts after the first request: a second one that must never be answered.
const smuggled = `GET /rest/v1/shops?select=id HTTP/1.1\r\nHost: ${address.host}\r\napikey: ${server.key}\r\n\r\n`;

describe('heads that two readers could read differently', () => {
  it.each([
    { name: 'Content-Length with chunked', lines: ['Content-Length: 5', 'Transfer-Encoding: chunked'] },
    { name: 'chunked with Content-Length', lines: ['Transfer-Encoding: chunked', 'Content-Length: 5'] },
    { name: 'two Content-Lengths that differ', lines: ['Content-Length: 5', 'Content-Length: 200'] },
    { name: 'a space before the colon', lines: ['Transfer-Encoding : chunked', 'Content-Length: 5'] },
    { name: 'a folded header', lines: ['Content-Length: 5', ' 0'] },
    { name: '200 short headers', lines: Array.from({ length: 200 }, () => 'h:1') },
    { name: '3,000 headers', lines: Array.from({ length: 3000 }, (_, i) => `a${i}:b`), status: '431' },
  ])('$name: refused, closed, nothing after it answered', async ({ lines, status }) => {
    const reply = await exchange(`${head(lines)}0\r\n\r\n${smuggled}`);
    // 431 for a head longer than the server reads at all, 400 for every other.
    expect(statuses(reply)).toEqual([status ?? '400']);
    expect(reply).toMatch(/Connection: close/i);
  });

  it('the same length twice is one length: answered', async () => {
    const reply = await exchange(
      `${head(['Content-Length: 2', 'Content-Length: 2', 'Connection: close'])}{}`,
    );
    expect(statuses(reply)).toHaveLength(1);
    expect(statuses(reply)[0]).not.toBe('400');
  });
});

describe('checked from the head alone', () => {
  it.each([
    { name: 'a name a rebound DNS entry points here', host: 'evil.example', status: '421' },
    { name: 'a name with another port', host: `${address.hostname}:1`, status: '421' },
    { name: 'localhost with the port', host: `localhost:${address.port}`, status: '200' },
  ])('the host name: $name → $status', async ({ host, status }) => {
    const reply = await exchange(
      `GET /rest/v1/shops?select=id HTTP/1.1\r\nHost: ${host}\r\napikey: ${server.key}\r\nConnection: close\r\n\r\n`,
    );
    expect(statuses(reply)).toEqual([status]);
  });

  it('a call without the key is answered before its body is sent', async () => {
    const socket = connect(Number(address.port), address.hostname);
    const reply = await new Promise<string>((resolve, reject) => {
      let text = '';
      socket.on('data', (chunk) => {
        text += chunk.toString('latin1');
        if (text.includes('\r\n\r\n')) resolve(text);
      });
      socket.on('error', reject);
      socket.on('close', () => resolve(text));
      // A megabyte announced; not one byte of it sent.
      socket.write(
        `POST /rest/v1/customers HTTP/1.1\r\nHost: ${address.host}\r\nContent-Length: 1000000\r\nContent-Type: application/json\r\n\r\n`,
      );
    });
    socket.destroy();
    expect(statuses(reply)).toEqual(['401']);
  });
});
