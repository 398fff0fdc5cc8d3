// Types of processes.mjs for the TypeScript suites that drive the window.
import type { ProcessHandle } from './webdriver.mjs';

export function sleep(ms: number): Promise<void>;
export function userEnvironment(
  home: string,
  extra?: Record<string, string>,
): Record<string, string | undefined>;
export function debtListFile(home: string): string;
export function start(
  binary: string,
  args: string[],
  env: Record<string, string | undefined>,
  defer?: (fn: () => unknown) => void,
): ProcessHandle;
export function childProcesses(pid: number): { pid: number; name: string }[];
export function waitFor<T>(
  what: string,
  probe: () => T | Promise<T>,
  timeoutMs?: number,
  everyMs?: number,
): Promise<T>;
export function windowsTitled(title: string): Promise<string[]>;
export function findWindow(title: string): Promise<string | undefined>;
export function isViewable(id: string): Promise<boolean>;
export function focusedWindow(): Promise<string>;
export function bringToFront(id: string): Promise<void>;
export function closeLikeAUser(closer: string, id: string): Promise<void>;
