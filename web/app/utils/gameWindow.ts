/**
 * The game's own window, opened from the main window.
 *
 * The window is made once, under the label "game-dev-map", at the page
 * "/game". When it is there already (opened earlier, or by a click that raced
 * this one), it is shown and then focused instead, and reported as reused.
 */
import { errorMessage, invoke } from './ipc'

export const GAME_WINDOW_LABEL = 'game-dev-map'
export const GAME_TITLE = 'Hamlet Ledger'

export const GAME_WINDOW_OPTIONS = {
  label: GAME_WINDOW_LABEL,
  url: '/game',
  title: GAME_TITLE,
  width: 1120,
  height: 760,
  minWidth: 900,
  minHeight: 620,
  resizable: true,
  center: true,
} as const

export type GameWindowOutcome =
  | { status: 'created' }
  | { status: 'reused' }
  /** `message` is absent where the attempt ends without a message. */
  | { status: 'failed', message?: string }

type Call = typeof invoke

async function windowExists(call: Call): Promise<boolean> {
  try {
    const labels = await call<unknown>('plugin:window|get_all_windows')
    return Array.isArray(labels) && labels.includes(GAME_WINDOW_LABEL)
  } catch {
    // Unknown: creating it tells.
    return false
  }
}

function alreadyExists(message: string): boolean {
  return message.includes('already exists')
}

async function showExisting(call: Call): Promise<GameWindowOutcome> {
  try {
    await call('plugin:window|show', { label: GAME_WINDOW_LABEL })
    await call('plugin:window|set_focus', { label: GAME_WINDOW_LABEL })
  } catch {
    return { status: 'failed' }
  }
  return { status: 'reused' }
}

/** Opens the game window, or shows and focuses the one that is open. */
export async function openGameWindow(call: Call = invoke): Promise<GameWindowOutcome> {
  if (await windowExists(call)) return showExisting(call)
  try {
    await call('plugin:webview|create_webview_window', { options: { ...GAME_WINDOW_OPTIONS } })
    return { status: 'created' }
  } catch (reason) {
    const message = errorMessage(reason)
    if (alreadyExists(message)) return showExisting(call)
    return { status: 'failed', message }
  }
}
