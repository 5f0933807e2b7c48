/**
 * The page side of the channel between this front end and the desktop shell.
 * It is the only way the page reaches the back end: no global API object is
 * put into the page. The shell runs a small bridge script in an isolated
 * script world of the program's own top-level pages; that bridge alone holds
 * the native message handler, and the page talks to it with DOM events on
 * `window` whose `detail` is JSON text. Frames of other origins get no bridge
 * and so can call nothing.
 *
 * Commands
 *   page -> bridge  CustomEvent "vc-invoke", detail: JSON text of
 *                   {"id": <number>, "cmd": <name>, "args": <object>}
 *                   `cmd` is a command's snake_case name ("rss_fetch"), or
 *                   "plugin:<module>|<command>" for the shell's own modules
 *                   ("plugin:window|minimize"); `args` has camelCase keys.
 *                   Window commands act on the window whose page sent them.
 *   bridge -> page  CustomEvent "vc-reply", detail: JSON text of
 *                   {"id": <number>, "ok": <result value>}   on success, or
 *                   {"id": <number>, "error": <message>}     on failure.
 *   Every call gets exactly one reply. `invoke` resolves with the result value
 *   and rejects with the message, always as a plain string. Outside the
 *   desktop shell nothing answers, and the Promise stays pending.
 *
 * Events
 *   The shell sends a window only the events its page listens for. The first
 *   `listen` for a name calls "plugin:event|listen" {"event": name}; removing
 *   the last handler of a name calls "plugin:event|unlisten".
 *   bridge -> page  CustomEvent "vc-event", detail: JSON text of
 *                   {"event": <name>, "payload": <any JSON value>}
 *   Handlers run in registration order; a throwing handler is reported on the
 *   console and does not stop the others.
 */

import type { Commands, PluginCommand } from '../types/commands'

export type { Commands, PluginCommand }
export type CommandName = keyof Commands
export type CommandArgs<K extends CommandName> = Commands[K]['args']
export type CommandResult<K extends CommandName> = Commands[K]['result']
/** The argument object of a call: optional when the command needs none. */
export type ArgsParam<K extends CommandName> = {} extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>]

/** A back-end call as the helpers take it, so tests can pass a stand-in. */
export type Invoke = typeof invoke
export type UnlistenFn = () => void
export type EventHandler<T = unknown> = (payload: T, name: string) => void

export const INVOKE_EVENT = 'vc-invoke'
export const REPLY_EVENT = 'vc-reply'
export const EVENT_EVENT = 'vc-event'

/** Turns whatever a failure carries into the one message string. */
export function errorMessage(reason: unknown): string {
  if (typeof reason === 'string') return reason
  if (reason instanceof Error) return reason.message
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message
  }
  try {
    const text = JSON.stringify(reason)
    if (typeof text === 'string') return text
  } catch {
    // fall through
  }
  return String(reason)
}

interface Pending {
  resolve: (value: unknown) => void
  reject: (message: string) => void
}

const pending = new Map<number, Pending>()
let nextId = 1

function target(): EventTarget | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as EventTarget)
}

function detailOf(event: Event): unknown {
  const detail = (event as CustomEvent<unknown>).detail
  if (typeof detail !== 'string') return undefined
  try {
    return JSON.parse(detail)
  } catch {
    return undefined
  }
}

function onReply(event: Event): void {
  const reply = detailOf(event) as { id?: unknown, ok?: unknown, error?: unknown } | undefined
  if (!reply || typeof reply !== 'object' || typeof reply.id !== 'number') return
  const call = pending.get(reply.id)
  if (!call) return
  pending.delete(reply.id)
  if ('error' in reply) call.reject(errorMessage(reply.error))
  else call.resolve(reply.ok === undefined ? null : reply.ok)
}

/**
 * Opens `url` in the system browser, when the shell allows the address; a
 * refusal is left silent, since the page keeps the link on show.
 */
export function openInBrowser(url: string): void {
  invoke('plugin:shell|open', { url }).catch(() => {})
}

/**
 * Calls a back-end command. Resolves with its JSON result, rejects with the
 * failure message as a string. A command of the back end's table takes the
 * arguments and resolves with the result its declaration gives
 * (types/commands.d.ts, generated from that table); the shell's own
 * "plugin:<module>|<command>" calls name their result type.
 */
export function invoke<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<CommandResult<K>>
export function invoke<T = unknown>(name: PluginCommand, args?: Record<string, unknown>): Promise<T>
export function invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return new Promise<unknown>((resolve, reject) => {
    const win = target()
    if (!win) {
      reject('The desktop back end is not available here.')
      return
    }
    const id = nextId++
    let detail: string
    try {
      detail = JSON.stringify({ id, cmd: name, args })
    } catch (e) {
      reject(`Invalid arguments for ${name}: ${errorMessage(e)}`)
      return
    }
    pending.set(id, { resolve, reject })
    win.dispatchEvent(new CustomEvent(INVOKE_EVENT, { detail }))
  })
}

// One record per registration, so that the same function registered twice is
// called twice and each unlisten removes only its own registration.
interface Registration {
  handler: EventHandler
}
const listeners = new Map<string, Set<Registration>>()

function tellShell(command: 'listen' | 'unlisten', name: string): void {
  invoke(`plugin:event|${command}`, { event: name }).catch((reason: unknown) => {
    console.error(`Could not ${command} to event ${name}: ${errorMessage(reason)}`)
  })
}

function onEvent(event: Event): void {
  const message = detailOf(event) as { event?: unknown, payload?: unknown } | undefined
  if (!message || typeof message !== 'object' || typeof message.event !== 'string') return
  const name = message.event
  const set = listeners.get(name)
  if (!set) return
  // A copy, so that handlers may unlisten (or listen) while they run.
  for (const entry of [...set]) {
    if (!set.has(entry)) continue
    try {
      entry.handler(message.payload, name)
    } catch (e) {
      console.error(`Handler of event ${name} failed:`, e)
    }
  }
}

/**
 * Registers a handler for a back-end event. Returns the function that removes
 * it again; calling that more than once is harmless.
 */
export function listen<T = unknown>(name: string, handler: EventHandler<T>): UnlistenFn {
  const entry: Registration = { handler: handler as EventHandler }
  let set = listeners.get(name)
  if (!set) {
    set = new Set()
    listeners.set(name, set)
    tellShell('listen', name)
  }
  set.add(entry)
  let active = true
  return () => {
    if (!active) return
    active = false
    const current = listeners.get(name)
    if (!current || !current.delete(entry)) return
    if (current.size === 0) {
      listeners.delete(name)
      tellShell('unlisten', name)
    }
  }
}

const win = target()
if (win) {
  win.addEventListener(REPLY_EVENT, onReply)
  win.addEventListener(EVENT_EVENT, onEvent)
}
