import { fileURLToPath } from 'node:url';
import { defineConfig, mergeConfig } from 'vite';
import page from '../../../vite.config';

const entry = fileURLToPath(new URL('./harness.ts', import.meta.url));

// The shipped page with the harness script in place of the page's own entry script (which the
// harness imports first).
export default mergeConfig(
  page,
  defineConfig({
    plugins: [
      {
        name: 'tarvela-harness-entry',
        transformIndexHtml: {
          order: 'pre',
          handler: (html: string) => html.replace('src="./main.ts"', `src="${entry}"`),
        },
      },
    ],
  }),
);
