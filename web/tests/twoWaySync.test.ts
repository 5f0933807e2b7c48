import { describe, expect, it } from 'vitest'

import type { Workspace } from '../app/utils/editorWorkspace'
import type { RemoteIssue, SyncPreviewResult } from '../app/utils/githubRepos'
import { documentMarker } from '../app/utils/githubSync'
import {
  bodyText, buildTwoWaySync, loadRememberedTarget, loadSyncBase, planSync, saveRememberedTarget, saveSyncBase, syncBaseKey,
  textHash, type SyncBase, type SyncPlan,
} from '../app/utils/twoWaySync'

const at = '2026-01-01T00:00:00.000Z'
const doc = (id: string, markdown: string) => ({ id, markdown, updatedAt: at })
const local = (...documents: ReturnType<typeof doc>[]): Workspace => ({ documents, currentId: documents[0]?.id ?? '' })

/** An issue (or discussion) whose body carries this text and the marker of document `id`, as a sync writes it. */
const item = (number: number, id: string, text: string, state = 'open'): RemoteIssue =>
  ({ number, title: id, body: `${text.trimEnd()}\n\n${documentMarker(id)}`, state, labels: [] })

/** A preview whose record carries these texts, at docs/<id>.md, with one issue per document carrying its text. */
function preview(texts: Record<string, string>, issues = true): SyncPreviewResult {
  const entries = Object.entries(texts)
  return {
    ok: true, defaultBranch: 'main', headSha: 'h1',
    remoteManifest: { documents: Object.fromEntries(entries.map(([id]) => [id, { path: `docs/${id}.md` }])) },
    remoteWorkspace: { documents: Object.fromEntries(entries.map(([id, markdown]) => [id, { title: id, updatedAt: at, markdown }])) },
    remoteIssues: issues ? entries.map(([id, markdown], n) => item(n + 1, id, markdown)) : [],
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

describe('an issue body edited on the provider', () => {
  const options = { remoteRoot: '', commentMode: 'issues' as const, now: new Date(at), newId: () => 'copy' }
  const synced = '# Trip\n\nWe left at dawn.\n'
  const edit = '# Trip\n\nWe left at dawn, in the rain.'
  const crlf = (text: string) => text.replace(/\n/g, '\r\n')
  const withItems = (record: Record<string, string>, items: RemoteIssue[]) => ({ ...preview(record, false), remoteIssues: items })
  // The first sync of `trip`: what it sent as the issue body, and its record.
  const first = buildTwoWaySync(local(doc('trip', synced)), preview({}), planSync(local(doc('trip', synced)), preview({}), null), {}, options)
  const ours = { number: 1, title: 'Trip', body: first.payload.issueOps[0]!.body, state: 'open', labels: [] }
  const theirs = (body: string, number = 1, state = 'open'): RemoteIssue =>
    ({ number, title: 'Trip', body: `${crlf(body)}\r\n\r\n${documentMarker('trip')}`, state, labels: [] })

  /** Where `trip` stands in a plan, with the texts and issue of a change from theirs. */
  const where = (plan: SyncPlan) => {
    for (const [group, list] of Object.entries(plan)) {
      const found = Array.isArray(list) ? list.find(d => d.id === 'trip') : undefined
      if (!found) continue
      const { id: _, title: __, remoteTitle: ___, ...rest } = found as Record<string, unknown>
      return { group, ...rest }
    }
    return null
  }

  it.each([
    ['our own body', synced, synced, [ours], { group: 'unchanged' }],
    ['our own body, its line ends made CRLF', synced, synced, [{ ...ours, body: crlf(ours.body) }], { group: 'unchanged' }],
    ['an edit made on the web page', synced, synced, [theirs(edit)],
      { group: 'changedRemotely', item: { number: 1, text: `${edit}\n` } }],
    ['an edit there and one here', 'mine', synced, [theirs(edit)],
      { group: 'conflicts', local: 'mine', remote: `${edit}\n`, item: { number: 1, text: `${edit}\n` } }],
    ['an edit there and one of the record', synced, 'record', [theirs(edit)],
      { group: 'conflicts', local: 'record', localFromRecord: true, remote: edit, item: { number: 1, text: edit } }],
    ['an edit there, one here and one of the record', 'mine', 'record', [theirs(edit)],
      { group: 'conflicts', local: 'mine', record: 'record', remote: edit, item: { number: 1, text: edit } }],
    ['the same edit there and here', `${edit}\n`, synced, [theirs(edit)], { group: 'changedLocally' }],
    ['a collaborator\'s sync, record and body alike', synced, `${edit}\n`, [item(1, 'trip', edit)], { group: 'changedRemotely' }],
    ['a closed issue', synced, synced, [theirs(edit, 1, 'closed')], { group: 'unchanged' }],
    ['a removed document\'s note', synced, synced, [theirs('This document was removed from the workspace.')], { group: 'unchanged' }],
    ['a body cut to fit', synced, synced,
      [theirs('# Trip\n\nWe left\n\n[vellumcraft] Content truncated to fit GitHub body size limits.\n')], { group: 'unchanged' }],
    ['a later issue with the same marker, edited', synced, synced, [ours, theirs(edit, 2)], { group: 'unchanged' }],
    ['the first of two issues with the same marker, edited', synced, synced, [theirs(edit, 2), ours],
      { group: 'changedRemotely', item: { number: 2, text: `${edit}\n` } }],
    ['an edit of a document removed here', null, synced, [theirs(edit)],
      { group: 'changedRemotely', item: { number: 1, text: `${edit}\n` } }],
  ] as const)('%s', (_, here, record, items, expected) => {
    const mine = here === null ? local() : local(doc('trip', here))
    expect(where(planSync(mine, withItems({ trip: record }, [...items]), first.base))).toEqual(expected)
  })

  it('is not read at a first sync, nor where the last sync left a body it did not write', () => {
    const mine = local(doc('trip', synced))
    expect(where(planSync(mine, withItems({ trip: synced }, [theirs(edit)]), null))).toEqual({ group: 'unchanged' })
    // Emptied here and synced: no issue is written for an empty document, so its body stays as it was.
    const emptied = local(doc('trip', ''))
    const remote = withItems({ trip: synced }, [ours])
    const sync = buildTwoWaySync(emptied, remote, planSync(emptied, remote, first.base), {}, options)
    expect(sync.payload.issueOps).toEqual([])
    const after = withItems({ trip: '' }, [ours])
    expect(where(planSync(sync.merge(emptied), after, sync.base))).toEqual({ group: 'unchanged' })
    // A record kept by an older version has no body hashes: the texts on both sides tell.
    const older: SyncBase = { documents: first.base.documents }
    expect(where(planSync(mine, withItems({ trip: synced }, [ours]), older))).toEqual({ group: 'unchanged' })
    expect(where(planSync(mine, withItems({ trip: synced }, [theirs(edit)]), older))?.group).toBe('changedRemotely')
  })

  it('comes into the workspace, is written to the file and record, and reads as unchanged afterwards', () => {
    const mine = local(doc('trip', synced))
    const remote = withItems({ trip: synced }, [item(9, 'other', 'x'), theirs(edit, 2), theirs('older', 1)])
    const sync = buildTwoWaySync(mine, remote, planSync(mine, remote, first.base), {}, options)
    const files = Object.fromEntries(sync.payload.files.map(f => [f.path, f.content]))
    expect(files['.vellumcraft/docs/trip.md']).toBe(`${edit}\n`)
    expect(JSON.parse(files['.vellumcraft/workspace.json']!).documents.trip.markdown).toBe(`${edit}\n`)
    expect(sync.payload.issueOps).toEqual([{
      kind: 'upsert_issue', documentId: 'trip', title: 'Trip', labels: ['vellumcraft'], issueNumber: 2,
      body: `${edit}\n\n${documentMarker('trip')}`,
    }])
    const after = sync.merge(mine)
    expect(after.documents).toEqual([{ id: 'trip', markdown: `${edit}\n`, updatedAt: at }])
    // The provider hands the body back with CRLF line ends.
    const next = withItems({ trip: `${edit}\n` }, [{ ...item(2, 'trip', edit), body: crlf(sync.payload.issueOps[0]!.body) }])
    expect(where(planSync(after, next, sync.base))).toEqual({ group: 'unchanged' })
    expect(bodyText('a \r\nb\r\n\r\n  ')).toBe('a \nb')
  })

  it('writes what was chosen when the record changed as well', () => {
    const mine = local(doc('trip', synced))
    const remote = withItems({ trip: '# Trip\n\nTheir record.' }, [theirs(edit)])
    const plan = planSync(mine, remote, first.base)
    const written = (choice: 'local' | 'remote' | 'both') => {
      const sync = buildTwoWaySync(mine, remote, plan, { trip: choice }, options)
      return {
        files: sync.payload.files.slice(2).map(f => `${f.path}=${f.content}`),
        issues: sync.payload.issueOps.map(op => `${op.documentId}=${op.body.split('\n\n<!--')[0]}`),
        local: sync.merge(mine).documents.map(d => `${d.id}=${d.markdown}`),
      }
    }
    expect(written('local')).toEqual({
      files: ['.vellumcraft/docs/trip.md=# Trip\n\nTheir record.'], issues: ['trip=# Trip\n\nTheir record.'],
      local: ['trip=# Trip\n\nTheir record.'],
    })
    expect(written('remote')).toEqual({ files: [`.vellumcraft/docs/trip.md=${edit}`], issues: [`trip=${edit}`], local: [`trip=${edit}`] })
    expect(written('both')).toEqual({
      files: [`.vellumcraft/docs/trip.md=${edit}`, '.vellumcraft/docs/trip-2.md=# Trip\n\nTheir record.'],
      issues: [`trip=${edit}`, 'copy=# Trip\n\nTheir record.'],
      local: [`trip=${edit}`, 'copy=# Trip\n\nTheir record.'],
    })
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
