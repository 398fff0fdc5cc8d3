// The fault proxy itself: a request whose client has given up must still count as ended once the
// server has answered, or a test waiting for every call to land would wait for ever.

import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, expect, it } from 'vitest';
import { FaultProxy } from './proxy';
import { until } from './support';

let server: Server | null = null;
let proxy: FaultProxy | null = null;

afterEach(async () => {
  await proxy?.stop();
  server?.closeAllConnections();
  await new Promise((r) => server?.close(r));
});

it('an answer that comes after the client has aborted is still read to its end', async () => {
  // The server answers only when the test says so: after the client has gone.
  let answer: () => void = () => undefined;
  const answered = new Promise<void>((r) => {
    answer = r;
  });
  server = createServer((_req, res) => {
    void answered.then(() => {
      // Headers first, the body in a later write, as a server's answer often arrives.
      const body = JSON.stringify([{ id: 1, name: 'Müştəri' }]);
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
      res.flushHeaders();
      setImmediate(() => res.end(body));
    });
  });
  await new Promise<void>((r) => server?.listen(0, '127.0.0.1', r));
  proxy = new FaultProxy(`http://127.0.0.1:${(server.address() as AddressInfo).port}`);
  const url = await proxy.start();

  const abort = new AbortController();
  const call = fetch(`${url}/rest/v1/customers?select=id`, { signal: abort.signal }).catch(() => 'aborted');
  await until(() => proxy?.seen[0]?.stage === 'forwarded');
  abort.abort();
  expect(await call).toBe('aborted');
  await until(() => proxy?.seen[0]?.clientGone === true);
  answer();

  await proxy.settled();
  expect(proxy.seen.map((s) => [s.stage, s.status, s.clientGone])).toEqual([['ended', 200, true]]);
});

it('pools its connections to the server and closes an idle one before the server would', async () => {
  const connections: { closed: boolean }[] = [];
  server = createServer((_req, res) => res.end('[]'));
  // The server would keep an idle connection far longer than the proxy does.
  server.keepAliveTimeout = 60_000;
  server.on('connection', (socket) => {
    const seen = { closed: false };
    connections.push(seen);
    socket.on('close', () => {
      seen.closed = true;
    });
  });
  await new Promise<void>((r) => server?.listen(0, '127.0.0.1', r));
  proxy = new FaultProxy(`http://127.0.0.1:${(server.address() as AddressInfo).port}`, 200);
  const url = await proxy.start();

  for (let i = 0; i < 2; i++) expect((await fetch(`${url}/rest/v1/customers`)).status).toBe(200);
  // One connection carried both requests: it is pooled, so it can go idle.
  expect(connections).toHaveLength(1);
  // Closed by the proxy long before the 5 s at which a server like ours closes it: the pool's default
  // idle limit is those same 5 s, and a request could then go out on a connection being closed.
  await until(() => connections[0]?.closed === true, 4000);
});
