// Types of webdriver.mjs for the TypeScript suites that drive the window.

export interface ProcessHandle {
  exited: Promise<{ code: number | null; signal: string | null }>;
  output(): string;
  stop(): Promise<{ code: number | null; signal: string | null }>;
}

export interface Session {
  driver: ProcessHandle;
  navigate(url: string): Promise<unknown>;
  url(): Promise<string>;
  title(): Promise<string>;
  executeAsync<T = unknown>(script: string, args?: unknown[]): Promise<T>;
  execute<T = unknown>(script: string, args?: unknown[]): Promise<T>;
  closeWindow(): Promise<unknown>;
  click(css: string): Promise<void>;
  type(css: string, text: string): Promise<void>;
  windowRect(): Promise<{ x: number; y: number; width: number; height: number }>;
  setWindowRect(rect: { x?: number; y?: number; width?: number; height?: number }): Promise<unknown>;
  end(): Promise<unknown>;
}

export function freePort(): Promise<number>;
export function openSession(
  binary: string,
  env: Record<string, string | undefined>,
  defer: (fn: () => unknown) => void,
): Promise<Session>;
export function invokeFromPage(
  session: Session,
  command: string,
  args: unknown,
): Promise<{ ok: boolean; value?: unknown; error?: string }>;
