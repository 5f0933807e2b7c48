#!/usr/bin/env node
// The studio's sandbox runner. The back end starts one per studio session:
//
//   node runner-server.mjs --node-bin N --session-id S --root R --cache-root C
//        --token "" --allowed-git-hosts h1,h2 --install-timeout-ms T
//        --build-timeout-ms B --pnpm-bin P --npm-bin M
//
// The session's token comes as the first line of standard input, never on
// the command line ("--token" is kept for the command line's shape and must
// be empty: anything on a command line is visible to every user). Standard
// input then stays open: when it ends, the program that started the runner
// is gone and the runner ends too.
//
// It listens on 127.0.0.1 on a free port, writes "READY <port>" to standard
// output, and answers POST /prepare (every request must carry the token):
// the project's files are written below the session root, its declared
// dependencies installed with pnpm or npm (never running package scripts,
// git dependencies only from the allowed hosts) into the session's own
// folder with a cache shared by all sessions, and its preview built with
// Vite and served below /preview/<preview token>/. Progress goes out as
// "STATUS {json}" lines.
//
//   node runner-server.mjs --preflight true --node-bin N --pnpm-bin P --npm-bin M
//
// checks Node.js, the package managers and the build tools and writes one
// JSON report to standard output; exit code 0 only when all is well.
import { spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const MAX_BODY_BYTES = 32 * 1024 * 1024;
const MIN_NODE_MAJOR = 18;

function parseOptions(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    if (!key.startsWith('--') || i + 1 >= argv.length) {
      throw new Error(`Unexpected argument: ${key}`);
    }
    options[key.slice(2)] = argv[i + 1];
  }
  return options;
}

function firstLine(text) {
  const line = String(text || '').split(/\r?\n/).find((l) => l.trim() !== '');
  return line ? line.trim() : '';
}

// ---------------------------------------------------------------- preflight

function toolVersion(bin) {
  if (!bin) return null;
  const run = spawnSync(bin, ['--version'], { encoding: 'utf8', timeout: 20000, stdio: ['ignore', 'pipe', 'pipe'] });
  if (run.error || run.status !== 0) return null;
  return firstLine(run.stdout) || 'unknown version';
}

async function buildToolsMissing() {
  const missing = [];
  for (const name of ['vite', '@vitejs/plugin-vue', 'vue']) {
    try {
      await import(name);
    } catch {
      missing.push(name);
    }
  }
  return missing;
}

async function preflight(options) {
  const checks = [];
  let errorCode = '';
  const diagnostics = [];
  const major = Number(process.versions.node.split('.')[0]);
  const nodeOk = major >= MIN_NODE_MAJOR;
  checks.push({
    id: 'node',
    ok: nodeOk,
    message: nodeOk
      ? `Node.js ${process.version} found`
      : `Node.js ${process.version} is too old; version ${MIN_NODE_MAJOR} or newer is needed`,
  });
  if (!nodeOk) errorCode = 'node_too_old';

  let manager = '';
  let managerBin = '';
  for (const [name, bin] of [['pnpm', options['pnpm-bin']], ['npm', options['npm-bin']]]) {
    const version = toolVersion(bin);
    if (version) {
      manager = name;
      managerBin = bin;
      checks.push({ id: 'package_manager', ok: true, message: `Using ${name} ${version}` });
      break;
    }
    diagnostics.push(`${name} not usable at \`${bin}\``);
  }
  if (!manager) {
    checks.push({
      id: 'package_manager',
      ok: false,
      message: 'Neither pnpm nor npm could be run. Install one or set QEL_PNPM_BIN or QEL_NPM_BIN.',
    });
    errorCode ||= 'package_manager_missing';
  }

  const missing = await buildToolsMissing();
  checks.push({
    id: 'build_tools',
    ok: missing.length === 0,
    message: missing.length === 0
      ? 'Vite and the Vue plugin are installed'
      : `Missing build tools beside the runner: ${missing.join(', ')}`,
  });
  if (missing.length) errorCode ||= 'build_tools_missing';

  const ok = checks.every((c) => c.ok);
  process.stdout.write(JSON.stringify({ ok, checks, manager, managerBin, errorCode, diagnostics: diagnostics.join('\n') }) + '\n');
  process.exitCode = ok ? 0 : 1;
}

// ------------------------------------------------------------------ session

function status(phase, message, progress, errorCode = '') {
  process.stdout.write('STATUS ' + JSON.stringify({ phase, message, errorCode, progress }) + '\n');
}

class PrepareError extends Error {
  constructor(code, message, httpStatus = 500) {
    super(message);
    this.code = code;
    this.httpStatus = httpStatus;
  }
}

// A project path: relative, "/"-separated, no "." or ".." step, no empty
// step, no NUL or backslash. Links are refused when the file is written.
function checkProjectPath(p) {
  if (typeof p !== 'string' || p === '' || p.includes('\0') || p.includes('\\') || p.startsWith('/')) return false;
  if (/^[A-Za-z]:/.test(p)) return false;
  return p.split('/').every((step) => step !== '' && step !== '.' && step !== '..');
}

// Writes `text` at `relative` below `base`, refusing to pass through or
// replace a link.
function writeInside(base, relative, text) {
  let current = base;
  const steps = relative.split('/');
  for (let i = 0; i < steps.length; i += 1) {
    current = path.join(current, steps[i]);
    let st = null;
    try {
      st = fs.lstatSync(current);
    } catch {
      st = null;
    }
    if (st && st.isSymbolicLink()) throw new PrepareError('invalid_path', `Project path is a link: ${relative}`, 400);
    if (i < steps.length - 1) {
      if (!st) fs.mkdirSync(current);
      else if (!st.isDirectory()) throw new PrepareError('invalid_path', `Project path crosses a file: ${relative}`, 400);
    }
  }
  fs.writeFileSync(current, text, { flag: 'w' });
}

// "name", "name@range", "@scope/name@range", "name@file:...", "file:...",
// "github:user/repo", "git+https://host/...": the name it installs under
// (when it can be told) and what is handed to the package manager.
function parseDependency(entry, allowedHosts) {
  if (typeof entry !== 'string' || entry.trim() === '') {
    throw new PrepareError('invalid_dependency', 'Dependencies must be non-empty strings', 400);
  }
  const text = entry.trim();
  if (/\s/.test(text)) throw new PrepareError('invalid_dependency', `Invalid dependency: ${text}`, 400);
  let name = '';
  let requested = text;
  const at = text.startsWith('@') ? text.indexOf('@', 1) : text.indexOf('@');
  const looksLikeName = (s) => /^(@[a-z0-9._~-]+\/)?[a-z0-9._~-]+$/i.test(s);
  if (at > 0 && looksLikeName(text.slice(0, at))) {
    name = text.slice(0, at);
    requested = text.slice(at + 1) || 'latest';
  } else if (looksLikeName(text)) {
    name = text;
    requested = 'latest';
  }
  checkGitSource(requested, allowedHosts);
  // A git dependency installs under its repository's name ("user/repo" is
  // no name a package manager takes).
  if (name === '' && isGitSource(requested)) name = gitPackageName(requested);
  if (name === '' && isGitSource(requested)) {
    throw new PrepareError('invalid_dependency', `Invalid dependency: ${text} (name it: <name>@${text})`, 400);
  }
  if (name === '' && !requested.startsWith('file:')) {
    throw new PrepareError('invalid_dependency', `Invalid dependency: ${text}`, 400);
  }
  return { name, requested };
}

// The package name of a git dependency: its repository's name, lower-cased,
// without ".git" or a "#" reference; "" when that makes no package name.
function gitPackageName(requested) {
  const source = requested.replace(/#.*$/s, '').replace(/^git\+/, '').replace(/\/+$/, '').replace(/\.git$/, '');
  const last = source.split(/[/:]/).pop() || '';
  const name = last.toLowerCase().replace(/[^a-z0-9._-]/g, '-').replace(/^[._-]+/, '');
  return name.length <= 214 && /^[a-z0-9][a-z0-9._-]*$/.test(name) ? name : '';
}

function isGitSource(requested) {
  return /^(git\+|git:|github:|gitlab:|bitbucket:|gist:)/.test(requested) || /^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+(#.*)?$/.test(requested) ||
    /^https?:\/\/.*\.git(#.*)?$/.test(requested);
}

function gitHost(requested) {
  if (requested.startsWith('github:') || /^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+(#.*)?$/.test(requested)) return 'github.com';
  if (requested.startsWith('gitlab:')) return 'gitlab.com';
  if (requested.startsWith('bitbucket:')) return 'bitbucket.org';
  if (requested.startsWith('gist:')) return 'gist.github.com';
  const url = requested.replace(/^git\+/, '').replace(/^git@([^:]+):/, 'ssh://git@$1/');
  try {
    return new URL(url).hostname.toLowerCase();
  } catch {
    return '';
  }
}

function checkGitSource(requested, allowedHosts) {
  if (!isGitSource(requested)) return;
  const host = gitHost(requested);
  if (!host || !allowedHosts.includes(host)) {
    throw new PrepareError('git_host_not_allowed', `Git dependencies are allowed only from: ${allowedHosts.join(', ') || 'no host'} (got ${host || requested})`, 400);
  }
}

// Runs a child in a process group of its own; the whole group is killed when
// the time runs out or the runner ends.
const liveGroups = new Set();
function runTool(bin, args, { cwd, env, timeoutMs, onLine }) {
  return new Promise((resolve) => {
    let output = '';
    let timedOut = false;
    let child;
    try {
      child = spawn(bin, args, { cwd, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (error) {
      resolve({ code: -1, output: String(error.message), timedOut: false });
      return;
    }
    liveGroups.add(child.pid);
    const keep = (chunk) => {
      output += chunk.toString('utf8');
      if (output.length > 200000) output = output.slice(-100000);
      if (onLine) onLine();
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    const timer = setTimeout(() => {
      timedOut = true;
      killGroup(child.pid);
    }, timeoutMs);
    child.on('error', (error) => {
      output += String(error.message);
    });
    child.on('close', (code) => {
      clearTimeout(timer);
      killGroup(child.pid);
      liveGroups.delete(child.pid);
      resolve({ code: code === null ? -1 : code, output, timedOut });
    });
  });
}

function killGroup(pid) {
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

function tail(text, lines = 20) {
  return String(text).trim().split(/\r?\n/).slice(-lines).join('\n');
}

function chooseManager(options) {
  for (const [name, bin] of [['pnpm', options['pnpm-bin']], ['npm', options['npm-bin']]]) {
    if (toolVersion(bin)) return { name, bin };
  }
  return null;
}

function installArgs(manager, cacheRoot) {
  if (manager.name === 'pnpm') {
    return ['install', '--ignore-scripts', '--store-dir', path.join(cacheRoot, 'pnpm-store'), '--config.confirmModulesPurge=false', '--reporter=silent'];
  }
  return ['install', '--ignore-scripts', '--no-audit', '--no-fund', '--loglevel=error', '--cache', path.join(cacheRoot, 'npm')];
}

function resolvedDependencies(depsDir, declared) {
  return declared.map(({ name, requested }) => {
    let installed = '';
    if (name) {
      try {
        installed = JSON.parse(fs.readFileSync(path.join(depsDir, 'node_modules', name, 'package.json'), 'utf8')).version || '';
      } catch {
        installed = '';
      }
    }
    return { name, requested, installed, status: installed ? 'installed' : 'missing' };
  });
}

const ENTRY = `import { createApp } from 'vue';
import App from './App.vue';
createApp(App).mount('#app');
`;
const INDEX_HTML = `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>Preview</title></head>
<body><div id="app"></div><script type="module" src="./src/main.js"></script></body>
</html>
`;

async function prepare(session, request) {
  const files = request.files ?? {};
  const deps = request.deps ?? [];
  if (typeof request.code !== 'string') throw new PrepareError('invalid_request', '"code" must be a string', 400);
  if (typeof files !== 'object' || Array.isArray(files) || files === null) {
    throw new PrepareError('invalid_request', '"files" must be an object', 400);
  }
  if (!Array.isArray(deps)) throw new PrepareError('invalid_request', '"deps" must be an array', 400);
  const installOnly = request.installOnly === true;

  status('resolving', 'Reading the project', 12);
  for (const [p, text] of Object.entries(files)) {
    if (!checkProjectPath(p)) throw new PrepareError('invalid_path', `Project path outside the project: ${p}`, 400);
    if (typeof text !== 'string') throw new PrepareError('invalid_request', `File ${p} must be text`, 400);
  }
  const declared = deps.map((d) => parseDependency(d, session.allowedHosts));

  // Dependencies: one package.json in the session's deps folder; installed
  // again only when it changed.
  const depsDir = path.join(session.root, 'deps');
  fs.mkdirSync(depsDir, { recursive: true });
  const dependencies = {};
  for (const { name, requested } of declared) dependencies[name || requested] = requested;
  const manifest = JSON.stringify({ name: 'studio-project', private: true, version: '0.0.0', dependencies }, null, 2) + '\n';
  const digest = createHash('sha256').update(manifest).digest('hex');
  const marker = path.join(depsDir, '.installed');
  let installCached = false;
  let managerName = '';
  const diagnostics = [];
  if (declared.length === 0) {
    installCached = true;
  } else if (fs.existsSync(marker) && fs.readFileSync(marker, 'utf8') === digest) {
    installCached = true;
  } else {
    const manager = chooseManager(session.options);
    if (!manager) throw new PrepareError('package_manager_missing', 'Neither pnpm nor npm could be run');
    managerName = manager.name;
    fs.rmSync(marker, { force: true });
    fs.writeFileSync(path.join(depsDir, 'package.json'), manifest);
    status('installing', `Installing ${declared.length} ${declared.length === 1 ? 'dependency' : 'dependencies'} with ${manager.name}`, 20);
    const env = { ...process.env, npm_config_ignore_scripts: 'true', npm_config_update_notifier: 'false' };
    const run = await runTool(manager.bin, installArgs(manager, session.cacheRoot), {
      cwd: depsDir, env, timeoutMs: session.installTimeoutMs,
    });
    if (run.timedOut) {
      throw new PrepareError('install_timeout', `Dependency install timed out after ${session.installTimeoutMs} ms`);
    }
    if (run.code !== 0) {
      throw new PrepareError('install_failed', `Dependency install failed: ${tail(run.output, 12) || `exit code ${run.code}`}`);
    }
    fs.writeFileSync(marker, digest);
    status('installing', 'Dependencies installed', 60);
  }
  const resolvedDeps = resolvedDependencies(depsDir, declared);
  const declaredDeps = declared.map((d) => d.name || d.requested);
  if (installOnly) {
    return { ok: true, installOnly: true, bridgeToken: '', declaredDeps, resolvedDeps, installCached, manager: managerName, diagnostics: diagnostics.join('\n') };
  }

  // The project: a fresh folder for every build.
  const buildId = randomBytes(16).toString('hex');
  const projectDir = path.join(session.root, 'project');
  fs.rmSync(projectDir, { recursive: true, force: true });
  fs.mkdirSync(path.join(projectDir, 'src'), { recursive: true });
  fs.writeFileSync(path.join(projectDir, 'index.html'), INDEX_HTML);
  fs.writeFileSync(path.join(projectDir, 'src', 'main.js'), ENTRY);
  fs.writeFileSync(path.join(projectDir, 'src', 'App.vue'), request.code);
  for (const [p, text] of Object.entries(files)) writeInside(path.join(projectDir, 'src'), p, text);

  status('building', 'Building the preview with Vite', 70);
  const outDir = path.join(session.root, 'preview', buildId);
  const build = await runTool(process.execPath, [path.join(here, 'build-preview.mjs'), projectDir, outDir, depsDir], {
    cwd: projectDir, env: process.env, timeoutMs: session.buildTimeoutMs,
  });
  if (build.timedOut) throw new PrepareError('build_timeout', `Preview build timed out after ${session.buildTimeoutMs} ms`);
  if (build.code !== 0) throw new PrepareError('build_failed', `Preview build failed: ${tail(build.output, 20) || `exit code ${build.code}`}`);
  // Only the newest preview is kept.
  for (const old of fs.readdirSync(path.join(session.root, 'preview'))) {
    if (old !== buildId) fs.rmSync(path.join(session.root, 'preview', old), { recursive: true, force: true });
  }
  session.previewToken = buildId;
  return {
    ok: true,
    previewUrl: `http://127.0.0.1:${session.port}/preview/${buildId}/index.html`,
    installOnly: false,
    bridgeToken: buildId,
    declaredDeps,
    resolvedDeps,
    installCached,
    manager: managerName,
    diagnostics: diagnostics.join('\n'),
  };
}

function tokenMatches(expected, given) {
  if (typeof given !== 'string') return false;
  const a = Buffer.from(expected, 'utf8');
  const b = Buffer.from(given, 'utf8');
  return a.length === b.length && timingSafeEqual(a, b);
}

function sendJson(res, code, value) {
  const body = JSON.stringify(value);
  res.writeHead(code, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), 'Cache-Control': 'no-store' });
  res.end(body);
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png',
  '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.gif': 'image/gif', '.webp': 'image/webp', '.woff2': 'font/woff2',
  '.wasm': 'application/wasm', '.ico': 'image/x-icon',
};

// The content security policy of a preview: its scripts, styles, images,
// fonts and media come only from its own build folder, and it may connect to
// nothing but this runner. A component can neither load nor send anything
// anywhere else (another local port, the web); navigating its frame away is
// refused by the program's window.
function previewPolicy(session, id) {
  const origin = `http://127.0.0.1:${session.port}`;
  const own = `${origin}/preview/${id}/`;
  return [
    "default-src 'none'",
    `script-src ${own} 'unsafe-eval'`,
    `style-src ${own} 'unsafe-inline'`,
    `img-src ${own} data: blob:`,
    `font-src ${own} data:`,
    `media-src ${own} data: blob:`,
    `worker-src ${own} blob:`,
    `connect-src ${origin}`,
    "frame-src 'none'",
    "object-src 'none'",
    "manifest-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
  ].join('; ');
}

// GET /preview/<preview token>/<file>: the newest build's files only. The
// studio shows the preview in a sandboxed frame of an origin of its own
// (opaque), from which the page's module scripts and style sheets are
// cross-origin requests: the files allow every origin to read them (their
// addresses carry the preview token, which only the studio knows).
function servePreview(session, req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const steps = url.pathname.split('/').slice(2).map((s) => {
    try {
      return decodeURIComponent(s);
    } catch {
      return '..';
    }
  });
  const [id, ...rest] = steps;
  if (!session.previewToken || !tokenMatches(session.previewToken, id)) return sendJson(res, 404, { ok: false, error: 'Not found' });
  const relative = rest.length === 0 || rest.join('/') === '' ? 'index.html' : rest.join('/');
  if (!checkProjectPath(relative)) return sendJson(res, 404, { ok: false, error: 'Not found' });
  const base = path.join(session.root, 'preview', id);
  const file = path.join(base, relative);
  let real;
  try {
    real = fs.realpathSync(file);
  } catch {
    return sendJson(res, 404, { ok: false, error: 'Not found' });
  }
  if (!real.startsWith(fs.realpathSync(base) + path.sep) || !fs.statSync(real).isFile()) {
    return sendJson(res, 404, { ok: false, error: 'Not found' });
  }
  const body = fs.readFileSync(real);
  res.writeHead(200, {
    'Content-Type': CONTENT_TYPES[path.extname(real).toLowerCase()] || 'application/octet-stream',
    'Content-Length': body.length,
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
    'Access-Control-Allow-Origin': '*',
    'Content-Security-Policy': previewPolicy(session, id),
  });
  res.end(req.method === 'HEAD' ? undefined : body);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new PrepareError('request_too_large', 'Request body too large', 413));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

async function handlePrepare(session, req, res) {
  let request;
  try {
    request = JSON.parse(await readBody(req));
  } catch (error) {
    if (error instanceof PrepareError) return sendJson(res, error.httpStatus, { ok: false, error: error.message, errorCode: error.code });
    return sendJson(res, 400, { ok: false, error: 'Request body is not JSON', errorCode: 'invalid_request' });
  }
  if (!request || typeof request !== 'object' || !tokenMatches(session.token, request.token)) {
    return sendJson(res, 401, { ok: false, error: 'Invalid bridge token', errorCode: 'unauthorized' });
  }
  // One preparation at a time per session: the next waits for the one before.
  const run = session.queue.then(() => prepare(session, request));
  session.queue = run.catch(() => {});
  try {
    sendJson(res, 200, await run);
  } catch (error) {
    const code = error instanceof PrepareError ? error.code : 'internal_error';
    const httpStatus = error instanceof PrepareError ? error.httpStatus : 500;
    const message = error instanceof Error ? error.message : String(error);
    status('error', message, 100, code);
    sendJson(res, httpStatus, { ok: false, error: message, errorCode: code });
  }
}

function readToken() {
  return new Promise((resolve, reject) => {
    let text = '';
    const onData = (chunk) => {
      text += chunk.toString('utf8');
      const nl = text.indexOf('\n');
      if (nl >= 0) {
        process.stdin.off('data', onData);
        process.stdin.off('end', onEnd);
        resolve(text.slice(0, nl).replace(/\r$/, ''));
      }
    };
    const onEnd = () => reject(new Error('Standard input ended before the session token'));
    process.stdin.on('data', onData);
    process.stdin.on('end', onEnd);
  });
}

function nonNegative(text, fallback) {
  return /^\d+$/.test(String(text)) ? Number(text) : fallback;
}

async function serve(options) {
  if (options.token) {
    process.stderr.write('The session token is read from standard input; "--token" must be empty\n');
    process.exit(2);
  }
  for (const key of ['root', 'cache-root']) {
    if (!options[key]) {
      process.stderr.write(`Missing --${key}\n`);
      process.exit(2);
    }
  }
  const token = await readToken();
  if (!/^[A-Za-z0-9_]{16,}$/.test(token)) {
    process.stderr.write('The session token is missing or malformed\n');
    process.exit(2);
  }
  const session = {
    options,
    token,
    root: path.resolve(options.root),
    cacheRoot: path.resolve(options['cache-root']),
    allowedHosts: String(options['allowed-git-hosts'] || '').split(',').map((h) => h.trim().toLowerCase()).filter(Boolean),
    installTimeoutMs: nonNegative(options['install-timeout-ms'], 90000),
    buildTimeoutMs: nonNegative(options['build-timeout-ms'], 60000),
    port: 0,
    previewToken: '',
    queue: Promise.resolve(),
  };
  fs.mkdirSync(session.root, { recursive: true });
  fs.mkdirSync(session.cacheRoot, { recursive: true });

  const server = http.createServer((req, res) => {
    const pathname = (req.url || '').split('?')[0];
    if (req.method === 'POST' && pathname === '/prepare') {
      handlePrepare(session, req, res).catch(() => sendJson(res, 500, { ok: false, error: 'Internal error', errorCode: 'internal_error' }));
    } else if ((req.method === 'GET' || req.method === 'HEAD') && pathname.startsWith('/preview/')) {
      servePreview(session, req, res);
    } else {
      sendJson(res, 404, { ok: false, error: 'Not found', errorCode: 'not_found' });
    }
  });
  server.requestTimeout = 0;
  server.listen(0, '127.0.0.1', () => {
    session.port = server.address().port;
    process.stdout.write(`READY ${session.port}\n`);
  });

  // The program that started us is gone: stop what we started, then end.
  const stop = () => {
    for (const pid of liveGroups) killGroup(pid);
    process.exit(0);
  };
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.resume();
  process.on('SIGTERM', stop);
}

const options = parseOptions(process.argv.slice(2));
if (options.preflight === 'true') {
  await preflight(options);
} else {
  await serve(options);
}
