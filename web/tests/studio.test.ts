import { describe, expect, it } from 'vitest'

import type { EventHandler } from '../app/utils/ipc'
import { StudioSession, previewFrameAddress, readStudioStatus, runPreflight, type StudioStatus } from '../app/utils/studio'
import { fakeShell, type Handler } from './support/shell'

// Events as the shell delivers them: handlers by name, and a send.
function fakeEvents() {
  const handlers = new Map<string, Set<EventHandler>>()
  return {
    listen: (name: string, handler: EventHandler) => {
      const set = handlers.get(name) ?? new Set()
      handlers.set(name, set)
      set.add(handler)
      return () => { set.delete(handler) }
    },
    send: (name: string, payload: unknown) => { for (const h of handlers.get(name) ?? []) h(payload, name) },
    count: (name: string) => handlers.get(name)?.size ?? 0,
  }
}

const status = (sessionId: string, phase: string, progress: number | null = 10) =>
  ({ sessionId, phase, message: `${phase} ${sessionId}`, errorCode: '', progress })

const built = (port: number, token = 'b1') => ({
  previewUrl: `http://127.0.0.1:${port}/preview/${token}/index.html`,
  installOnly: false,
  bridgeToken: token,
  declaredDeps: [],
  resolvedDeps: [],
  installCached: true,
  manager: '',
  diagnostics: '',
})

function studio(handlers: Record<string, Handler>) {
  const shell = fakeShell(handlers)
  const events = fakeEvents()
  const session = new StudioSession(shell.invoke, events.listen as never)
  const seen: StudioStatus[] = []
  session.watch(s => seen.push(s))
  return { shell, events, session, seen }
}

describe('the studio', () => {
  it.each([
    ['http://127.0.0.1:40123/preview/abc/index.html', 'http://127.0.0.1:40123/preview/abc/index.html'],
    [' http://127.0.0.1:40123/preview/abc/index.html ', 'http://127.0.0.1:40123/preview/abc/index.html'],
    ['http://127.0.0.1/preview/abc/index.html', null],
    ['https://127.0.0.1:40123/preview/abc/index.html', null],
    ['http://localhost:40123/preview/abc/index.html', null],
    ['http://user:pw@127.0.0.1:40123/preview/abc/index.html', null],
    ['http://127.0.0.1:40123/prepare', null],
    ['http://127.0.0.1.example.org:40123/preview/a/', null],
    ['vellumcraft-app://localhost/preview/a/', null],
    ['javascript:alert(1)', null],
    ['', null],
    [42, null],
  ])('shows %j in the preview frame as %j', (url, expected) => {
    expect(previewFrameAddress(url)).toBe(expected)
  })

  it('reads status events and keeps progress within 0..100', () => {
    expect(readStudioStatus({ sessionId: 's', phase: 'building', message: 'm', errorCode: '', progress: 85 }))
      .toEqual({ sessionId: 's', phase: 'building', message: 'm', errorCode: '', progress: 85 })
    expect(readStudioStatus({ sessionId: 's', phase: 'resolving', progress: null })?.progress).toBeNull()
    expect(readStudioStatus({ sessionId: 's', phase: 'x', progress: 150 })?.progress).toBe(100)
    for (const bad of [null, 'text', { phase: 'x' }, { sessionId: 1, phase: 'x' }]) expect(readStudioStatus(bad)).toBeNull()
  })

  it('passes the preflight report, or the message of a runner that cannot run', async () => {
    const report = { ok: false, checks: [{ id: 'runner_script', ok: false, message: 'Could not locate' }], manager: '', managerBin: '', errorCode: 'runner_not_found', diagnostics: 'Could not locate' }
    expect(await runPreflight(fakeShell({ studio_preflight: () => report }).invoke)).toEqual({ ok: true, report })
    const failing = fakeShell({ studio_preflight: () => { throw new Error('Failed to run sandbox preflight: No such file or directory') } })
    expect(await runPreflight(failing.invoke)).toEqual({ ok: false, message: 'Failed to run sandbox preflight: No such file or directory' })
  })

  it('opens one session for its previews and shows only its own progress', async () => {
    let t: ReturnType<typeof studio>
    let prepares = 0
    t = studio({
      studio_open_session: () => {
        // The runner's first status comes while the session opens.
        t.events.send('qel:studio-status', status('ns_1', 'resolving', 0))
        return { sessionId: 'ns_1' }
      },
      studio_prepare_preview: ({ args }) => {
        t.events.send('qel:studio-status', status('ns_1', 'building', 85))
        t.events.send('qel:studio-status', status('ns_other', 'error', 100))
        return built(40123, `b${++prepares}`)
      },
      studio_close_session: () => ({ ok: true }),
    })
    const first = await t.session.preview('<template><p>one</p></template>', { 'util/a.js': 'export const a = 1' })
    expect(first).toMatchObject({ ok: true, address: 'http://127.0.0.1:40123/preview/b1/index.html' })
    const second = await t.session.preview('<template><p>two</p></template>')
    expect(second).toMatchObject({ ok: true, address: 'http://127.0.0.1:40123/preview/b2/index.html' })
    expect(t.shell.commands()).toEqual(['studio_open_session', 'studio_prepare_preview', 'studio_prepare_preview'])
    expect(t.shell.calls[1][1]).toEqual({
      args: { sessionId: 'ns_1', code: '<template><p>one</p></template>', files: { 'util/a.js': 'export const a = 1' }, deps: [], installOnly: false },
    })
    expect(t.seen.map(s => `${s.sessionId} ${s.phase} ${s.progress}`)).toEqual(['ns_1 resolving 0', 'ns_1 building 85', 'ns_1 building 85'])

    await t.session.close()
    expect(t.shell.calls.at(-1)).toEqual(['studio_close_session', { sessionId: 'ns_1' }])
    expect(t.events.count('qel:studio-status')).toBe(0)
  })

  it('replaces a runner that has gone away, and refuses an address it must not show', async () => {
    let opened = 0
    const t = studio({
      studio_open_session: () => ({ sessionId: `ns_${++opened}` }),
      studio_prepare_preview: ({ args }) => {
        if (args.sessionId === 'ns_1') throw new Error('Sandbox runtime prepare request failed: Connection refused')
        return { ...built(1), previewUrl: 'https://example.org/preview/x/' }
      },
      studio_close_session: () => ({ ok: true }),
    })
    expect(await t.session.preview('x')).toEqual({ ok: false, message: 'Sandbox runtime prepare request failed: Connection refused' })
    expect(t.session.sessionId).toBeNull()
    const refused = await t.session.preview('x')
    expect(refused.ok).toBe(false)
    expect(refused.ok ? '' : refused.message).toContain('https://example.org/preview/x/')
    expect(t.shell.commands()).toEqual(['studio_open_session', 'studio_prepare_preview', 'studio_close_session', 'studio_open_session', 'studio_prepare_preview'])
    // The old session's late events are not this studio's any more.
    t.events.send('qel:studio-status', status('ns_1', 'error', 100))
    t.events.send('qel:studio-status', status('ns_2', 'ready', 100))
    expect(t.seen.map(s => s.sessionId)).toEqual(['ns_2'])
  })

  it('closes a session that was still opening when the page went, and reports a failed open', async () => {
    let answer: (value: unknown) => void = () => {}
    const t = studio({
      studio_open_session: () => new Promise(resolve => { answer = resolve }),
      studio_close_session: () => ({ ok: true }),
    })
    const previewing = t.session.preview('x')
    const closing = t.session.close()
    answer({ sessionId: 'ns_late' })
    await closing
    expect(await previewing).toEqual({ ok: false, message: 'The studio was closed.' })
    await Promise.resolve()
    expect(t.shell.calls.filter(([cmd]) => cmd === 'studio_close_session')).toEqual([['studio_close_session', { sessionId: 'ns_late' }]])

    const failing = studio({ studio_open_session: () => { throw new Error('Sandbox runner terminated before reporting readiness') } })
    expect(await failing.session.preview('x')).toEqual({ ok: false, message: 'Sandbox runner terminated before reporting readiness' })
  })
})
