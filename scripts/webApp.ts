// The page as a web app, for the build in `web` mode (the page tarvela-server serves): the
// viewport lets a browser zoom, the page links its manifest, and beside index.html the build
// writes the manifest, the icons rendered from icons/tarvela.svg and the service worker with the
// list of files it keeps. The desktop build is left exactly as it was.

import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { build, type Plugin } from 'vite';

export const WEB_MODE = 'web';
export const BACKGROUND = '#0F0F0F';

const ROOT = resolve(import.meta.dirname, '..');
const SOURCE_ICON = join(ROOT, 'icons/tarvela.svg');
const WORKER_SOURCE = join(ROOT, 'ui/web/sw.ts');
const PLACEHOLDER = 'self.__WB_MANIFEST';

interface Icon {
  file: string;
  size: number;
  /** The drawing's share of the width: a maskable icon keeps it inside the safe circle. */
  scale: number;
  purpose?: 'any' | 'maskable';
}

export const ICONS: Icon[] = [
  { file: 'icons/icon-192.png', size: 192, scale: 1, purpose: 'any' },
  { file: 'icons/icon-512.png', size: 512, scale: 1, purpose: 'any' },
  { file: 'icons/maskable-192.png', size: 192, scale: 0.6, purpose: 'maskable' },
  { file: 'icons/maskable-512.png', size: 512, scale: 0.6, purpose: 'maskable' },
  { file: 'icons/apple-touch-icon.png', size: 180, scale: 0.9 },
];

export function manifest(): Record<string, unknown> {
  return {
    id: './',
    name: 'Tarvela — Mağaza nisyə dəftəri',
    short_name: 'Tarvela',
    description: 'Mağaza nisyə dəftəriniz',
    lang: 'az',
    dir: 'ltr',
    start_url: './',
    scope: './',
    display: 'standalone',
    orientation: 'portrait',
    theme_color: BACKGROUND,
    background_color: BACKGROUND,
    icons: ICONS.filter((i) => i.purpose).map((i) => ({
      src: i.file,
      sizes: `${i.size}x${i.size}`,
      type: 'image/png',
      purpose: i.purpose,
    })),
  };
}

/** The drawing on the dark background, scaled about its centre. */
function framedSvg(source: string, scale: number): string {
  const inner = source.slice(source.indexOf('>', source.indexOf('<svg')) + 1, source.lastIndexOf('</svg>'));
  const side = 256 * scale;
  const at = (256 - side) / 2;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" width="256" height="256">` +
    `<rect width="256" height="256" fill="${BACKGROUND}"/>` +
    `<svg x="${at}" y="${at}" width="${side}" height="${side}" viewBox="0 0 256 256">${inner}</svg></svg>`
  );
}

function renderIcons(outDir: string): void {
  const source = readFileSync(SOURCE_ICON, 'utf8');
  mkdirSync(join(outDir, 'icons'), { recursive: true });
  for (const icon of ICONS) {
    const svg = icon.purpose === 'any' ? source : framedSvg(source, icon.scale);
    execFileSync(
      'rsvg-convert',
      ['--width', `${icon.size}`, '--height', `${icon.size}`, '-o', join(outDir, icon.file)],
      {
        input: svg,
      },
    );
  }
}

function revision(path: string): string {
  return createHash('sha256').update(readFileSync(path)).digest('hex').slice(0, 20);
}

/** Builds the worker and writes into it the files it keeps, each with the hash of its content. */
async function buildWorker(outDir: string, files: string[]): Promise<void> {
  await build({
    configFile: false,
    logLevel: 'warn',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir,
      emptyOutDir: false,
      target: 'es2022',
      lib: { entry: WORKER_SOURCE, formats: ['iife'], name: 'tarvelaWorker', fileName: () => 'sw.js' },
    },
  });
  const path = join(outDir, 'sw.js');
  const code = readFileSync(path, 'utf8');
  if (!code.includes(PLACEHOLDER)) throw new Error(`the service worker lost its ${PLACEHOLDER}`);
  const entries = files.map((file) => ({
    url: file === 'index.html' ? './' : file,
    revision: revision(join(outDir, file)),
  }));
  writeFileSync(path, code.replace(PLACEHOLDER, JSON.stringify(entries)));
}

/** Writes the worker again after the page changed: the same worker, a new list of revisions. */
export async function webAppFiles(outDir: string): Promise<void> {
  renderIcons(outDir);
  writeFileSync(join(outDir, 'manifest.webmanifest'), `${JSON.stringify(manifest(), null, 2)}\n`);
  await buildWorker(outDir, ['index.html', 'manifest.webmanifest', ...ICONS.map((i) => i.file)]);
}

const HEAD_LINKS =
  '<link rel="manifest" href="manifest.webmanifest" />\n' +
  '    <link rel="apple-touch-icon" href="icons/apple-touch-icon.png" />\n';

/** What this build is called: TARVELA_BUILD, or the commit it was built from. */
function buildName(): string {
  if (process.env.TARVELA_BUILD) return process.env.TARVELA_BUILD.replace(/[^\w.-]/g, '');
  try {
    return execFileSync('git', ['rev-parse', '--short', 'HEAD'], { cwd: ROOT, encoding: 'utf8' }).trim();
  } catch {
    return 'dev';
  }
}

/** The web app's part of the build; it does nothing unless the build runs in `web` mode. */
export function webApp(): Plugin {
  let web = false;
  let outDir = '';
  return {
    name: 'tarvela-web-app',
    configResolved(config) {
      web = config.mode === WEB_MODE;
      outDir = resolve(config.root, config.build.outDir);
    },
    transformIndexHtml(html) {
      if (!web) return html;
      const zoomable = html.replace(
        /<meta name="viewport" content="[^"]*"/,
        '<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover"',
      );
      const stamp = `<meta name="tarvela-build" content="${buildName()}" />\n    `;
      return zoomable.replace('</head>', `  ${stamp}${HEAD_LINKS}  </head>`);
    },
    async writeBundle() {
      if (web) await webAppFiles(outDir);
    },
  };
}
