// Builds one studio preview with Vite (run by runner-server.mjs in a process
// of its own, so that a build that runs too long can be stopped whole):
//
//   node build-preview.mjs <project folder> <output folder> <dependencies folder>
//
// The project's imports are resolved from the dependencies folder; "vue"
// comes from the runner's own installation unless the project declared it.
//
// A project reads only its own files and installed packages: every import,
// style sheet reference and asset address must resolve inside the project
// folder, the session's installed packages or the runner's own build tools.
// Anything else (an absolute path, a "../" that leaves the project, a link
// out of it) fails the build with an error that names the import.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [projectDir, outDir, depsDir] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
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

function real(p) {
  try {
    return fs.realpathSync(p);
  } catch {
    return path.resolve(p);
  }
}

// The folders a build may read from, as real paths.
const allowedRoots = [real(projectDir), real(depsModules), real(path.join(here, 'node_modules'))];

function inside(file) {
  const target = real(file);
  return allowedRoots.some((root) => target === root || target.startsWith(root + path.sep));
}

function outsideError(specifier) {
  return `Import of "${specifier}" is outside the session folder`;
}

// What a resolved module id names on disk: its path without query or hash;
// none for a virtual module of a plugin.
function fileOf(id) {
  if (id.startsWith('\0')) return null;
  return id.replace(/[?#].*$/s, '');
}

// Every resolution (the modules' imports, style sheets' @import and url(),
// asset addresses, workers' imports) passes here: the catch-all alias of
// Vite's own resolver pipelines, which hands each import on to the other
// resolvers and checks what they found.
const guard = {
  find: /^/,
  replacement: '',
  async customResolver(source, importer, options) {
    const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
    if (!resolved) return null;
    if (resolved.external) this.error(outsideError(source));
    const file = fileOf(resolved.id);
    if (file !== null && (!path.isAbsolute(file) || !inside(file))) this.error(outsideError(source));
    return resolved;
  },
};

// `new URL('<address>', import.meta.url)` of a local file is read by Vite
// without a resolver: its address must name a file inside the project too.
const urlRE = /\bnew\s+URL\s*\(\s*('[^']*'|"[^"]*"|`[^`$]*`)\s*,\s*import\.meta\.url\s*[,)]/g;
const sandboxCheck = {
  name: 'studio-sandbox-imports',
  enforce: 'pre',
  transform(code, id) {
    const file = fileOf(id);
    if (file === null || !code.includes('import.meta.url')) return null;
    for (const match of code.matchAll(urlRE)) {
      const address = match[1].slice(1, -1).replace(/[?#].*$/s, '');
      if (address === '' || /^[A-Za-z][A-Za-z0-9+.-]*:/.test(address)) continue;  // a web address, not a file
      const target = address.startsWith('/') ? path.join(projectDir, address) : path.resolve(path.dirname(file), address);
      if (!inside(target)) this.error(outsideError(match[1].slice(1, -1)));
    }
    return null;
  },
  // The last word on what goes into the preview: no emitted file may come
  // from outside.
  generateBundle(_options, bundle) {
    for (const item of Object.values(bundle)) {
      if (item.type !== 'asset') continue;
      for (const name of item.originalFileNames ?? []) {
        if (path.isAbsolute(name) || name === '..' || name.startsWith('../')) this.error(outsideError(name));
      }
    }
  },
};

try {
  await build({
    root: projectDir,
    configFile: false,
    envFile: false,
    base: './',
    logLevel: 'error',
    clearScreen: false,
    plugins: [sandboxCheck, vue()],
    worker: { plugins: () => [sandboxCheck] },
    resolve: { alias: [...alias, guard], preserveSymlinks: false },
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
