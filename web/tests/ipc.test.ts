import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

type Ipc = typeof import('../app/utils/ipc')

interface FakeShell {
  posted: string[]
  reply: (message: string) => Promise<unknown>
}

// Installs a window with (or without) the shell's message handler, then loads
// a fresh copy of the module so that its event entry point binds to it.
async function load(shell?: FakeShell): Promise<{ ipc: Ipc, win: Record<string, any> }> {
  const win: Record<string, any> = {}
  if (shell) {
    win.webkit = {
      messageHandlers: {
        vc: {
          postMessage(message: string) {
            shell.posted.push(message)
            return shell.reply(message)
          },
        },
      },
    }
  }
  vi.stubGlobal('window', win)
  vi.resetModules()
  const ipc = await import('../app/utils/ipc')
  return { ipc, win }
}

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('invoke', () => {
  let shell: FakeShell
  beforeEach(() => {
    shell = { posted: [], reply: async () => 'null' }
  })

  it('posts the command and its arguments as JSON text to the "vc" handler', async () => {
    const { ipc } = await load(shell)
    shell.reply = async () => '{"b":1,"a":[1,2]}'
    const result = await ipc.invoke('proxy_fetch', { url: 'https://example.org/', headers: { Accept: 'x' } })
    expect(shell.posted).toHaveLength(1)
    expect(JSON.parse(shell.posted[0]!)).toEqual({ cmd: 'proxy_fetch', args: { url: 'https://example.org/', headers: { Accept: 'x' } } })
    expect(Object.keys(result as object)).toEqual(['b', 'a'])
    expect(ipc.hasShell()).toBe(true)
  })

  it('sends an empty argument object when none is given', async () => {
    const { ipc } = await load(shell)
    await ipc.invoke('game_get_world')
    expect(JSON.parse(shell.posted[0]!)).toEqual({ cmd: 'game_get_world', args: {} })
  })

  it.each([
    ['"plain text"', 'plain text'],
    ['null', null],
    ['42', 42],
    ['[0,255]', [0, 255]],
  ])('parses the reply %s', async (reply, expected) => {
    const { ipc } = await load(shell)
    shell.reply = async () => reply
    await expect(ipc.invoke('x')).resolves.toEqual(expected)
  })

  it.each([
    ['a string', 'Command game_tick not allowed by ACL'],
    ['an Error', new Error('Owner and repo are required')],
    ['an object with a message', { message: 'STALE_HEAD: remote moved' }],
  ])('rejects with the message string when the reply is rejected with %s', async (_kind, reason) => {
    const { ipc } = await load(shell)
    shell.reply = () => Promise.reject(reason)
    const expected = typeof reason === 'string' ? reason : (reason as { message: string }).message
    await expect(ipc.invoke('x')).rejects.toBe(expected)
  })

  it('rejects malformed replies and unserialisable arguments with a message', async () => {
    const { ipc } = await load(shell)
    shell.reply = async () => ({ not: 'text' })
    await expect(ipc.invoke('x')).rejects.toBe('Malformed reply to x')
    shell.reply = async () => '{broken'
    await expect(ipc.invoke('x')).rejects.toBe('Malformed reply to x')
    const cyclic: Record<string, unknown> = {}
    cyclic.self = cyclic
    await expect(ipc.invoke('y', cyclic)).rejects.toMatch(/^Invalid arguments for y: /)
    expect(shell.posted).toHaveLength(2)
  })

  it('rejects with a message when no shell is present', async () => {
    const { ipc } = await load()
    expect(ipc.hasShell()).toBe(false)
    await expect(ipc.invoke('x')).rejects.toBe(ipc.NO_SHELL_MESSAGE)
  })
})

describe('listen', () => {
  it('delivers events through the page entry point until unlistened', async () => {
    const { ipc, win } = await load()
    const seen: unknown[] = []
    const stop = ipc.listen('qel:studio-status', (payload, name) => seen.push([name, payload]))
    win.__vcDispatchEvent('qel:studio-status', { phase: 'ready' })
    win.__vcDispatchEvent('qel:repo-analyze-progress', { phase: 'scan' })
    stop()
    stop()
    win.__vcDispatchEvent('qel:studio-status', { phase: 'late' })
    expect(seen).toEqual([['qel:studio-status', { phase: 'ready' }]])
  })

  it('keeps each registration separate and isolates throwing handlers', async () => {
    const { ipc, win } = await load()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const calls: string[] = []
    const handler = () => calls.push('h')
    const first = ipc.listen('e', handler)
    ipc.listen('e', () => {
      throw new Error('boom')
    })
    ipc.listen('e', handler)
    win.__vcDispatchEvent('e', null)
    expect(calls).toEqual(['h', 'h'])
    expect(errors).toHaveBeenCalledOnce()
    first()
    win.__vcDispatchEvent('e', null)
    expect(calls).toEqual(['h', 'h', 'h'])
  })

  it('skips a handler removed by an earlier handler of the same event', async () => {
    const { ipc, win } = await load()
    const calls: string[] = []
    let stopSecond = () => {}
    ipc.listen('e', () => {
      calls.push('first')
      stopSecond()
    })
    stopSecond = ipc.listen('e', () => calls.push('second'))
    win.__vcDispatchEvent('e', 1)
    expect(calls).toEqual(['first'])
  })
})
