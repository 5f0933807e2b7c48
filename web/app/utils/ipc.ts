/**
 * The page side of the channel between this front end and the desktop shell.
 * It is the only way the page reaches the back end: the shell injects no
 * global API object, so every call goes through `invoke` and every back-end
 * event arrives through `listen`.
 *
 * Commands (page -> shell)
 *   The page posts one message to the WebKit script message handler named
 *   "vc", registered by the shell as a handler with reply:
 *
 *     window.webkit.messageHandlers.vc.postMessage(text)  ->  Promise
 *
 *   `text` is the JSON text of {"cmd": <name>, "args": <object>}: the
 *   command's snake_case name (application commands such as "rss_fetch", or
 *   "plugin:<module>|<command>" for the shell's own modules) and its one
 *   argument object with camelCase keys. Window commands without a "label"
 *   argument act on the window whose page sent them.
 *
 *   The shell answers the Promise exactly once:
 *     - success: resolved with the JSON text of the result value (so that key
 *       order and numbers arrive exactly as the back end wrote them; a result
 *       that is a string arrives as a JSON string literal);
 *     - failure: rejected with the human-readable message (the script message
 *       reply's error message; it may surface as a string or as an Error).
 *   `invoke` resolves with the parsed value and rejects with the message as a
 *   plain string in every failure case, including "no desktop shell".
 *
 * Events (shell -> page)
 *   The shell delivers each application event ("qel:..." names, and the
 *   shell's own such as "deep-link://new-url") to every page by evaluating
 *
 *     window.__vcDispatchEvent(name, payload)
 *
 *   with `name` a string and `payload` any JSON value written as a literal.
 *   This module defines that function when it is first imported; events sent
 *   before that are not seen. Handlers run in registration order; a throwing
 *   handler is reported on the console and does not stop the others.
 */

export type UnlistenFn = () => void
export type EventHandler<T = unknown> = (payload: T, name: string) => void

interface ReplyingMessageHandler {
  postMessage(message: string): Promise<unknown>
}

interface ShellWindow {
  webkit?: { messageHandlers?: Record<string, ReplyingMessageHandler | undefined> }
  __vcDispatchEvent?: (name: string, payload: unknown) => void
}

export const MESSAGE_HANDLER = 'vc'
export const NO_SHELL_MESSAGE = 'The desktop back end is not available in this window.'

function shellWindow(): ShellWindow | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as ShellWindow)
}

/** Turns whatever a rejected reply carries into the one message string. */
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

/** Whether the page runs inside the desktop shell. */
export function hasShell(): boolean {
  return typeof shellWindow()?.webkit?.messageHandlers?.[MESSAGE_HANDLER]?.postMessage === 'function'
}

/**
 * Calls a back-end command. Resolves with its JSON result, rejects with the
 * failure message as a string.
 */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = shellWindow()?.webkit?.messageHandlers?.[MESSAGE_HANDLER]
  if (!handler || typeof handler.postMessage !== 'function') throw NO_SHELL_MESSAGE
  let message: string
  try {
    message = JSON.stringify({ cmd: name, args })
  } catch (e) {
    throw `Invalid arguments for ${name}: ${errorMessage(e)}`
  }
  let reply: unknown
  try {
    reply = await handler.postMessage(message)
  } catch (e) {
    throw errorMessage(e)
  }
  if (typeof reply !== 'string') {
    throw `Malformed reply to ${name}`
  }
  try {
    return JSON.parse(reply) as T
  } catch {
    throw `Malformed reply to ${name}`
  }
}

// One record per registration, so that the same function registered twice is
// called twice and each unlisten removes only its own registration.
interface Registration {
  handler: EventHandler
}
const listeners = new Map<string, Set<Registration>>()

function dispatch(name: string, payload: unknown): void {
  const set = listeners.get(name)
  if (!set) return
  // A copy, so that handlers may unlisten (or listen) while they run.
  for (const entry of [...set]) {
    if (!set.has(entry)) continue
    try {
      entry.handler(payload, name)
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
  }
  set.add(entry)
  let active = true
  return () => {
    if (!active) return
    active = false
    const current = listeners.get(name)
    if (!current) return
    current.delete(entry)
    if (current.size === 0) listeners.delete(name)
  }
}

const w = shellWindow()
if (w) {
  w.__vcDispatchEvent = (name: string, payload: unknown) => dispatch(String(name), payload)
}
