import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

// The studio preview frame's runtime, run against a stand-in window: it takes
// render and clear messages only from its parent, from its own origin, with
// its nonce.
const source = readFileSync(fileURLToPath(new URL('../public/studio-preview-runtime.js', import.meta.url)), 'utf8')

function element() {
  return { textContent: '', innerHTML: '', hidden: false, setAttribute() {}, removeAttribute() {} }
}

function frame(ancestorOrigins: string[] = ['vellumcraft-app://localhost']) {
  const posted: unknown[] = []
  const listeners: Record<string, (event: any) => void> = {}
  const parent = { postMessage: (message: unknown) => posted.push(message) }
  const elements: Record<string, ReturnType<typeof element>> = {
    'studio-preview-status': element(),
    'studio-preview-root': element(),
    'studio-preview-style': element(),
  }
  const win = {
    parent,
    location: { search: '?nonce=n1', protocol: 'vellumcraft-app:', host: 'localhost', ancestorOrigins },
    addEventListener: (type: string, fn: (event: any) => void) => { listeners[type] = fn },
  }
  const doc = { getElementById: (id: string) => elements[id] }
  new Function('window', 'document', source)(win, doc)
  return {
    parent,
    posted,
    listening: 'message' in listeners,
    root: elements['studio-preview-root'],
    message: (event: any) => listeners.message(event),
  }
}

describe('the studio preview runtime', () => {
  const render = { type: 'studio-preview:render', nonce: 'n1', html: '<p>shown</p>', css: '' }

  it('says it is ready, then renders what its parent of its own origin sends', () => {
    const f = frame()
    expect(f.posted).toEqual([{ type: 'studio-preview:ready', nonce: 'n1' }])
    f.message({ source: f.parent, origin: 'vellumcraft-app://localhost', data: render })
    expect(f.root.innerHTML).toBe('<p>shown</p>')
  })

  it.each([
    [['null', 'vellumcraft-app://localhost']],
    [['http://127.0.0.1:8080']],
    [['vellumcraft-app://localhost', 'https://example.org']],
  ])('stays silent framed by a page of another origin: %j', (ancestors) => {
    const f = frame(ancestors)
    expect(f.posted).toEqual([])
    expect(f.listening).toBe(false)
  })

  it.each([
    ['another origin, even as its parent', (f: ReturnType<typeof frame>) => ({ source: f.parent, origin: 'http://127.0.0.1:8080', data: render })],
    ['an opaque origin', (f: ReturnType<typeof frame>) => ({ source: f.parent, origin: 'null', data: render })],
    ['a window that is not its parent', () => ({ source: {}, origin: 'vellumcraft-app://localhost', data: render })],
    ['another nonce', (f: ReturnType<typeof frame>) => ({ source: f.parent, origin: 'vellumcraft-app://localhost', data: { ...render, nonce: 'n2' } })],
  ])('ignores a message from %s', (_, event) => {
    const f = frame()
    f.message(event(f))
    expect(f.root.innerHTML).toBe('')
  })
})
