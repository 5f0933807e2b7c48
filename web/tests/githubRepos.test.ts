import { describe, expect, it } from 'vitest'

import {
  firstWorkspace, legacyRemoteRoot, listAccessibleRepos, markerAttribute, offeredWorkspaces, summarizePreview, writtenSince,
  type Invoke, type RemoteWorkspaceList, type SyncPreviewResult,
} from '../app/utils/githubRepos'
import type { Workspace } from '../app/utils/editorWorkspace'

function preview(manifest: unknown, workspace: unknown, bodies: string[] = []): SyncPreviewResult {
  return {
    ok: true, defaultBranch: 'main', headSha: 'abc', remoteManifest: manifest, remoteWorkspace: workspace,
    remoteIssues: bodies.map((body, i) => ({ number: i + 1, title: 't', body, state: 'open', labels: [] })),
  }
}

const local: Workspace = {
  currentId: 'a',
  documents: [
    { id: 'a', markdown: '# A', updatedAt: '2026-01-01T00:00:00.000Z' },
    { id: 'b', markdown: '# B', updatedAt: '2026-01-02T00:00:00.000Z' },
    { id: 'c', markdown: '# C', updatedAt: '2026-01-03T00:00:00.000Z' },
  ],
}

describe('sync preview summary', () => {
  it.each([
    ['manifest keyed by id', { documents: { b: { updatedAt: '2026-01-02T00:00:00.000Z' }, c: { updatedAt: 'later' }, r: {} } }, null,
      { localOnly: ['a'], remoteOnly: ['r'], changed: ['c'], unchanged: ['b'] }],
    ['manifest listing entries', { documents: [{ id: 'a' }, { id: '' }, 'x', { id: 'z', updatedAt: 'z' }] }, null,
      { localOnly: ['b', 'c'], remoteOnly: ['z'], changed: [], unchanged: ['a'] }],
    ['no manifest: the workspace record', null, { documents: { c: {} } },
      { localOnly: ['a', 'b'], remoteOnly: [], changed: [], unchanged: ['c'] }],
    ['an empty repository', null, null, { localOnly: ['a', 'b', 'c'], remoteOnly: [], changed: [], unchanged: [] }],
    ['a manifest that is an array', [{ id: 'a' }], 'text', { localOnly: ['a', 'b', 'c'], remoteOnly: [], changed: [], unchanged: [] }],
  ])('%s', (_, manifest, workspace, expected) => {
    expect(summarizePreview(local, preview(manifest, workspace))).toEqual({ ...expected, linkedItems: 0 })
  })

  it('counts the remote items whose marker names a document', () => {
    const bodies = ['x <!-- qel:document documentId="a" -->', 'no marker', "documentId='' ", 'documentId=b>']
    expect(summarizePreview(null, preview(null, null, bodies)).linkedItems).toBe(2)
    expect(markerAttribute('<!-- qel:doc documentId="d 1" -->', 'documentId')).toBe('d')
    expect(markerAttribute('commentId=c1 documentId=d2', 'documentId')).toBe('d2')
  })

  it('names what a failed apply had written: the new head and the new linked items', () => {
    const before = preview(null, null, ['documentId=a'])
    const after = { ...preview(null, null, ['documentId=a', 'documentId=b', 'no marker']), headSha: 'def' }
    expect(writtenSince(before, after)).toEqual(['the files, in commit def', '#2 t'])
    expect(writtenSince(before, before)).toEqual([])
  })
})

describe('repository choice', () => {
  it('sends a cursor only for later pages', async () => {
    const calls: unknown[] = []
    const call = (async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args])
      return { repos: [], cursor: null }
    }) as Invoke
    await listAccessibleRepos(null, call)
    await listAccessibleRepos('Y3Vy', call)
    expect(calls).toEqual([['github_repo_list_accessible', {}], ['github_repo_list_accessible', { cursor: 'Y3Vy' }]])
  })

  it('offers archived workspaces last and finds the legacy folder', () => {
    const list: RemoteWorkspaceList = {
      ok: true, defaultBranch: 'main', headSha: 'h', legacyDetected: true,
      registry: { version: 1, updatedAt: '', workspaces: [
        { key: 'old', name: 'Old', remoteRoot: 'r/old', archived: true },
        { key: 'new', name: 'New', remoteRoot: 'r/new' },
      ] },
    }
    expect(offeredWorkspaces(list).map(w => w.key)).toEqual(['new', 'old'])
    expect(firstWorkspace(list)?.key).toBe('new')
    // A folder the back end refuses is listed last, with its reason, and never chosen first.
    const refused = { key: 'out', name: 'out', remoteRoot: '../out', refused: 'Invalid remoteRoot: use a folder inside the repository…' }
    const withRefused: RemoteWorkspaceList = { ...list, registry: { ...list.registry!, workspaces: [refused, ...list.registry!.workspaces] } }
    expect(offeredWorkspaces(withRefused).map(w => w.key)).toEqual(['new', 'old', 'out'])
    expect(firstWorkspace(withRefused)?.key).toBe('new')
    expect(firstWorkspace({ ...list, registry: { ...list.registry!, workspaces: [refused] } })).toBeNull()
    expect(offeredWorkspaces({ ...list, registry: null })).toEqual([])
    expect(legacyRemoteRoot(' /team/notes/ ')).toBe('team/notes')
    expect(legacyRemoteRoot(' / ')).toBe('.vellumcraft')
  })
})
