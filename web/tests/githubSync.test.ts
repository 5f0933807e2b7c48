import { describe, expect, it } from 'vitest'

import {
  activeUsers, applySync, buildSiteFiles, buildSyncPayload, documentSlugs, documentTitle, isStaleHead, slugify,
  type CollabFeedItem, type SyncApplyResult,
} from '../app/utils/githubSync'
import type { Invoke } from '../app/utils/ipc'
import type { Workspace } from '../app/utils/editorWorkspace'

const workspace: Workspace = {
  currentId: 'a',
  documents: [
    { id: 'a', markdown: '# Café notes\n\nText', updatedAt: '2026-01-01T00:00:00.000Z' },
    { id: 'b', markdown: '\n\nplain first line\n', updatedAt: '2026-01-02T00:00:00.000Z' },
    { id: 'c', markdown: '## Café   Notes', updatedAt: '2026-01-03T00:00:00.000Z' },
  ],
}

describe('file names and titles', () => {
  it.each([
    ['# Title', 'Title'], ['\n\nfirst line', 'first line'], ['', 'Untitled'], ['text\n## Heading', 'Heading'],
  ])('%j has the title %j', (markdown, title) => {
    expect(documentTitle({ id: 'x', markdown, updatedAt: '' })).toBe(title)
  })

  it('makes plain, distinct slugs', () => {
    expect(slugify('Ünïcode / Ärger!')).toBe('unicode-arger')
    expect(slugify('../..')).toBe('document')
    expect([...documentSlugs(workspace.documents).values()]).toEqual(['cafe-notes', 'plain-first-line', 'cafe-notes-2'])
  })
})

describe('sync payload', () => {
  it('writes the metadata, one file per document and one issue per document', () => {
    const payload = buildSyncPayload(workspace, ' ws/one ', null, new Date('2026-02-03T04:05:06Z'))
    expect(payload.files.map(f => f.path)).toEqual([
      'ws/one/manifest.json', 'ws/one/workspace.json', 'ws/one/docs/cafe-notes.md', 'ws/one/docs/plain-first-line.md',
      'ws/one/docs/cafe-notes-2.md',
    ])
    const manifest = JSON.parse(payload.files[0]!.content)
    expect(manifest.generatedAt).toBe('2026-02-03T04:05:06.000Z')
    expect(manifest.documents.a).toEqual({ path: 'docs/cafe-notes.md', title: 'Café notes', updatedAt: '2026-01-01T00:00:00.000Z' })
    expect(payload.deletePaths).toEqual([])
    // A folder written with a trailing slash is that folder, as the back end reads it.
    expect(buildSyncPayload(workspace, 'ws/one/', null).files[0]!.path).toBe('ws/one/manifest.json')
    expect(payload.issueOps[0]).toEqual({
      kind: 'upsert_issue', documentId: 'a', title: 'Café notes', labels: ['vellumcraft'],
      body: '# Café notes\n\nText\n\n<!-- qel:document workspaceId="local" documentId="a" -->',
    })
  })

  it('deletes only the old path of a moved document, never a remote-only one', () => {
    const remote = { documents: { a: { path: 'docs/old-name.md' }, b: { path: 'docs/plain-first-line.md' }, z: { path: 'docs/theirs.md' } } }
    expect(buildSyncPayload(workspace, '', remote).deletePaths).toEqual(['.vellumcraft/docs/old-name.md'])
  })
})

describe('apply', () => {
  const answer = (headSha: string): SyncApplyResult => ({ ok: true, defaultBranch: 'main', headSha, issueMappings: { documents: [], comments: [] } })

  it('applies issues mode in one call and discussions mode in two', async () => {
    const calls: [string, Record<string, unknown>][] = []
    const call = (async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args ?? {}])
      return answer(`head${calls.length}`)
    }) as Invoke
    const payload = buildSyncPayload(workspace, '', null)
    const base = { owner: 'o', repo: 'r', branch: 'main', remoteRoot: '', expectedHeadSha: 'h0', payload }
    await applySync({ ...base, commentMode: 'issues' }, call)
    expect(calls).toHaveLength(1)
    expect(calls[0]![1]).toMatchObject({ commentMode: 'issues', expectedHeadSha: 'h0', issueOps: payload.issueOps })
    calls.length = 0
    const result = await applySync({ ...base, commentMode: 'discussions' }, call)
    expect(calls.map(([, a]) => [a.commentMode, a.expectedHeadSha, (a.files as unknown[]).length, a.issueOps === null])).toEqual([
      ['issues', 'h0', 5, true], ['discussions', 'head1', 0, false],
    ])
    expect(result.headSha).toBe('head2')
  })

  it('stops at a stale head', async () => {
    const call = (async () => { throw 'STALE_HEAD: Remote HEAD (b) does not match expected (a)' }) as Invoke
    await expect(applySync({
      owner: 'o', repo: 'r', branch: '', remoteRoot: '', commentMode: 'discussions', expectedHeadSha: 'a',
      payload: buildSyncPayload(workspace, '', null),
    }, call)).rejects.toMatch(/^STALE_HEAD/)
    expect(isStaleHead('STALE_HEAD: Remote HEAD (b) does not match expected (a)')).toBe(true)
    expect(isStaleHead('Failed to update GitHub ref (main): {}')).toBe(false)
  })
})

describe('pages and feed', () => {
  it('builds an index and one escaped page per document', () => {
    const files = buildSiteFiles({ currentId: 'a', documents: [{ id: 'a', markdown: '# <b>&', updatedAt: '' }] }, md => `<p>${md.length}</p>`)
    expect(files.map(f => f.path)).toEqual(['index.html', 'b.html', '.nojekyll'])
    expect(files[0]!.content).toContain('<a href="b.html">&lt;b&gt;&amp;</a>')
    expect(files[1]!.content).toContain('<title>&lt;b&gt;&amp;</title>')
    expect(files[1]!.content).toContain('<p>6</p>')
  })

  it('ranks the active users', () => {
    const item = (actor: string): CollabFeedItem => ({ id: '', typeLabel: 'PushEvent', actor, title: '', body: '', url: '', createdAt: '' })
    expect(activeUsers([item('ann'), item('bo'), item('bo'), item(''), item('cy')])).toEqual([
      { actor: 'bo', count: 2 }, { actor: 'ann', count: 1 }, { actor: 'cy', count: 1 },
    ])
  })
})
