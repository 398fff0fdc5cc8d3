// A server that keeps answering: sockets that send nothing, or a byte of their request now and
// then, are held open while ordinary calls go on, and the server itself closes them once they
// have had their time.

import { connect, type Socket } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Account, server, signedUpAccount } from './support';

let me: Account;
const address = new URL(server.url);
const held: Socket[] = [];

function open(): Promise<Socket> {
  return new Promise((resolve, reject) => {
    const socket = connect(Number(address.port), address.hostname, () => resolve(socket));
    socket.on('error', reject);
    held.push(socket);
  });
}

function closed(socket: Socket): Promise<void> {
  return new Promise((resolve) => {
    if (socket.closed) resolve();
    else socket.once('close', () => resolve());
  });
}

/** A socket that starts a request and then sends one more byte of its head every `every` ms. */
async function trickle(every: number): Promise<Socket> {
  const socket = await open();
  socket.on('error', () => undefined);
  socket.write(`GET /rest/v1/customers HTTP/1.1\r\nHost: ${address.host}\r\nX-Slow: `);
  const timer = setInterval(() => {
    if (socket.writable) socket.write('a');
  }, every);
  socket.once('close', () => clearInterval(timer));
  return socket;
}

beforeAll(async () => {
  me = await signedUpAccount('sockets');
});

afterAll(() => {
  for (const socket of held) socket.destroy();
});

describe('slow and idle sockets', () => {
  it('do not keep ordinary calls from being answered, and are closed by the server', async () => {
    const slow = await Promise.all(Array.from({ length: 20 }, () => trickle(500)));
    const idle = await Promise.all(Array.from({ length: 300 }, () => open()));
    for (const socket of idle) socket.on('error', () => undefined);

    // Far more calls than the library's default eight workers, each answered while the sockets wait.
    for (let round = 0; round < 5; round++) {
      const answers = await Promise.all(
        Array.from({ length: 10 }, () =>
          me.client.from('customers').select('id').abortSignal(AbortSignal.timeout(20_000)),
        ),
      );
      for (const answer of answers) expect(answer).toMatchObject({ status: 200, error: null });
    }

    // The idle ones are let go after their idle time, the trickling ones once their request has
    // taken too long, though they never stopped sending.
    await Promise.all([...idle, ...slow].map(closed));
    expect(slow.every((socket) => socket.closed)).toBe(true);
  });

  it('bodies sent a byte at a time and answers never read take no worker from ordinary calls', async () => {
    const headers = `Host: ${address.host}\r\napikey: ${server.key}\r\nAuthorization: Bearer ${me.session.access_token}\r\n`;
    let attacking = true;
    let slowClosedByServer = 0;
    // 200 sockets with the key sending a body a byte at a time; one closed is opened again.
    const slowBody = async (): Promise<void> => {
      const socket = await open();
      socket.on('error', () => undefined);
      socket.write(
        `POST /rest/v1/customers HTTP/1.1\r\n${headers}Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n`,
      );
      const timer = setInterval(() => {
        if (socket.writable) socket.write('{');
      }, 100);
      socket.once('close', () => {
        clearInterval(timer);
        if (!attacking) return;
        slowClosedByServer++;
        void slowBody();
      });
    };
    // 40 connections that send reads back to back and never read what comes back.
    const neverRead = async (): Promise<void> => {
      const socket = await open();
      socket.on('error', () => undefined);
      socket.pause();
      socket.write(`GET /rest/v1/customers?select=*,transactions(*) HTTP/1.1\r\n${headers}\r\n`.repeat(50));
    };
    await Promise.all([...Array.from({ length: 200 }, slowBody), ...Array.from({ length: 40 }, neverRead)]);

    try {
      let failed = 0;
      for (let round = 0; round < 10; round++) {
        const answers = await Promise.all(
          Array.from({ length: 10 }, () =>
            me.client.from('customers').select('id').abortSignal(AbortSignal.timeout(5_000)),
          ),
        );
        failed += answers.filter((answer) => answer.status !== 200).length;
      }
      expect(failed).toBe(0);
      // Slower than the least byte rate, the slow bodies are closed by the server, not waited for.
      while (slowClosedByServer < 200) await new Promise((resolve) => setTimeout(resolve, 50));
    } finally {
      attacking = false;
      for (const socket of held) socket.destroy();
    }
  });

  it('a request whose head arrives in pieces within its time is answered', async () => {
    const socket = await open();
    let reply = '';
    socket.on('data', (chunk) => {
      reply += chunk.toString('latin1');
    });
    const head = `GET /rest/v1/customers?select=id HTTP/1.1\r\nHost: ${address.host}\r\napikey: ${server.key}\r\nAuthorization: Bearer ${me.session.access_token}\r\nConnection: close\r\n\r\n`;
    for (let at = 0; at < head.length; at += 16) {
      socket.write(head.slice(at, at + 16));
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    await closed(socket);
    expect(reply).toMatch(/^HTTP\/1\.1 200/);
  });

  it('requests sent together on one connection are all answered, in order', async () => {
    const socket = await open();
    let reply = '';
    socket.on('data', (chunk) => {
      reply += chunk.toString('utf8');
    });
    const headers = `Host: ${address.host}\r\napikey: ${server.key}\r\nAuthorization: Bearer ${me.session.access_token}\r\n`;
    const body = JSON.stringify({ owner_id: me.id, name: 'Birlikdə', debt_limit: 0, debt: 0 });
    socket.write(
      `POST /rest/v1/customers?select=name HTTP/1.1\r\n${headers}Prefer: return=representation\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}` +
        `GET /rest/v1/customers?select=name&name=eq.Birlikd%C9%99 HTTP/1.1\r\n${headers}\r\n` +
        `GET /rest/v1/shops?select=id HTTP/1.1\r\n${headers}Connection: close\r\n\r\n`,
    );
    await closed(socket);
    expect([...reply.matchAll(/HTTP\/1\.1 (\d{3})/g)].map((m) => m[1])).toEqual(['201', '200', '200']);
    expect(
      reply.split(/HTTP\/1\.1 /).map((answer) => answer.slice(answer.lastIndexOf('\r\n\r\n') + 4)),
    ).toEqual(['', '[{"name":"Birlikdə"}]', '[{"name":"Birlikdə"}]', '[]']);
  });
});
