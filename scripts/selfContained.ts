// Finds what a built page would fetch from outside itself. The desktop host serves the page from
// memory with no network, so the built file must carry everything it needs.

const ATTRIBUTE =
  /\s(?:src|href|srcset|poster|data|action|formaction|manifest)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/gi;
const CSS_URL = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)/gi;
const CSS_IMPORT = /@import\s+(?:url\()?\s*["']?([^"')\s;]+)/gi;
const SCRIPT = /(<script\b[^>]*>)([\s\S]*?)(<\/script>)/gi;
const SCRIPT_IMPORT = /\bimport\s*(?:\(\s*|[\w*{}\s,$]+\bfrom\s*)["'`]([^"'`]+)["'`]/g;

function isInside(ref: string): boolean {
  const r = ref.trim().toLowerCase();
  return r === '' || r.startsWith('#') || r.startsWith('data:') || r.startsWith('about:');
}

function collect(text: string, pattern: RegExp, out: string[]): void {
  for (const m of text.matchAll(pattern)) {
    const ref = m.slice(1).find((g) => g !== undefined) ?? '';
    if (!isInside(ref)) out.push(ref);
  }
}

/**
 * Every address in the page that points outside it; empty for a self-contained page. Script text
 * is code, where "url(" and "src=" are not addresses (the backend client builds its request
 * addresses so): markup and styles are searched with the scripts' text left out, and the scripts
 * for module imports only.
 */
export function externalReferences(html: string): string[] {
  const out: string[] = [];
  const markup = html.replace(SCRIPT, '$1$3');
  for (const pattern of [ATTRIBUTE, CSS_URL, CSS_IMPORT]) collect(markup, pattern, out);
  for (const script of html.matchAll(SCRIPT)) collect(script[2] ?? '', SCRIPT_IMPORT, out);
  return out;
}
