import { IDBFactory } from 'fake-indexeddb'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import { browserWorkspaceStore, newDocument, type Workspace } from '../app/utils/editorWorkspace'
import { LOAD_ANSWER_MS, WORKSPACE_DB, workspaceStore } from '../app/utils/workspaceStorage'
import { fakeShell, refused, sqlPlugin } from './support/shell'

function workspaceOf(...texts: string[]): Workspace {
  const documents = texts.map(t => newDocument(t))
  return { documents, currentId: documents[documents.length - 1].id }
}

// A fresh, empty browser database for every test.
beforeEach(() => vi.stubGlobal('indexedDB', new IDBFactory()))
afterEach(() => vi.unstubAllGlobals())

describe('workspace storage with the SQL plugin', () => {
  it('creates the tables, keeps the workspace in the database and reads it back on the next start', async () => {
    const sql = await sqlPlugin()
    const shell = fakeShell(sql.handlers)
    const store = workspaceStore({ call: shell.invoke })
    expect(await store.load()).toBeNull()
    expect(await store.backend()).toBe('sql')
    expect(shell.calls[0]).toEqual(['plugin:sql|load', { db: WORKSPACE_DB }])
    const tables = sql.db.exec("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")[0].values.flat()
    expect(tables).toEqual(['assets', 'library', 'meta'])

    const ws = workspaceOf('# One', 'it\'s "quoted"; DROP TABLE meta; --')
    await store.save(ws)
    await store.save({ ...ws, currentId: ws.documents[0].id })

    // A new page on the same database file: the schema step changes nothing.
    const next = workspaceStore({ call: fakeShell(sql.handlers).invoke })
    expect(await next.load()).toEqual({ ...ws, currentId: ws.documents[0].id })
    expect(sql.db.exec('SELECT count(*) FROM meta')[0].values[0][0]).toBe(1)
    // Nothing went to the browser's database.
    expect(await browserWorkspaceStore().load()).toBeNull()
  })

  it('loads the database once however many calls race for it', async () => {
    const sql = await sqlPlugin()
    const shell = fakeShell(sql.handlers)
    const store = workspaceStore({ call: shell.invoke })
    await Promise.all([store.load(), store.save(workspaceOf('a')), store.load()])
    expect(shell.commands().filter(c => c === 'plugin:sql|load')).toHaveLength(1)
  })

  it('takes over the workspace an earlier run kept in the browser database', async () => {
    const earlier = workspaceOf('# Kept in the browser')
    await browserWorkspaceStore().save(earlier)
    const sql = await sqlPlugin()
    const store = workspaceStore({ call: fakeShell(sql.handlers).invoke })
    expect(await store.load()).toEqual(earlier)
    await store.save(earlier)
    expect(await workspaceStore({ call: fakeShell(sql.handlers).invoke }).load()).toEqual(earlier)
  })

  it('reads a damaged record as no workspace', async () => {
    const sql = await sqlPlugin()
    const store = workspaceStore({ call: fakeShell(sql.handlers).invoke })
    await store.save(workspaceOf('x'))
    sql.db.run("UPDATE meta SET value = '{not json' WHERE key = 'workspace'")
    expect(await workspaceStore({ call: fakeShell(sql.handlers).invoke }).load()).toBeNull()
  })

  it('reports a failed save to the page', async () => {
    const sql = await sqlPlugin()
    const shell = fakeShell(sql.handlers)
    const store = workspaceStore({ call: shell.invoke })
    await store.load()
    shell.handlers['plugin:sql|execute'] = () => {
      throw new Error('database is locked')
    }
    await expect(store.save(workspaceOf('x'))).rejects.toBe('database is locked')
  })
})

describe('workspace storage without the SQL plugin', () => {
  it.each([
    ['the load is refused, as in the game window', { 'plugin:sql|load': refused('plugin:sql|load') }],
    ['the load fails', { 'plugin:sql|load': () => { throw new Error('Failed to open database `vellumcraft.db`: disk I/O error') } }],
    ['the tables cannot be made', { 'plugin:sql|load': () => WORKSPACE_DB, 'plugin:sql|execute': () => { throw new Error('attempt to write a readonly database') } }],
    ['the plugin is not there', {}],
  ])('keeps the workspace in the browser database when %s', async (_, handlers) => {
    const shell = fakeShell(handlers)
    const store = workspaceStore({ call: shell.invoke })
    expect(await store.load()).toBeNull()
    expect(await store.backend()).toBe('browser')
    const ws = workspaceOf('# Offline')
    await store.save(ws)
    // No SQL is tried after the failure, and the next page reads it back.
    const tried = shell.calls.length
    expect(await workspaceStore({ call: fakeShell(handlers).invoke }).load()).toEqual(ws)
    expect(shell.calls.length).toBe(tried)
    expect(shell.commands().filter(c => c === 'plugin:sql|select')).toHaveLength(0)
  })

  it('stops waiting for a database load that nobody answers', async () => {
    vi.useFakeTimers()
    try {
      const store = workspaceStore({ call: () => new Promise(() => {}) })
      const backend = store.backend()
      await vi.advanceTimersByTimeAsync(LOAD_ANSWER_MS)
      expect(await backend).toBe('browser')
    } finally {
      vi.useRealTimers()
    }
  })
})
