// A TCP path to the server whose WebSocket connections can be dropped silently, as a network that
// goes away does: no close frame and no FIN reach either end, bytes simply stop. While it is down,
// new WebSocket connections fail at once; ordinary requests pass throughout.

import net from 'node:net';

interface Pair {
  down: net.Socket;
  up: net.Socket;
  socket: boolean;
  cut: boolean;
}

export class SocketCut {
  private readonly server = net.createServer((down) => this.carry(down));
  private readonly pairs = new Set<Pair>();
  private down = false;
  /** WebSocket connections opened through it. */
  sockets = 0;

  constructor(private readonly target: string) {}

  async start(): Promise<string> {
    await new Promise<void>((ok) => this.server.listen(0, '127.0.0.1', ok));
    const { port } = this.server.address() as net.AddressInfo;
    return `http://127.0.0.1:${port}`;
  }

  /** Drops every WebSocket connection silently; those tried until `restore` fail. */
  cutSilently(): void {
    this.down = true;
    for (const p of this.pairs) if (p.socket) p.cut = true;
  }

  restore(): void {
    this.down = false;
  }

  async stop(): Promise<void> {
    for (const p of this.pairs) {
      p.down.destroy();
      p.up.destroy();
    }
    await new Promise((ok) => this.server.close(ok));
  }

  private carry(down: net.Socket): void {
    const { hostname, port } = new URL(this.target);
    const up = net.connect(Number(port), hostname);
    const pair: Pair = { down, up, socket: false, cut: false };
    this.pairs.add(pair);
    down.on('data', (chunk: Buffer) => {
      let out = chunk;
      if (!pair.socket) {
        // Requests name the server they are for: this one answers only to its own address. An
        // upgrade may come on a connection that carried requests before.
        const text = chunk.toString('latin1');
        out = Buffer.from(text.replace(/^host:.*$/gim, `Host: ${hostname}:${port}`), 'latin1');
        pair.socket = /^upgrade:\s*websocket/im.test(text);
        // No network: the attempt fails at once, as one to an unreachable host does.
        if (pair.socket && this.down) {
          down.destroy();
          return;
        }
        if (pair.socket) this.sockets += 1;
      }
      if (!pair.cut) up.write(out);
    });
    up.on('data', (chunk: Buffer) => {
      if (!pair.cut) down.write(chunk);
    });
    // The page's own end goes as it goes; the server's end is not passed on once cut.
    down.on('close', () => {
      up.destroy();
      this.pairs.delete(pair);
    });
    up.on('close', () => {
      if (!pair.cut) down.destroy();
    });
    down.on('error', () => undefined);
    up.on('error', () => undefined);
  }
}
