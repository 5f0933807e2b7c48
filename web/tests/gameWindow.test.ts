import { describe, expect, it } from 'vitest'

import { GAME_WINDOW_LABEL, openGameWindow } from '../app/utils/gameWindow'
import { fakeShell, refused, type Handler } from './support/shell'

const label = { label: GAME_WINDOW_LABEL }
const ok = () => null
const fail = (message: string): Handler => () => {
  throw new Error(message)
}

// A shell whose window list and web-view creation behave like the real one.
function shellWithWindows(open: string[], extra: Record<string, Handler> = {}) {
  const windows = [...open]
  return fakeShell({
    'plugin:window|get_all_windows': () => [...windows],
    'plugin:webview|create_webview_window': ({ options }) => {
      if (windows.includes(options.label)) throw new Error(`a window with label \`${options.label}\` already exists`)
      windows.push(options.label)
      return null
    },
    'plugin:window|show': ok,
    'plugin:window|set_focus': ok,
    ...extra,
  })
}

describe('opening the game window', () => {
  it('creates it with its title, size and page, then shows and focuses it on the next open', async () => {
    const shell = shellWithWindows(['main'])
    expect(await openGameWindow(shell.invoke)).toEqual({ status: 'created' })
    expect(shell.calls[1]).toEqual(['plugin:webview|create_webview_window', {
      options: {
        label: 'game-dev-map',
        url: '/game',
        title: 'Hamlet Ledger',
        width: 1120,
        height: 760,
        minWidth: 900,
        minHeight: 620,
        resizable: true,
        center: true,
      },
    }])

    shell.calls.length = 0
    expect(await openGameWindow(shell.invoke)).toEqual({ status: 'reused' })
    expect(shell.calls).toEqual([
      ['plugin:window|get_all_windows', {}],
      ['plugin:window|show', label],
      ['plugin:window|set_focus', label],
    ])
  })

  it.each([
    ['the window list is refused', { 'plugin:window|get_all_windows': refused('plugin:window|get_all_windows') }],
    ['the window list does not show it yet', { 'plugin:window|get_all_windows': () => ['main'] }],
  ])('reuses the window when creating it says it exists: %s', async (_, extra) => {
    const shell = shellWithWindows(['main', GAME_WINDOW_LABEL], extra)
    expect(await openGameWindow(shell.invoke)).toEqual({ status: 'reused' })
    expect(shell.commands().slice(-2)).toEqual(['plugin:window|show', 'plugin:window|set_focus'])
  })

  it.each([
    ['show', { 'plugin:window|show': fail('window not found') }, ['plugin:window|show']],
    ['set_focus', { 'plugin:window|set_focus': refused('plugin:window|set_focus') }, ['plugin:window|show', 'plugin:window|set_focus']],
  ])('ends without a message when %s fails', async (_, extra, tried) => {
    const shell = shellWithWindows([GAME_WINDOW_LABEL], extra)
    expect(await openGameWindow(shell.invoke)).toEqual({ status: 'failed' })
    expect(shell.commands().slice(1)).toEqual(tried)
  })

  it('reports any other failure to create the window', async () => {
    const shell = shellWithWindows([], {
      'plugin:webview|create_webview_window': refused('plugin:webview|create_webview_window'),
    })
    expect(await openGameWindow(shell.invoke)).toEqual({
      status: 'failed',
      message: 'Command plugin:webview|create_webview_window not allowed by ACL',
    })
    expect(shell.commands()).not.toContain('plugin:window|show')
  })
})
