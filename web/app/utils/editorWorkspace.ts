/**
 * The editor's documents: the list the user works on, kept in workspace
 * storage between runs.
 *
 * The list logic is plain functions over a `Workspace` value; storage sits
 * behind `WorkspaceStore`, so the page does not care where the record lives.
 * `browserWorkspaceStore` keeps it in the browser's own database (IndexedDB),
 * which every window has.
 *
 * The same record carries what other pages keep: the feed reader's
 * subscriptions (`feeds`), the Studio's component (`studio`) and the
 * Assistant's conversation (`assistant`). The editor's functions keep them as
 * they are, and a record read back keeps members it does not know, so a page
 * never drops what another one stored.
 */
import { readFeeds, type FeedSubscription } from './feeds'

export interface WorkspaceDocument {
  id: string
  markdown: string
  updatedAt: string
}

/** The Studio's component, as the user left it. */
export interface StudioRecord {
  source: string
}

/** The Assistant's conversation and what the user was typing. */
export interface AssistantRecord {
  provider: 'codex' | 'gemini'
  model: string
  draft: string
  messages: Array<{ role: 'user' | 'assistant', content: string }>
}

export interface Workspace {
  documents: WorkspaceDocument[]
  currentId: string
  feeds?: FeedSubscription[]
  studio?: StudioRecord
  assistant?: AssistantRecord
}

export interface WorkspaceStore {
  load(): Promise<Workspace | null>
  save(workspace: Workspace): Promise<void>
}

export const NEW_DOCUMENT_TEXT = '# Untitled\n\nStart writing.\n'

function newId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  return `doc-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`
}

export function newDocument(markdown = NEW_DOCUMENT_TEXT, now = new Date()): WorkspaceDocument {
  return { id: newId(), markdown, updatedAt: now.toISOString() }
}

export function newWorkspace(): Workspace {
  const doc = newDocument()
  return { documents: [doc], currentId: doc.id }
}

/** The title shown in the list: the first heading, else the first line with text. */
export function documentTitle(doc: WorkspaceDocument): string {
  const lines = doc.markdown.split('\n').map(l => l.trim())
  const heading = lines.find(l => /^#{1,6}\s+\S/.test(l))
  const title = heading ? heading.replace(/^#{1,6}\s+/, '').replace(/\s+#+\s*$/, '') : lines.find(l => l !== '')
  return title ? title.slice(0, 80) : 'Untitled'
}

export function currentDocument(ws: Workspace): WorkspaceDocument {
  return ws.documents.find(d => d.id === ws.currentId) ?? ws.documents[0]!
}

export function addDocument(ws: Workspace, doc = newDocument()): Workspace {
  return { ...ws, documents: [...ws.documents, doc], currentId: doc.id }
}

export function selectDocument(ws: Workspace, id: string): Workspace {
  return ws.documents.some(d => d.id === id) ? { ...ws, currentId: id } : ws
}

export function editDocument(ws: Workspace, id: string, markdown: string, now = new Date()): Workspace {
  return {
    ...ws,
    documents: ws.documents.map(d => (d.id === id ? { ...d, markdown, updatedAt: now.toISOString() } : d)),
  }
}

/** Removes a document; the list never becomes empty and keeps a valid selection. */
export function removeDocument(ws: Workspace, id: string): Workspace {
  const at = ws.documents.findIndex(d => d.id === id)
  if (at < 0) return ws
  const documents = ws.documents.filter(d => d.id !== id)
  if (documents.length === 0) return ws.feeds ? { ...newWorkspace(), feeds: ws.feeds } : newWorkspace()
  const currentId = ws.currentId === id ? documents[Math.min(at, documents.length - 1)]!.id : ws.currentId
  return { ...ws, documents, currentId }
}

function readStudio(value: unknown): StudioRecord | undefined {
  const v = value as { source?: unknown } | null
  return v && typeof v === 'object' && typeof v.source === 'string' ? { source: v.source } : undefined
}

function readAssistant(value: unknown): AssistantRecord | undefined {
  if (!value || typeof value !== 'object') return undefined
  const v = value as Record<string, unknown>
  if (v.provider !== 'codex' && v.provider !== 'gemini') return undefined
  const messages = Array.isArray(v.messages)
    ? v.messages.filter((m): m is AssistantRecord['messages'][number] =>
        !!m && typeof m === 'object' && (m.role === 'user' || m.role === 'assistant') && typeof m.content === 'string')
        .map(m => ({ role: m.role, content: m.content }))
    : []
  return {
    provider: v.provider,
    model: typeof v.model === 'string' ? v.model : 'auto',
    draft: typeof v.draft === 'string' ? v.draft : '',
    messages,
  }
}

/** A stored record read back; anything malformed counts as no workspace. */
export function readWorkspace(value: unknown): Workspace | null {
  if (!value || typeof value !== 'object') return null
  const v = value as Record<string, unknown>
  if (!Array.isArray(v.documents)) return null
  const documents = v.documents.filter(
    (d): d is WorkspaceDocument =>
      !!d && typeof d === 'object' && typeof d.id === 'string' && typeof d.markdown === 'string'
      && typeof d.updatedAt === 'string',
  )
  if (documents.length === 0) return null
  const currentId = typeof v.currentId === 'string' && documents.some(d => d.id === v.currentId)
    ? v.currentId
    : documents[0]!.id
  const ws: Workspace = { ...v, documents, currentId }
  if (v.feeds !== undefined) ws.feeds = readFeeds(v.feeds)
  for (const [key, read] of [['studio', readStudio], ['assistant', readAssistant]] as const) {
    if (v[key] === undefined) continue
    const part = read(v[key])
    if (part) (ws as unknown as Record<string, unknown>)[key] = part
    else delete (ws as unknown as Record<string, unknown>)[key]
  }
  return ws
}

const DB_NAME = 'vellumcraft-editor'
const STORE = 'workspace'
const KEY = 'current'

/** An IndexedDB request as a Promise. */
export function idbRequest<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result)
    r.onerror = () => reject(r.error)
  })
}

function openDatabase(): Promise<IDBDatabase> {
  const open = indexedDB.open(DB_NAME, 1)
  open.onupgradeneeded = () => open.result.createObjectStore(STORE)
  return idbRequest(open)
}

export function browserWorkspaceStore(): WorkspaceStore {
  let db: Promise<IDBDatabase> | null = null
  const database = () => (db ??= openDatabase())
  return {
    async load() {
      const tx = (await database()).transaction(STORE, 'readonly')
      return readWorkspace(await idbRequest(tx.objectStore(STORE).get(KEY)))
    },
    async save(workspace) {
      const tx = (await database()).transaction(STORE, 'readwrite')
      await idbRequest(tx.objectStore(STORE).put(workspace, KEY))
    },
  }
}

/** A store that forgets on reload: for tests, and where no database opens. */
export function memoryWorkspaceStore(initial: Workspace | null = null): WorkspaceStore & { saved: Workspace | null } {
  const store = {
    saved: initial,
    async load() {
      return store.saved ? structuredClone(store.saved) : null
    },
    async save(workspace: Workspace) {
      store.saved = structuredClone(workspace)
    },
  }
  return store
}
