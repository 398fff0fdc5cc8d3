// Libraries carried inside the page as inert script elements, and run only when first used.
//
// The page is one self-contained file, so the bundler's code splitting is off and a dynamic
// import() is inlined: the library would be parsed and run at every start. Each library named
// here is bundled as one classic script and written into the page as
// <script type="text/x-tarvela-library" id="…">, which the browser neither parses nor runs. On
// first use ui/lazyLibrary.ts copies that text into a script element it adds, so it runs as an
// inline script, not through eval: the served page's policy lists the hash of every inline script
// element (tarvela-server reads them from the page), and the copy has the same text and so the
// same hash. Importing "lazy-source:<package>" gives the element's id.

import { build } from 'rolldown';
import type { Plugin } from 'vite';

const PREFIX = 'lazy-source:';
const NAME = '__lazyLibrary';
export const REGISTRY = '__tarvelaLibraries';
export const HOLDER_TYPE = 'text/x-tarvela-library';

/** The id of the element that holds `pkg`, and the key it registers under. */
export function holderId(pkg: string): string {
  return `lib-${pkg.replace(/[^a-z0-9]+/gi, '-')}`;
}

/**
 * Why the bundled text cannot sit in a script element unchanged: the HTML parser would end the
 * element early or change the text (line ends), and then its hash is not the one the page lists.
 */
export function unsafeForScriptElement(code: string): string | null {
  if (/<\/script/i.test(code)) return 'it holds "</script"';
  if (/<!--|<script/i.test(code)) return 'it holds "<!--" or "<script"';
  if (/[\r\0]/.test(code)) return 'it holds a carriage return or a NUL';
  return null;
}

async function bundled(pkg: string): Promise<string> {
  const result = await build({
    input: pkg,
    platform: 'browser',
    write: false,
    output: { format: 'iife', name: NAME, exports: 'named', minify: true },
  });
  const id = JSON.stringify(holderId(pkg));
  const code = `(()=>{${result.output[0].code}\n(globalThis.${REGISTRY}??={})[${id}]=${NAME};})();`;
  const unsafe = unsafeForScriptElement(code);
  if (unsafe) throw new Error(`${pkg} cannot be carried in the page: ${unsafe}`);
  return code;
}

/** The inert script elements that hold `packages`, ready to go before the page's </body>. */
export async function holders(packages: readonly string[]): Promise<string> {
  const codes = await Promise.all(packages.map(bundled));
  return packages
    .map((pkg, i) => `<script type="${HOLDER_TYPE}" id="${holderId(pkg)}">${codes[i]}</script>\n`)
    .join('');
}

export function lazySource(packages: readonly string[]): Plugin {
  let written: Promise<string> | undefined;
  return {
    name: 'tarvela:lazy-source',
    resolveId: (id) => (id.startsWith(PREFIX) ? `\0${id}` : null),
    load(id) {
      if (!id.startsWith(`\0${PREFIX}`)) return null;
      const pkg = id.slice(PREFIX.length + 1);
      if (!packages.includes(pkg)) throw new Error(`${pkg} is not among the page's lazy libraries`);
      return `export default ${JSON.stringify(holderId(pkg))};`;
    },
    transformIndexHtml: {
      order: 'post',
      async handler(html) {
        written ??= holders(packages);
        const elements = await written;
        // A function as the replacement: "$" in the library's code must stay as written.
        return html.replace('</body>', () => `${elements}</body>`);
      },
    },
  };
}
