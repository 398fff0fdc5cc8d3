// A device on the live channel, as the page keeps one: the official client subscribed to updates
// of its shop's head row, pulling (here: reading the head) at every join and rejoin, and taking
// the head of every push. It writes what it knows to STATE as {"joins": N, "head": H} whenever
// that changes, and runs until it is ended. The cluster suite runs it through the proxy while it
// kills a server and the primary.
//
// usage: node --experimental-websocket tests/cluster/liveDevice.mjs URL KEY TOKEN OWNER STATE

import { renameSync, writeFileSync } from 'node:fs';
import { createClient } from '@supabase/supabase-js';

const [url, key, token, owner, statePath] = process.argv.slice(2);
if (!statePath) {
  console.error('usage: liveDevice.mjs URL KEY TOKEN OWNER STATE');
  process.exit(2);
}

const state = { joins: 0, head: 0, pushes: 0 };
// Written whole, then renamed: a reader never sees half of it.
const save = () => {
  writeFileSync(`${statePath}.new`, `${JSON.stringify(state)}\n`);
  renameSync(`${statePath}.new`, statePath);
};
const know = (head) => {
  if (head > state.head) state.head = head;
  save();
};

const client = createClient(url, key, {
  accessToken: async () => token,
  realtime: { reconnectAfterMs: (tries) => Math.min(1000 * tries, 5000) * (0.5 + Math.random()) },
});
const pull = async () => {
  const { data } = await client.from('shop_heads').select('head').eq('owner_id', owner).maybeSingle();
  if (data) know(data.head);
};

save();
await client.realtime.setAuth();
client
  .channel('heads')
  .on(
    'postgres_changes',
    { event: 'UPDATE', schema: 'public', table: 'shop_heads', filter: `owner_id=eq.${owner}` },
    (payload) => {
      state.pushes += 1;
      know(payload.new.head);
    },
  )
  .subscribe((status) => {
    if (status !== 'SUBSCRIBED') return;
    state.joins += 1;
    save();
    void pull();
  });
