// Long lists are drawn in parts: a first part at once, more as the end of the drawn part comes
// near the screen. A sentinel element after the drawn part marks that end.

/** More is drawn while the sentinel is this close below the screen. */
const MARGIN_PX = 400;

/**
 * Calls `drawMore` each time `sentinel` comes within reach of the screen, until it answers that
 * everything is drawn (the sentinel is then removed) or the list has left the page (`onPage`).
 */
export function watchDrawMore(
  sentinel: HTMLElement,
  drawMore: () => 'more' | 'done',
  onPage: () => boolean,
): IntersectionObserver {
  const watch = new IntersectionObserver(
    (entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      if (!sentinel.isConnected || !onPage()) {
        watch.disconnect();
        return;
      }
      if (drawMore() === 'done') {
        sentinel.remove();
        watch.disconnect();
      } else {
        // Watched afresh, so a sentinel that is still near the screen reports again.
        watch.unobserve(sentinel);
        watch.observe(sentinel);
      }
    },
    { rootMargin: `0px 0px ${MARGIN_PX}px 0px` },
  );
  watch.observe(sentinel);
  return watch;
}
