// A library carried inside the one-file page as text, and run only when it is first used.
//
// The page is one self-contained file, so the bundler's code splitting is off and a dynamic
// import() is inlined: the library would be parsed and run at every start. Importing
// "lazy-source:<package>" instead gives the package bundled as one script in a string, which the
// engine only scans at start; `runLazySource` runs it on demand.

import { build } from 'rolldown';
import type { Plugin } from 'vite';

const PREFIX = 'lazy-source:';
const NAME = '__lazyLibrary';

export function lazySource(): Plugin {
  return {
    name: 'tarvela:lazy-source',
    resolveId: (id) => (id.startsWith(PREFIX) ? `\0${id}` : null),
    async load(id) {
      if (!id.startsWith(`\0${PREFIX}`)) return null;
      const result = await build({
        input: id.slice(PREFIX.length + 1),
        platform: 'browser',
        write: false,
        output: { format: 'iife', name: NAME, exports: 'named', minify: true },
      });
      const code = result.output[0].code;
      return `export default ${JSON.stringify(`${code}\nreturn ${NAME};`)};`;
    },
  };
}
