// How long the realtime client waits before its next attempt to reconnect.

/**
 * Growing with the attempts, and spread at random so that devices cut off together (a restarted
 * server) do not all come back in the same second.
 */
export function reconnectDelay(tries: number, random: () => number = Math.random): number {
  const base = [1_000, 2_000, 5_000, 10_000][Math.min(Math.max(tries, 1), 4) - 1] as number;
  return Math.round(base * (0.5 + random()));
}
