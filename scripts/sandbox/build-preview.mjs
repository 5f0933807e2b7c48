// Builds one studio preview with Vite (run by runner-server.mjs in a process
// of its own, so that a build that runs too long can be stopped whole):
//
//   node build-preview.mjs <project folder> <output folder> <dependencies folder>
//
// The project's imports are resolved from the dependencies folder; "vue"
// comes from the runner's own installation unless the project declared it.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [projectDir, outDir, depsDir] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const { build } = await import('vite');
const { default: vue } = await import('@vitejs/plugin-vue');

const depsModules = path.join(depsDir, 'node_modules');
const alias = [];
if (!fs.existsSync(path.join(depsModules, 'vue', 'package.json'))) {
  const vueDir = path.dirname(require.resolve('vue/package.json'));
  alias.push({ find: /^vue$/, replacement: path.join(vueDir, 'dist', 'vue.runtime.esm-bundler.js') });
}
// The project folder sees the installed dependencies as its own.
const link = path.join(projectDir, 'node_modules');
if (fs.existsSync(depsModules) && !fs.existsSync(link)) fs.symlinkSync(depsModules, link, 'dir');

try {
  await build({
    root: projectDir,
    configFile: false,
    envFile: false,
    base: './',
    logLevel: 'error',
    clearScreen: false,
    plugins: [vue()],
    resolve: { alias, preserveSymlinks: false },
    define: {
      __VUE_OPTIONS_API__: 'true',
      __VUE_PROD_DEVTOOLS__: 'false',
      __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
    },
    build: { outDir, emptyOutDir: true, reportCompressedSize: false, sourcemap: false },
  });
} catch (error) {
  process.stderr.write(String(error && error.message ? error.message : error) + '\n');
  process.exit(1);
}
