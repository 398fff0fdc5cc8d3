import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { viteSingleFile } from 'vite-plugin-singlefile';
import { lazySource } from './scripts/lazySource.ts';
import { webApp } from './scripts/webApp.ts';

const fontFiles = fileURLToPath(new URL('./node_modules/@fontsource-variable/inter/files', import.meta.url));

// The page is built into one self-contained dist/index.html: script, styles, images and the font
// are all inlined, so the desktop host can embed it and the page works without a network. In
// `web` mode (the page tarvela-server serves) the web app's files are written beside it.
export default defineConfig({
  root: 'ui',
  base: './',
  resolve: { alias: { '@inter': fontFiles } },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
  },
  plugins: [
    lazySource(['write-excel-file/browser', 'read-excel-file/universal']),
    viteSingleFile(),
    webApp(),
  ],
});
