/** A package carried in the page and run on first use: the id of the element holding it (scripts/lazySource.ts). */
declare module 'lazy-source:*' {
  const holderId: string;
  export default holderId;
}
