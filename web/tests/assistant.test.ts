import { describe, expect, it } from 'vitest'

import {
  CHAT_TIMEOUT_MS,
  buildPrompt,
  cliChat,
  cliSignOut,
  formatSearchResults,
  localSearch,
  modelArg,
  skippedLinesMessage,
} from '../app/utils/assistant'
import { scripted } from './support/scripted'

describe('command-line chat providers', () => {
  it('sends one turn with the model setting as the back end expects it', async () => {
    const { call, calls } = scripted([{ content: 'hi there' }, { content: 'again' }, { content: 'g' }])
    expect(await cliChat('codex', 'hello', ' AUTO ', call)).toBe('hi there')
    await cliChat('codex', 'hello', ' gpt-5 ', call)
    await cliChat('gemini', 'hello', '', call)
    expect(calls).toEqual([
      { name: 'codex_exec_chat', args: { prompt: 'hello', model: null, timeoutMs: CHAT_TIMEOUT_MS } },
      { name: 'codex_exec_chat', args: { prompt: 'hello', model: 'gpt-5', timeoutMs: CHAT_TIMEOUT_MS } },
      { name: 'gemini_exec_chat', args: { prompt: 'hello', model: null, timeoutMs: CHAT_TIMEOUT_MS } },
    ])
    expect(modelArg('auto')).toBeNull()
  })

  it('signs out, then reads the status again', async () => {
    const status = { available: true, loggedIn: false, provider: null, message: 'Not logged in' }
    const { call, calls } = scripted([null, status])
    expect(await cliSignOut('gemini', call)).toEqual(status)
    expect(calls.map(c => c.name)).toEqual(['gemini_logout', 'gemini_login_status'])
  })

  it('writes the conversation and attached search hits into the prompt', () => {
    expect(buildPrompt([], 'first question')).toBe('first question')
    expect(buildPrompt([{ role: 'user', content: 'q1' }, { role: 'assistant', content: 'a1' }], 'q2', 'notes.md (Notes)\n  3: plan'))
      .toBe('Conversation so far:\nUser: q1\nAssistant: a1\n\nLocal search results:\nnotes.md (Notes)\n  3: plan\n\nUser: q2')
  })
})

describe('local search tool', () => {
  it('returns the hits, or the failure as the tool reports it', async () => {
    const hits = [{ path: 'a/b.md', title: 'B', matches: [{ lineNumber: 2, lineText: 'plan' }, { lineNumber: 9, lineText: 'plans' }] }]
    const { call, calls } = scripted([hits, 'Invalid workspace path', 'Invalid regex: missing closing parenthesis at offset 1'])
    expect(await localSearch('/notes', 'plan', false, call)).toEqual(hits)
    expect(calls[0]).toEqual({ name: 'search_workspace_local', args: { rootPath: '/notes', query: 'plan', isRegex: false } })
    expect(await localSearch('/gone', 'plan', false, call)).toEqual({ error: 'Search failed: Invalid workspace path' })
    expect(await localSearch('/notes', '(', true, call)).toEqual({ error: 'Search failed: Invalid regex: missing closing parenthesis at offset 1' })
    expect(calls[2]).toEqual({ name: 'search_workspace_local', args: { rootPath: '/notes', query: '(', isRegex: true } })
    expect(formatSearchResults(hits)).toBe('a/b.md (B)\n  2: plan\n  9: plans')
    expect(skippedLinesMessage(hits)).toBeNull()
  })

  it('says how many lines a hard pattern skipped', () => {
    const results = [
      { path: 'a.md', title: 'A', matches: [{ lineNumber: 1, lineText: 'aaa' }], skippedLines: 2 },
      { path: 'b.md', title: 'B', matches: [], skippedLines: 1 },
    ]
    expect(formatSearchResults(results)).toBe(
      'a.md (A)\n  1: aaa\n  (2 lines skipped: the pattern needs too much work on them)\n'
      + 'b.md (B)\n  (1 line skipped: the pattern needs too much work on them)')
    expect(skippedLinesMessage(results)).toBe('3 lines skipped: the pattern needs too much work on them; every other line was searched.')
  })
})
