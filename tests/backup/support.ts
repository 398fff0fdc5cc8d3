// What the backup tests share: programs of the project run without blocking, and servers started
// and stopped on data folders of their own (never the default folder or port).

import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect } from 'vitest';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));

export interface Ran {
  status: number;
  out: string;
}

/**
 * A program in the project folder, waited for without blocking: the clients' idle connections
 * must see the server's close meanwhile, or the next call goes out on a closed one.
 */
function runProgram(program: string, args: string[], env: Record<string, string>): Promise<Ran> {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { cwd: ROOT, env: { ...process.env, ...env } });
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
    });
    child.stderr.on('data', (d) => {
      out += d;
    });
    child.on('error', reject);
    // 'close', not 'exit': a server the script leaves running holds no pipe of ours.
    child.on('close', (status) => resolve({ status: status ?? -1, out }));
  });
}

/** A bash script in the project folder, with the suites' helpers at hand. */
export function bash(script: string, env: Record<string, string> = {}): Promise<Ran> {
  return runProgram('bash', ['-c', `source tests/suites/lib.sh && ${script}`], env);
}

export interface Server {
  data: string;
  url: string;
  key: string;
}

/** A server on the data folder (its cluster made and started when needed); on `port` when given. */
export async function startServer(data: string, port?: string): Promise<Server> {
  const r = port
    ? await bash(
        'server_launch "$DATA" "$PORT" >&2 && echo "http://127.0.0.1:$PORT $("$SERVER_BIN" key --data-dir "$DATA")"',
        {
          DATA: data,
          PORT: port,
        },
      )
    : await bash('throwaway_server "$DATA" >&2 && echo "$SERVER_URL $SERVER_KEY"', { DATA: data });
  expect(r.status, r.out).toBe(0);
  const [url = '', key = ''] = r.out.trim().split('\n').at(-1)?.split(' ') ?? [];
  return { data, url, key };
}

export async function stopServer(data: string): Promise<void> {
  await bash('server_kill "$DATA"', { DATA: data });
}

/** `./tarvela server ARGS` on the data folder DATA (never the default folder or port). */
export function run(data: string, args: string[]): Promise<Ran> {
  return runProgram(join(ROOT, 'tarvela'), ['server', ...args], {
    TARVELA_SERVER_DATA: data,
    TARVELA_SERVER_PORT: '1',
  });
}
