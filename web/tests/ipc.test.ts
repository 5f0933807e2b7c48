import { afterEach, describe, expect, it, vi } from 'vitest'

type Ipc = typeof import('../app/utils/ipc')

// Stands in for the shell's bridge: it reads "vc-invoke" requests and answers
// with "vc-reply" the way the bridge does, splicing the id into the native
// reply text ({"ok": value} or {"error": message}).
class FakeBridge {
  requests: { id: number, cmd: string, args: unknown }[] = []
  answer: (cmd: string, args: any) => string | Promise<string> = () => '{"ok":null}'
  constructor(readonly win: EventTarget) {
    win.addEventListener('vc-invoke', async (e) => {
      const req = JSON.parse((e as CustomEvent<string>).detail)
      this.requests.push(req)
      let text: string
      try {
        text = await this.answer(req.cmd, req.args)
      } catch (err) {
        this.send('vc-reply', JSON.stringify({ id: req.id, error: String((err as Error).message ?? err) }))
        return
      }
      this.send('vc-reply', `{"id":${JSON.stringify(req.id)},${text.slice(1)}`)
    })
  }

  send(type: string, detail: unknown): void {
    this.win.dispatchEvent(new CustomEvent(type, { detail }))
  }

  event(name: string, payload: unknown): void {
    this.send('vc-event', JSON.stringify({ event: name, payload }))
  }
}

async function load(): Promise<{ ipc: Ipc, bridge: FakeBridge }> {
  const win = new EventTarget()
  vi.stubGlobal('window', win)
  vi.resetModules()
  const ipc = await import('../app/utils/ipc')
  return { ipc, bridge: new FakeBridge(win) }
}

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('invoke', () => {
  it('sends the command and its arguments and resolves with the result', async () => {
    const { ipc, bridge } = await load()
    bridge.answer = () => '{"ok":{"b":1,"a":[1,2]}}'
    const result = await ipc.invoke('proxy_fetch', { url: 'https://example.org/', headers: { Accept: 'x' } })
    expect(bridge.requests).toEqual([{ id: 1, cmd: 'proxy_fetch', args: { url: 'https://example.org/', headers: { Accept: 'x' } } }])
    expect(Object.keys(result as object)).toEqual(['b', 'a'])
    await ipc.invoke('game_get_world')
    expect(bridge.requests[1]).toEqual({ id: 2, cmd: 'game_get_world', args: {} })
  })

  it.each([
    ['{"ok":"plain text"}', 'plain text'],
    ['{"ok":null}', null],
    ['{"ok":0}', 0],
    ['{"ok":[0,255]}', [0, 255]],
  ])('resolves the reply %s', async (reply, expected) => {
    const { ipc, bridge } = await load()
    bridge.answer = () => reply
    await expect(ipc.invoke('x')).resolves.toEqual(expected)
  })

  it('rejects with the message string of a failed call', async () => {
    const { ipc, bridge } = await load()
    bridge.answer = () => '{"error":"Command game_tick not allowed by ACL"}'
    await expect(ipc.invoke('game_tick')).rejects.toBe('Command game_tick not allowed by ACL')
    bridge.answer = () => Promise.reject(new Error('invalid message'))
    await expect(ipc.invoke('x')).rejects.toBe('invalid message')
  })

  it('matches replies to calls by id when they come back out of order', async () => {
    const { ipc, bridge } = await load()
    let releaseSlow = () => {}
    bridge.answer = cmd => cmd === 'slow'
      ? new Promise<string>((resolve) => { releaseSlow = () => resolve('{"ok":"slow"}') })
      : '{"ok":"fast"}'
    const slow = ipc.invoke('slow')
    const fast = await ipc.invoke('fast')
    releaseSlow()
    expect([fast, await slow]).toEqual(['fast', 'slow'])
  })

  it('ignores replies it did not ask for and malformed reply texts', async () => {
    const { ipc, bridge } = await load()
    bridge.answer = () => new Promise<string>(() => {})
    const call = ipc.invoke('x')
    bridge.send('vc-reply', '{"id":99,"ok":1}')
    bridge.send('vc-reply', '{broken')
    bridge.send('vc-reply', { id: 1, ok: 1 })
    bridge.send('vc-reply', '{"id":1,"ok":"answer"}')
    await expect(call).resolves.toBe('answer')
  })

  it('rejects arguments that cannot be written as JSON without sending them', async () => {
    const { ipc, bridge } = await load()
    const cyclic: Record<string, unknown> = {}
    cyclic.self = cyclic
    await expect(ipc.invoke('y', cyclic)).rejects.toMatch(/^Invalid arguments for y: /)
    expect(bridge.requests).toHaveLength(0)
  })
})

describe('listen', () => {
  it('subscribes with the shell once per event name and delivers until unlistened', async () => {
    const { ipc, bridge } = await load()
    const seen: unknown[] = []
    const stopA = ipc.listen('qel:studio-status', (payload, name) => seen.push([name, payload]))
    const stopB = ipc.listen('qel:studio-status', () => seen.push('b'))
    bridge.event('qel:studio-status', { phase: 'ready' })
    bridge.event('qel:repo-analyze-progress', { phase: 'scan' })
    stopA()
    stopA()
    bridge.event('qel:studio-status', { phase: 'later' })
    stopB()
    bridge.event('qel:studio-status', { phase: 'late' })
    await Promise.resolve()
    expect(seen).toEqual([['qel:studio-status', { phase: 'ready' }], 'b', 'b'])
    expect(bridge.requests.map(r => [r.cmd, r.args])).toEqual([
      ['plugin:event|listen', { event: 'qel:studio-status' }],
      ['plugin:event|unlisten', { event: 'qel:studio-status' }],
    ])
  })

  it('keeps each registration separate and isolates throwing handlers', async () => {
    const { ipc, bridge } = await load()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const calls: string[] = []
    const handler = () => calls.push('h')
    const first = ipc.listen('e', handler)
    ipc.listen('e', () => {
      throw new Error('boom')
    })
    ipc.listen('e', handler)
    bridge.event('e', null)
    expect(calls).toEqual(['h', 'h'])
    expect(errors).toHaveBeenCalledOnce()
    first()
    bridge.event('e', null)
    expect(calls).toEqual(['h', 'h', 'h'])
  })

  it('skips a handler removed by an earlier handler of the same event', async () => {
    const { ipc, bridge } = await load()
    const calls: string[] = []
    let stopSecond = () => {}
    ipc.listen('e', () => {
      calls.push('first')
      stopSecond()
    })
    stopSecond = ipc.listen('e', () => calls.push('second'))
    bridge.event('e', 1)
    expect(calls).toEqual(['first'])
  })

  it('reports a refused subscription on the console', async () => {
    const { ipc, bridge } = await load()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    bridge.answer = () => '{"error":"Command plugin:event|listen not allowed by ACL"}'
    ipc.listen('e', () => {})
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith(
      'Could not listen to event e: Command plugin:event|listen not allowed by ACL'))
  })
})
