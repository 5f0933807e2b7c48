import { describe, expect, it } from 'vitest'

import {
  addDocument,
  currentDocument,
  documentTitle,
  editDocument,
  memoryWorkspaceStore,
  newDocument,
  readWorkspace,
  removeDocument,
  selectDocument,
  type Workspace,
} from '../app/utils/editorWorkspace'

function workspaceOf(...texts: string[]): Workspace {
  const documents = texts.map(t => newDocument(t))
  return { documents, currentId: documents[0].id }
}

describe('document list', () => {
  it('adds, selects, edits and removes documents without losing the selection', () => {
    let ws = workspaceOf('# One', '# Two', '# Three')
    const [one, two, three] = ws.documents
    ws = selectDocument(ws, two.id)
    expect(currentDocument(ws).id).toBe(two.id)
    expect(selectDocument(ws, 'missing')).toBe(ws)

    ws = editDocument(ws, two.id, '# Second', new Date('2024-01-02T03:04:05Z'))
    expect(currentDocument(ws)).toMatchObject({ markdown: '# Second', updatedAt: '2024-01-02T03:04:05.000Z' })
    expect(ws.documents[0]).toBe(one)

    // Removing the current document selects its successor, else the one before.
    ws = removeDocument(ws, two.id)
    expect(ws.documents.map(d => d.id)).toEqual([one.id, three.id])
    expect(ws.currentId).toBe(three.id)
    ws = removeDocument(ws, three.id)
    expect(ws.currentId).toBe(one.id)
    // The list never becomes empty.
    ws = removeDocument(ws, one.id)
    expect(ws.documents).toHaveLength(1)
    expect(ws.currentId).toBe(ws.documents[0].id)

    const added = addDocument(ws)
    expect(added.documents).toHaveLength(2)
    expect(added.currentId).toBe(added.documents[1].id)
  })

  it.each([
    ['# Title\nbody', 'Title'],
    ['intro line\n## Sub heading ##', 'Sub heading'],
    ['\n\n  plain first line  \nmore', 'plain first line'],
    ['#hashtag only', '#hashtag only'],
    ['', 'Untitled'],
    ['   \n\t', 'Untitled'],
  ])('titles %j as %j', (markdown, title) => {
    expect(documentTitle(newDocument(markdown))).toBe(title)
  })
})

describe('stored workspace', () => {
  it('round-trips through a store', async () => {
    const store = memoryWorkspaceStore()
    expect(await store.load()).toBeNull()
    const ws = workspaceOf('a', 'b')
    await store.save(ws)
    expect(await store.load()).toEqual(ws)
  })

  it('reads back only well-formed records', () => {
    const good = workspaceOf('a', 'b')
    expect(readWorkspace(JSON.parse(JSON.stringify(good)))).toEqual(good)
    expect(readWorkspace(null)).toBeNull()
    expect(readWorkspace({ documents: 'x' })).toBeNull()
    expect(readWorkspace({ documents: [] })).toBeNull()
    // Broken entries are dropped and a stale selection falls back to the first.
    const mixed = readWorkspace({ documents: [{ id: 1 }, ...good.documents], currentId: 'gone' })
    expect(mixed).toEqual({ documents: good.documents, currentId: good.documents[0].id })
  })
})
