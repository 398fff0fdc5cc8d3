import { describe, expect, it } from 'vitest';
import { loadAll } from './gateway';
import { LAST_STATE_KEY, setSyncHopeful, setSyncState } from './hooks';
import { takeLedger } from './ledgerOwner';
import { startSync } from './replay';
import { freshPage, USER } from './testing';

describe('the indicator before the backend has answered', () => {
  it.each([
    { last: null, shows: 'off' },
    { last: 'off', shows: 'off' },
    { last: 'on', shows: 'sync' },
  ])(
    'a page opened online with the last known state $last shows $shows from the start',
    ({ last, shows }) => {
      const p = freshPage();
      if (last) p.storage.setItem(LAST_STATE_KEY, last);
      const stop = startSync(new EventTarget());
      stop();
      expect(p.states).toEqual([shows]);
    },
  );

  it('"on" once the backend answered in this page; its absence is kept for the next page', () => {
    const p = freshPage();
    setSyncState('on');
    setSyncHopeful();
    expect(p.states).toEqual(['on', 'on']);
    expect(p.storage.getItem(LAST_STATE_KEY)).toBe('on');
    setSyncState('off');
    setSyncHopeful();
    expect(p.states.slice(-2)).toEqual(['off', 'off']);
    expect(p.storage.getItem(LAST_STATE_KEY)).toBe('off');
  });

  it.each([
    { what: 'answers', answer: {}, shows: 'on' },
    { what: 'cannot be reached', answer: { error: { message: 'Failed to fetch' }, status: 0 }, shows: 'off' },
  ])('a load when the backend $what ends $shows', async ({ answer, shows }) => {
    const p = freshPage(() => ({ data: [], ...answer }));
    takeLedger(USER);
    await loadAll();
    expect(p.states).toEqual(['sync', shows]);
  });
});
