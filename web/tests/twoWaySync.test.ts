import { describe, expect, it } from 'vitest'

import type { Workspace } from '../app/utils/editorWorkspace'
import type { SyncPreviewResult } from '../app/utils/githubRepos'
import {
  buildTwoWaySync, loadRememberedTarget, loadSyncBase, planSync, saveRememberedTarget, saveSyncBase, syncBaseKey, textHash,
  type SyncBase,
} from '../app/utils/twoWaySync'

const at = '2026-01-01T00:00:00.000Z'
const doc = (id: string, markdown: string) => ({ id, markdown, updatedAt: at })
const local = (...documents: ReturnType<typeof doc>[]): Workspace => ({ documents, currentId: documents[0]?.id ?? '' })

/** A preview whose record carries these texts, at docs/<id>.md, with one issue per document. */
function preview(texts: Record<string, string>, issues = true): SyncPreviewResult {
  const entries = Object.entries(texts)
  return {
    ok: true, defaultBranch: 'main', headSha: 'h1',
    remoteManifest: { documents: Object.fromEntries(entries.map(([id]) => [id, { path: `docs/${id}.md` }])) },
    remoteWorkspace: { documents: Object.fromEntries(entries.map(([id, markdown]) => [id, { title: id, updatedAt: at, markdown }])) },
    remoteIssues: issues
      ? entries.map(([id], n) => ({ number: n + 1, title: id, body: `x\n\n<!-- qel:document documentId="${id}" -->`, state: 'open', labels: [] }))
      : [],
  }
}

const base = (texts: Record<string, string>): SyncBase =>
  ({ documents: Object.fromEntries(Object.entries(texts).map(([id, t]) => [id, textHash(t)])) })

const ids = (list: { id: string }[]) => list.map(d => d.id)

describe('the plan', () => {
  it('sorts every document against the last sync', () => {
    const plan = planSync(
      local(doc('same', 's'), doc('mine', 'mine 2'), doc('theirs', 't'), doc('both', 'b mine'), doc('new', '# New'),
        doc('blank', '  \n'), doc('equal', 'e2')),
      preview({ same: 's', mine: 'mine', theirs: 't2', both: 'b theirs', far: 'far', gone: 'g', back: 'b2', equal: 'e2' }),
      base({ same: 's', mine: 'mine', theirs: 't', both: 'b', gone: 'g', back: 'b', equal: 'e' }))
    expect(ids(plan.unchanged)).toEqual(['same', 'equal'])
    expect(ids(plan.changedLocally)).toEqual(['mine'])
    // Changed there; removed here but edited there since: it comes back.
    expect(ids(plan.changedRemotely)).toEqual(['theirs', 'back'])
    expect(plan.conflicts).toEqual([{ id: 'both', title: 'b mine', local: 'b mine', remote: 'b theirs', remoteTitle: 'both' }])
    expect(plan.localOnly).toEqual([{ id: 'new', title: 'New' }])
    expect(ids(plan.remoteOnly)).toEqual(['far'])
    expect(ids(plan.removedLocally)).toEqual(['gone'])
    expect(plan.firstSync).toBe(false)
  })

  it('counts a document on both sides with different text as changed on both at a first sync', () => {
    const plan = planSync(local(doc('a', 'one'), doc('b', 'two')), preview({ a: 'one', b: 'zwei', c: 'drei' }), null)
    expect(plan.firstSync).toBe(true)
    expect(ids(plan.unchanged)).toEqual(['a'])
    expect(ids(plan.conflicts)).toEqual(['b'])
    expect(ids(plan.remoteOnly)).toEqual(['c'])
    expect(ids(plan.removedLocally)).toEqual([])
  })

  it('writes this workspace\'s texts over an older record without texts, lists its remote documents, and reads an empty repository as holding nothing', () => {
    const older = { ...preview({}), remoteWorkspace: { documents: { a: { title: 'A', updatedAt: at }, b: { title: 'B', updatedAt: at } } } }
    const plan = planSync(local(doc('a', 'edited')), older, base({ a: 'a' }))
    expect(ids(plan.changedLocally)).toEqual(['a'])
    // Listed, but with no text to bring in: the apply keeps its entry as it is.
    expect(plan.remoteOnly).toEqual([{ id: 'b', title: 'B', textless: true }])
    const sync = buildTwoWaySync(local(doc('a', 'edited')), older, plan, {},
      { remoteRoot: '', commentMode: 'issues', now: new Date(at) })
    expect(JSON.parse(sync.payload.files[1]!.content).documents.b).toEqual({ title: 'B', updatedAt: at })
    expect(sync.merge(local(doc('a', 'x'))).documents.map(d => d.id)).toEqual(['a'])
    const empty = planSync(local(doc('a', 'x')), { remoteManifest: null, remoteWorkspace: null }, null)
    expect(ids(empty.localOnly)).toEqual(['a'])
  })
})

describe('the apply', () => {
  const options = { remoteRoot: ' ws ', commentMode: 'issues' as const, now: new Date(at), newId: () => 'copy' }

  it('brings a collaborator\'s edit and document in, and writes over nothing of theirs', () => {
    const remote = preview({ trip: '# Trip\n\ntheirs', idea: '# Remote idea' })
    const mine = local(doc('trip', '# Trip\n\nmine'), doc('note', '# Note'))
    const plan = planSync(mine, remote, base({ trip: '# Trip\n\nmine' }))
    const sync = buildTwoWaySync(mine, remote, plan, {}, options)
    expect(sync.payload.files.map(f => f.path)).toEqual(['ws/manifest.json', 'ws/workspace.json', 'ws/docs/note.md'])
    const record = JSON.parse(sync.payload.files[1]!.content)
    expect(Object.keys(record.documents)).toEqual(['trip', 'note', 'idea'])
    expect(record.documents.trip.markdown).toBe('# Trip\n\ntheirs')
    expect(JSON.parse(sync.payload.files[0]!.content).documents.idea.path).toBe('docs/idea.md')
    expect(sync.payload.issueOps.map(op => `${op.kind}:${op.documentId}`)).toEqual(['upsert_issue:note'])
    expect(sync.payload.deletePaths).toEqual([])
    const after = sync.merge(mine)
    expect(after.documents.map(d => [d.id, d.markdown])).toEqual([
      ['trip', '# Trip\n\ntheirs'], ['note', '# Note'], ['idea', '# Remote idea'],
    ])
    // The next preview finds everything unchanged.
    expect(planSync(after, { remoteManifest: null, remoteWorkspace: record }, sync.base).unchanged).toHaveLength(3)
  })

  it('writes only what was chosen for a document changed on both sides', () => {
    const remote = preview({ a: 'theirs' })
    const mine = local(doc('a', 'mine'))
    const plan = planSync(mine, remote, base({ a: 'old' }))
    expect(() => buildTwoWaySync(mine, remote, plan, {}, options)).toThrow('Choose a text for mine.')
    const written = (choice: 'local' | 'remote' | 'both') => {
      const sync = buildTwoWaySync(mine, remote, plan, { a: choice }, options)
      const record = JSON.parse(sync.payload.files[1]!.content).documents
      return {
        record: Object.fromEntries(Object.entries(record).map(([id, d]) => [id, (d as { markdown: string }).markdown])),
        files: sync.payload.files.slice(2).map(f => `${f.path}=${f.content}`),
        local: sync.merge(mine).documents.map(d => `${d.id}=${d.markdown}`),
      }
    }
    expect(written('local')).toEqual({ record: { a: 'mine' }, files: ['ws/docs/mine.md=mine'], local: ['a=mine'] })
    expect(written('remote')).toEqual({ record: { a: 'theirs' }, files: [], local: ['a=theirs'] })
    expect(written('both')).toEqual({
      record: { a: 'theirs', copy: 'mine' }, files: ['ws/docs/mine.md=mine'], local: ['a=theirs', 'copy=mine'],
    })
  })

  it('deletes the file and closes the issue of a document removed here, and sends no empty document as an issue', () => {
    const remote = preview({ gone: 'g', kept: 'k' })
    const mine = local(doc('kept', 'k'), doc('blank', '\n'), doc('fresh', '# Untitled\n\nStart writing.\n'), doc('new', 'n'))
    const plan = planSync(mine, remote, base({ gone: 'g', kept: 'k', blank: '' }))
    const sync = buildTwoWaySync(mine, remote, plan, {}, { ...options, commentMode: 'discussions' })
    expect(sync.payload.deletePaths).toEqual(['ws/docs/gone.md'])
    expect(sync.payload.issueOps).toEqual([
      { kind: 'upsert_issue', documentId: 'new', title: 'n', labels: ['vellumcraft'], body: 'n\n\n<!-- qel:document workspaceId="local" documentId="new" -->' },
      { kind: 'tombstone_issue', documentId: 'gone', discussionNumber: 1,
        body: 'This document was removed from the workspace.\n\n<!-- qel:document workspaceId="local" documentId="gone" -->' },
    ])
    expect(Object.keys(sync.base.documents)).toEqual(['kept', 'new'])
  })

  it('moves a retitled document to a free name and keeps an edit made since the preview', () => {
    const remote = preview({ a: '# A', b: '# B' })
    const mine = local(doc('a', '# B'), doc('b', '# B'))
    const plan = planSync(mine, remote, base({ a: '# A', b: '# B' }))
    const sync = buildTwoWaySync(mine, remote, plan, {}, options)
    expect(sync.payload.files.slice(2).map(f => f.path)).toEqual(['ws/docs/b-2.md'])
    expect(sync.payload.deletePaths).toEqual(['ws/docs/a.md'])

    const theirs = preview({ a: 'theirs' })
    const before = local(doc('a', 'a'))
    const update = buildTwoWaySync(before, theirs, planSync(before, theirs, base({ a: 'a' })), {}, options)
    expect(update.merge(local(doc('a', 'edited meanwhile'))).documents[0]!.markdown).toBe('edited meanwhile')
  })
})

describe('the record of the last sync', () => {
  it('is kept per provider, repository, branch and folder', () => {
    const items = new Map<string, string>()
    const storage = { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => { items.set(k, v) } }
    const key = syncBaseKey('github', 'octo', 'notes', 'main', '')
    expect(key).not.toBe(syncBaseKey('gitlab', 'octo', 'notes', 'main', ''))
    expect(key).toBe(syncBaseKey('github', 'octo', 'notes', 'main', ' .vellumcraft '))
    expect(loadSyncBase(key, storage)).toBeNull()
    saveSyncBase(key, base({ a: 'x' }), storage)
    expect(loadSyncBase(key, storage)).toEqual(base({ a: 'x' }))
    items.set(key, '{"documents":[1]}')
    expect(loadSyncBase(key, storage)).toBeNull()
    expect(textHash('a')).not.toBe(textHash('b'))
    expect(textHash('x'.repeat(2_000_000))).toMatch(/^[0-9a-f]{16}:2000000$/)
  })

  it('keeps what a panel had chosen, per provider, and reads nothing from a damaged entry', () => {
    const items = new Map<string, string>()
    const storage = { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => { items.set(k, v) } }
    const chosen = {
      owner: 'octo', name: 'notes', defaultBranch: 'main', branch: 'draft', repoRoot: '.vellumcraft',
      remoteRoot: '.vellumcraft/workspaces/journal', commentMode: 'discussions' as const,
    }
    expect(loadRememberedTarget('github', storage)).toBeNull()
    saveRememberedTarget('github', chosen, storage)
    expect(loadRememberedTarget('github', storage)).toEqual(chosen)
    expect(loadRememberedTarget('gitlab', storage)).toBeNull()
    for (const damaged of ['{', '[]', '{"owner":"octo","name":""}', JSON.stringify({ ...chosen, branch: 7 })]) {
      items.set('vellumcraft.sync-target:github', damaged)
      expect(loadRememberedTarget('github', storage)).toBeNull()
    }
  })
})
