// The page shows no text before every packaged font face has loaded: a face left unloaded draws
// the manat sign as an empty box. The page starts hidden (fonts.css) and is shown, with the
// "fonts-ready" class, once each face is loaded. WebKitGTK at times fails to load an inlined face (its
// status "error"); such a face is made again from its bytes.

/** Each packaged face, by a text only it draws: Latin, the Azerbaijani letters and ₼, the arrows. */
const SAMPLES: readonly [family: string, text: string][] = [
  ['Inter', 'Aa'],
  ['Inter', 'Əə₼'],
  ['Inter Arrows', '→'],
];
const FAMILIES = new Set(SAMPLES.map(([family]) => family));
/** Past this the page is shown anyway: a page without its fonts is better than none. */
const LIMIT_MS = 5000;

const bare = (family: string): string => family.replace(/^["']|["']$/g, '');
const rangeKey = (range: string): string => range.replace(/\s+/g, '').toUpperCase();

/** The style sheets' rules for the packaged faces. */
function packagedRules(): CSSFontFaceRule[] {
  const rules: CSSFontFaceRule[] = [];
  for (const sheet of document.styleSheets) {
    for (const rule of sheet.cssRules) {
      if (rule instanceof CSSFontFaceRule && FAMILIES.has(bare(rule.style.getPropertyValue('font-family'))))
        rules.push(rule);
    }
  }
  return rules;
}

/** Whether some face of this rule's family and range has loaded. */
function ruleLoaded(rule: CSSFontFaceRule): boolean {
  const family = bare(rule.style.getPropertyValue('font-family'));
  const range = rangeKey(rule.style.getPropertyValue('unicode-range') || 'U+0-10FFFF');
  return [...document.fonts].some(
    (face) =>
      bare(face.family) === family && rangeKey(face.unicodeRange) === range && face.status === 'loaded',
  );
}

/**
 * A face whose packaged file the engine failed to load (its status "error", or still unloaded) is
 * made again from the file's bytes, which need no loading, and added beside the failed one.
 */
async function remake(rule: CSSFontFaceRule): Promise<void> {
  const style = rule.style;
  const url = /url\(\s*["']?(data:[^"')]+)/.exec(style.getPropertyValue('src'))?.[1];
  if (!url) return;
  const bytes = await (await fetch(url)).arrayBuffer();
  const face = new FontFace(bare(style.getPropertyValue('font-family')), bytes, {
    style: style.getPropertyValue('font-style') || 'normal',
    weight: style.getPropertyValue('font-weight') || 'normal',
    unicodeRange: style.getPropertyValue('unicode-range') || 'U+0-10FFFF',
  });
  document.fonts.add(await face.load());
}

async function loadFaces(): Promise<void> {
  await Promise.all(
    SAMPLES.map(([family, text]) => document.fonts.load(`16px "${family}"`, text).catch(() => [])),
  );
  await Promise.all(
    packagedRules()
      .filter((rule) => !ruleLoaded(rule))
      .map(remake),
  );
}

/** Shows the page once its fonts are loaded, and marks the moment ("tarvela-fonts"). */
export async function showWhenFontsLoaded(root: HTMLElement = document.documentElement): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, LIMIT_MS);
  });
  try {
    await Promise.race([loadFaces(), limit]);
  } catch {
    // A face that cannot load: the page is shown with what it has.
  } finally {
    clearTimeout(timer);
    performance.mark('tarvela-fonts');
    root.classList.add('fonts-ready');
  }
}
