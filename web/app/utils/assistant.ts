/**
 * The assistant's command-line chat providers: the Codex CLI and the Gemini
 * CLI that the user installed and signed in to. The back end runs them; this
 * side asks for their status, starts and ends their sign-in, and sends one
 * chat turn at a time as a plain-text transcript.
 *
 * The assistant also offers one tool, the local search over a folder of
 * Markdown files (`search_workspace_local`), whose hits can go with the next
 * message as context.
 */
import { errorMessage, invoke, type CommandName, type Invoke } from './ipc'
import type { CliChatReply, CliLoginStatus, SearchFileResult, SearchLine } from '../types/commands'

export type { CliChatReply, CliLoginStatus, SearchFileResult, SearchLine }

export type { Invoke }

export type CliProvider = 'codex' | 'gemini'

export interface ChatMessage {
  role: 'user' | 'assistant'
  content: string
}

/** How long the back end may wait for one reply of a CLI. */
export const CHAT_TIMEOUT_MS = 180000

export const PROVIDER_LABELS: Record<CliProvider, string> = { codex: 'Codex CLI', gemini: 'Gemini CLI' }

const COMMANDS = {
  codex: { status: 'codex_login_status', signIn: 'codex_start_device_auth', signOut: 'codex_logout', chat: 'codex_exec_chat' },
  gemini: { status: 'gemini_login_status', signIn: 'gemini_start_login', signOut: 'gemini_logout', chat: 'gemini_exec_chat' },
} as const satisfies Record<CliProvider, Record<'status' | 'signIn' | 'signOut' | 'chat', CommandName>>

export function cliStatus(provider: CliProvider, call: Invoke = invoke): Promise<CliLoginStatus> {
  return call(COMMANDS[provider].status)
}

/** Starts the sign-in (the page opens in the browser); the status tells when it is done. */
export async function cliSignIn(provider: CliProvider, call: Invoke = invoke): Promise<void> {
  await call(COMMANDS[provider].signIn)
}

export async function cliSignOut(provider: CliProvider, call: Invoke = invoke): Promise<CliLoginStatus> {
  await call(COMMANDS[provider].signOut)
  return cliStatus(provider, call)
}

/** The model argument: null for "auto" or nothing, as the back end expects. */
export function modelArg(model: string): string | null {
  const trimmed = model.trim()
  return trimmed === '' || trimmed.toLowerCase() === 'auto' ? null : trimmed
}

/**
 * The prompt of one turn: the conversation so far as a transcript, the
 * search hits the user attached, and the new message.
 */
export function buildPrompt(history: ChatMessage[], message: string, context: string | null = null): string {
  const parts: string[] = []
  if (history.length > 0) {
    parts.push('Conversation so far:')
    for (const m of history) parts.push(`${m.role === 'user' ? 'User' : 'Assistant'}: ${m.content}`)
    parts.push('')
  }
  if (context) parts.push('Local search results:', context, '')
  parts.push(history.length > 0 || context ? `User: ${message}` : message)
  return parts.join('\n')
}

export async function cliChat(provider: CliProvider, prompt: string, model: string, call: Invoke = invoke): Promise<string> {
  const reply = await call(COMMANDS[provider].chat, {
    prompt,
    model: modelArg(model),
    timeoutMs: CHAT_TIMEOUT_MS,
  })
  return reply.content
}

/**
 * The local-search tool: its hits, or the failure as the tool reports it.
 * `isRegex`: the query is a regular expression, not literal text.
 */
export async function localSearch(rootPath: string, query: string, isRegex = false, call: Invoke = invoke): Promise<SearchFileResult[] | { error: string }> {
  try {
    return await call('search_workspace_local', { rootPath, query, isRegex })
  } catch (reason) {
    return { error: `Search failed: ${errorMessage(reason)}` }
  }
}

/** How many lines of all files the pattern could not be tried on. */
export function skippedLineCount(results: SearchFileResult[]): number {
  return results.reduce((sum, file) => sum + (file.skippedLines ?? 0), 0)
}

function skippedNote(count: number): string {
  return `${count} ${count === 1 ? 'line' : 'lines'} skipped: the pattern needs too much work on them`
}

/** Search hits as text for a prompt: one block per file, one line per hit. */
export function formatSearchResults(results: SearchFileResult[]): string {
  return results
    .map(file => [
      `${file.path} (${file.title})`,
      ...file.matches.map(m => `  ${m.lineNumber}: ${m.lineText}`),
      ...(file.skippedLines ? [`  (${skippedNote(file.skippedLines)})`] : []),
    ].join('\n'))
    .join('\n')
}

/** What the results page says of skipped lines; null when there are none. */
export function skippedLinesMessage(results: SearchFileResult[]): string | null {
  const count = skippedLineCount(results)
  return count > 0 ? `${skippedNote(count)}; every other line was searched.` : null
}
