/**
 * Where the workspace lives.
 *
 * The desktop program's main window may use the SQL plugin: there the
 * workspace is kept in the local database "sqlite:vellumcraft.db", whose
 * schema belongs to this front end (tables `meta`, `assets` and `library`,
 * key/value rows holding JSON text). Where the plugin cannot be used (the
 * game window is refused it, a plain browser has no shell), the workspace is
 * kept in the browser's own database (IndexedDB) instead.
 *
 * The choice is made once, on the first use of the store, and holds for the
 * life of the page. Both sides sit behind `WorkspaceStore`, so the editor does
 * not care which one it got.
 */
import { invoke } from './ipc'
import { browserWorkspaceStore, newWorkspace, readWorkspace, type Workspace, type WorkspaceStore } from './editorWorkspace'

export const WORKSPACE_DB = 'sqlite:vellumcraft.db'

/** The key of the workspace record in `meta`. */
export const WORKSPACE_KEY = 'workspace'

// Every statement is idempotent, so opening an existing database changes
// nothing. Values are always bound, never written into the SQL text.
const SCHEMA = `
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS assets (
  id TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS library (
  id TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
`

type Call = typeof invoke

export type StorageBackend = 'sql' | 'browser'

/**
 * How long the database load may stay unanswered. Outside the desktop shell
 * nothing answers a call at all; in it, the load only opens a local file.
 */
export const LOAD_ANSWER_MS = 10_000

function answeredWithin<T>(call: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const silence = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject('The desktop back end did not answer'), ms)
  })
  call.catch(() => {})
  return Promise.race([call, silence]).finally(() => clearTimeout(timer))
}

/**
 * Loads the SQL plugin's database and makes sure the front end's tables are
 * there. Rejects with the plugin's message when either step fails (a refused
 * call included), or when the load is not answered in time.
 */
export async function openWorkspaceDatabase(call: Call = invoke, answerMs = LOAD_ANSWER_MS): Promise<string> {
  const loaded = await answeredWithin(call<unknown>('plugin:sql|load', { db: WORKSPACE_DB }), answerMs)
  const db = typeof loaded === 'string' && loaded !== '' ? loaded : WORKSPACE_DB
  await call('plugin:sql|execute', { db, query: SCHEMA, values: [] })
  return db
}

/** The workspace kept in the `meta` table of an opened database. */
export function sqlWorkspaceStore(db: string, call: Call = invoke): WorkspaceStore {
  return {
    async load() {
      const rows = await call<unknown>('plugin:sql|select', {
        db,
        query: 'SELECT value FROM meta WHERE key = $1',
        values: [WORKSPACE_KEY],
      })
      const row = Array.isArray(rows) ? rows[0] as { value?: unknown } | undefined : undefined
      if (!row || typeof row.value !== 'string') return null
      try {
        return readWorkspace(JSON.parse(row.value))
      } catch {
        return null
      }
    },
    async save(workspace: Workspace) {
      await call('plugin:sql|execute', {
        db,
        query: 'INSERT OR REPLACE INTO meta (key, value, updated_at) VALUES ($1, $2, $3)',
        values: [WORKSPACE_KEY, JSON.stringify(workspace), new Date().toISOString()],
      })
    },
  }
}

export interface WorkspaceStorageOptions {
  call?: Call
  /** The store used when the SQL plugin cannot be: the browser's database. */
  fallback?: () => WorkspaceStore
}

// Every load and save of the page's stores runs in turn, so a page that
// opens while the one before is still saving reads what that one saved.
let turns: Promise<unknown> = Promise.resolve()

function inTurn<T>(work: () => Promise<T>): Promise<T> {
  const next = turns.then(work, work)
  turns = next.catch(() => {})
  return next
}

/**
 * The workspace store of this page: the SQL plugin's database when it can be
 * loaded, else the browser's database. `backend()` tells which one was chosen
 * once the first load or save has settled it. `update` reads the record afresh,
 * applies `change` and saves the result in one turn, so members that other
 * pages keep are left as they are; it resolves with the record saved.
 */
export function workspaceStore(options: WorkspaceStorageOptions = {}): WorkspaceStore & {
  backend(): Promise<StorageBackend>
  update(change: (ws: Workspace) => Workspace): Promise<Workspace>
} {
  const call = options.call ?? invoke
  const fallback = options.fallback ?? browserWorkspaceStore
  let browser: WorkspaceStore | null = null
  const browserStore = () => (browser ??= fallback())

  let chosen: Promise<{ kind: StorageBackend, store: WorkspaceStore }> | null = null
  const choose = () => (chosen ??= openWorkspaceDatabase(call).then(
    db => ({ kind: 'sql' as const, store: sqlWorkspaceStore(db, call) }),
    () => ({ kind: 'browser' as const, store: browserStore() }),
  ))

  async function load(): Promise<Workspace | null> {
    const { kind, store } = await choose()
    const stored = await store.load()
    if (stored || kind === 'browser') return stored
    // Nothing in the database yet: take over what an earlier run kept in
    // the browser's database, so switching storage loses no documents. The
    // next save writes it into the database.
    try {
      return await browserStore().load()
    } catch {
      return null
    }
  }

  return {
    async backend() {
      return (await choose()).kind
    },
    load() {
      return inTurn(load)
    },
    save(workspace) {
      return inTurn(async () => { await (await choose()).store.save(workspace) })
    },
    update(change) {
      return inTurn(async () => {
        const next = change((await load()) ?? newWorkspace())
        await (await choose()).store.save(next)
        return next
      })
    },
  }
}
