// A fault-injecting HTTP proxy on loopback between the backend client and the server. For each
// request a plan chooses: pass it on, refuse it (the connection is cut before anything is sent
// on), forward it and drop the answer after the server has committed, hold it past the client's
// time limit (or far past it: 'late') before forwarding, or answer 500 without forwarding.

import {
  Agent,
  createServer,
  type IncomingMessage,
  request,
  type Server,
  type ServerResponse,
} from 'node:http';
import type { AddressInfo } from 'node:net';

/** `refused`: answered 400 with a constraint's SQL state, never passed on (a refusal for good). */
export type Fault = 'refuse' | 'drop' | 'delay' | 'late' | 'error500' | 'refused';

export interface Seen {
  method: string;
  path: string;
  fault: Fault | null;
  /** Whose session the request carried: the token's user id, or "" for none. */
  user: string;
  /** The request's body as text, for a failing run's account of what was sent. */
  body: string;
  /** The status the server answered, once it has (0 when it never did). */
  status: number;
  /** How far the request has gone: held by a fault, sent on to the server, answered by it. */
  stage: 'held' | 'forwarded' | 'answered' | 'ended';
  /** Whether the client went away (it gave up) before the answer reached it. */
  clientGone: boolean;
  /** Milliseconds from forwarding it to the end of the server's answer (0 until then). */
  serverMs: number;
}

/** The user id in a request's bearer token; "" for the publishable key or none. */
function tokenUser(auth: string | undefined): string {
  const payload = auth?.replace(/^Bearer /, '').split('.')[1];
  if (!payload) return '';
  try {
    const claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8')) as { sub?: unknown };
    return typeof claims.sub === 'string' ? claims.sub : '';
  } catch {
    return '';
  }
}

export type Plan = (req: { method: string; path: string }) => Fault | null;

export class FaultProxy {
  plan: Plan = () => null;
  /** Requests the backend refuses for good, every time they come: checked before the plan. */
  refusesForGood: (req: { method: string; path: string; body: string }) => boolean = () => false;
  delayMs = 6000;
  /** How long a 'late' request is held: longer than 'delay', past whatever the client waits for. */
  lateMs = 10_000;
  readonly seen: Seen[] = [];
  /** Requests taken and not yet answered or refused. */
  readonly open = new Set<Seen>();
  private server: Server | null = null;
  private readonly running = new Set<Promise<void>>();
  private readonly target: URL;

  /**
   * Connections to the server are pooled, and an idle one is closed after this long: well before
   * the server's own limit (5 s), so a request never goes out on a connection the server is closing.
   */
  readonly upstreamIdleMs: number;
  private readonly agent: Agent;

  constructor(target: string, upstreamIdleMs = 2000) {
    this.target = new URL(target);
    this.upstreamIdleMs = upstreamIdleMs;
    // An agent's timeout closes only its idle sockets; a request still waiting for its answer keeps its own.
    this.agent = new Agent({ keepAlive: true, timeout: upstreamIdleMs });
  }

  async start(): Promise<string> {
    const server = createServer((req, res) => void this.handle(req, res));
    server.keepAliveTimeout = 1000;
    this.server = server;
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    return `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  }

  async stop(): Promise<void> {
    const server = this.server;
    if (!server) return;
    server.closeAllConnections();
    this.agent.destroy();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }

  /** Settles when every request taken so far has been answered by the server (or refused). */
  async settled(): Promise<void> {
    while (this.running.size > 0) await Promise.all([...this.running]);
  }

  /** Plans `fault` for the next `count` requests that match. */
  failNext(match: (method: string, path: string) => boolean, fault: Fault, count = 1): void {
    const before = this.plan;
    let left = count;
    this.plan = (req) => {
      if (left > 0 && match(req.method, req.path)) {
        left--;
        return fault;
      }
      return before(req);
    };
  }

  private handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const done = this.answer(req, res);
    this.running.add(done);
    return done.finally(() => this.running.delete(done));
  }

  private async answer(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const body = Buffer.concat(chunks);
    const method = req.method ?? 'GET';
    const path = req.url ?? '/';
    const fault = this.refusesForGood({ method, path, body: body.toString('utf8') })
      ? 'refused'
      : this.plan({ method, path });
    const seen: Seen = {
      method,
      path,
      fault,
      user: tokenUser(req.headers.authorization),
      body: body.toString('utf8'),
      status: 0,
      stage: 'held',
      clientGone: false,
      serverMs: 0,
    };
    res.on('close', () => {
      if (!res.writableFinished) seen.clientGone = true;
    });
    this.seen.push(seen);
    this.open.add(seen);
    try {
      await this.pass(req, res, body, fault, seen);
    } finally {
      this.open.delete(seen);
      seen.stage = 'ended';
    }
  }

  private async pass(
    req: IncomingMessage,
    res: ServerResponse,
    body: Buffer,
    fault: Fault | null,
    seen: Seen,
  ): Promise<void> {
    if (fault === 'refuse') {
      req.socket.destroy();
      return;
    }
    if (fault === 'refused') {
      res.writeHead(400, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
      res.end(JSON.stringify({ code: '23514', details: null, hint: null, message: 'injected refusal' }));
      return;
    }
    if (fault === 'error500') {
      res.writeHead(500, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
      res.end(JSON.stringify({ code: 'XX000', details: null, hint: null, message: 'injected failure' }));
      return;
    }
    if (fault === 'delay') await new Promise((r) => setTimeout(r, this.delayMs));
    if (fault === 'late') await new Promise((r) => setTimeout(r, this.lateMs));
    seen.stage = 'forwarded';
    const sent = performance.now();
    seen.status = await this.forward(req, body, res, fault === 'drop', seen);
    seen.serverMs = Math.round(performance.now() - sent);
  }

  /** Forwards the request; settles with the server's status once its answer has been read to its end. */
  private forward(
    req: IncomingMessage,
    body: Buffer,
    res: ServerResponse,
    drop: boolean,
    seen: Seen,
  ): Promise<number> {
    return new Promise((done) => {
      const headers = { ...req.headers, host: this.target.host };
      const up = request(
        {
          host: this.target.hostname,
          port: this.target.port,
          method: req.method,
          path: req.url,
          headers,
          agent: this.agent,
        },
        (answer) => {
          seen.stage = 'answered';
          const settle = (): void => done(answer.statusCode ?? 0);
          answer.on('end', settle);
          answer.on('error', settle);
          answer.on('close', settle);
          if (drop) {
            // The server has answered, so it has committed; the client never hears of it.
            answer.resume();
            answer.on('end', () => req.socket.destroy());
            return;
          }
          // A client that gave up (it timed out and aborted) has closed its side: the answer is
          // then read to its end all the same, else the pipe would hold it paused for ever.
          if (res.destroyed || req.socket.destroyed) {
            answer.resume();
            return;
          }
          res.on('close', () => answer.resume());
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        },
      );
      up.on('error', () => {
        req.socket.destroy();
        done(0);
      });
      up.end(body);
    });
  }
}
