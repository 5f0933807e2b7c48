/**
 * Stand-ins for the desktop shell in tests: a recorded `invoke` whose answers
 * come from handlers by command name, and an SQL plugin backed by a real
 * SQLite (sql.js) that speaks the plugin's commands the way the shell does.
 */
import initSqlJs, { type Database, type SqlValue } from 'sql.js'

export type Handler = (args: Record<string, any>) => unknown

export interface FakeShell {
  /** Every call in order: [command, arguments]. */
  calls: [string, Record<string, any>][]
  handlers: Record<string, Handler>
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>
  /** The commands called, in order. */
  commands(): string[]
}

/**
 * A shell that answers each command through `handlers`. A command without a
 * handler fails like one the shell does not know; a handler that throws fails
 * the call with the thrown message. Failures reject with a plain string, as
 * the page's IPC module does.
 */
export function fakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const shell: FakeShell = {
    calls: [],
    handlers,
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      shell.calls.push([cmd, args])
      const handler = shell.handlers[cmd]
      if (!handler) throw `Command ${cmd} not found`
      try {
        return (await handler(args)) as T
      } catch (e) {
        throw e instanceof Error ? e.message : String(e)
      }
    },
    commands: () => shell.calls.map(([cmd]) => cmd),
  }
  return shell
}

/** The refusal of the shell's grant check. */
export function refused(cmd: string): Handler {
  return () => {
    throw new Error(`Command ${cmd} not allowed by ACL`)
  }
}

let sqlJs: Awaited<ReturnType<typeof initSqlJs>> | null = null

// "$N" parameters take the N-th value, "?" ones the values in order.
function bindings(query: string, values: unknown[] = []): SqlValue[] | Record<string, SqlValue> {
  const plain = values.map(v => (v === null || typeof v !== 'object' ? (typeof v === 'boolean' ? Number(v) : v) : JSON.stringify(v))) as SqlValue[]
  if (!/\$\d/.test(query)) return plain
  return Object.fromEntries(plain.map((v, i) => [`$${i + 1}`, v]))
}

/**
 * The SQL plugin's load, execute and select over one in-memory SQLite
 * database, which outlives any store built on it (as the file would).
 */
export async function sqlPlugin(): Promise<{ db: Database, handlers: Record<string, Handler> }> {
  sqlJs ??= await initSqlJs()
  const db = new sqlJs.Database()
  const loaded = new Set<string>()
  const check = (name: unknown) => {
    if (typeof name !== 'string' || !loaded.has(name)) throw new Error(`Database \`${String(name)}\` is not loaded`)
  }
  return {
    db,
    handlers: {
      'plugin:sql|load': ({ db: name }) => {
        if (typeof name !== 'string' || !name.startsWith('sqlite:')) throw new Error(`Unsupported database \`${name}\``)
        loaded.add(name)
        return name
      },
      'plugin:sql|execute': ({ db: name, query, values }) => {
        check(name)
        if (values && values.length) db.run(query, bindings(query, values))
        else db.exec(query)
        return [db.getRowsModified(), 0]
      },
      'plugin:sql|select': ({ db: name, query, values }) => {
        check(name)
        const stmt = db.prepare(query)
        try {
          stmt.bind(bindings(query, values))
          const rows: Record<string, unknown>[] = []
          while (stmt.step()) rows.push(stmt.getAsObject())
          return rows
        } finally {
          stmt.free()
        }
      },
    },
  }
}
