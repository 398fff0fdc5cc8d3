import type { Id } from './types';

const TEMP_PREFIX = 'tmp_';
let lastIssued = 0;

/**
 * A temporary id: "tmp_" and the creation time in milliseconds. Two ids made in the same
 * millisecond would be equal, so a number is never handed out twice: the next id takes the
 * later of now and one past the last one issued.
 */
export function tempId(nowMs: number = Date.now()): string {
  lastIssued = Math.max(Math.floor(nowMs), lastIssued + 1);
  return TEMP_PREFIX + String(lastIssued);
}

export function isTempId(id: Id | null | undefined): boolean {
  return String(id).startsWith(TEMP_PREFIX);
}
