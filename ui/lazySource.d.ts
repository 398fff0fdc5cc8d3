/** A package bundled into one script, as text (scripts/lazySource.ts). */
declare module 'lazy-source:*' {
  const source: string;
  export default source;
}
