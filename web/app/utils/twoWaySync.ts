/**
 * The two-way sync of the Sync Center: what a preview means for the local
 * workspace, and what one apply writes on each side.
 *
 * The repository's workspace record (`workspace.json`) carries each
 * document's text; the manifest its file path. Each side is compared with
 * what the last sync left on the provider, kept per repository, branch and
 * folder in this window's local storage as one hash per document. A first
 * sync has no such record, so a document on both sides with different text
 * counts as changed on both.
 *
 * What one apply does:
 * - documents only in the workspace, or changed only here, are written to
 *   the repository (their file, their issue or discussion);
 * - documents only in the repository come into the workspace, and documents
 *   changed only there are updated here; their files are left as they are;
 * - a document changed on both sides is written as the person chose: this
 *   workspace's text, the repository's, or both as two documents;
 * - a document removed here since the last sync has its file deleted and its
 *   issue closed (its discussion's text replaced);
 * - the manifest and the workspace record are written anew.
 * Nothing in the repository is written over unless the person saw the
 * preview that named it; the apply expects the previewed head.
 */
import type { Workspace, WorkspaceDocument } from './editorWorkspace'
import { NEW_DOCUMENT_TEXT } from './editorWorkspace'
import type { CommentMode, SyncPreviewResult } from './githubRepos'
import { markerAttribute } from './githubRepos'
import {
  SYNC_ENGINE_VERSION, SYNC_SCHEMA_VERSION, documentMarker, documentTitle, slugify,
  type RepoFileInput, type SyncIssueOperationInput, type SyncPayload,
} from './githubSync'

/** A document as the preview lists it under one of its headings. */
export interface PlannedDocument {
  id: string
  title: string
  /** In a record written without texts (an older version): listed, but its text cannot come in. */
  textless?: boolean
}

/** A document changed on both sides, with both texts for the person to compare. */
export interface Conflict extends PlannedDocument {
  local: string
  remote: string
  remoteTitle: string
}

export interface SyncPlan {
  /** Only in the workspace: added to the repository. */
  localOnly: PlannedDocument[]
  /** Only in the repository: brought into the workspace. */
  remoteOnly: PlannedDocument[]
  /** Changed only in the workspace: written to the repository. */
  changedLocally: PlannedDocument[]
  /** Changed only in the repository: updated in the workspace. */
  changedRemotely: PlannedDocument[]
  /** Changed on both sides: written as the person chooses. */
  conflicts: Conflict[]
  /** Removed from the workspace since the last sync: file deleted, issue closed. */
  removedLocally: PlannedDocument[]
  unchanged: PlannedDocument[]
  /** No record of an earlier sync with this repository, branch and folder. */
  firstSync: boolean
}

/** How a document changed on both sides is written. */
export type Choice = 'local' | 'remote' | 'both'

/** What the last sync left on the provider: a hash of each document's text. */
export interface SyncBase {
  documents: Record<string, string>
}

interface RemoteDocument {
  id: string
  /** Null when the record does not carry it (written by an older version). */
  text: string | null
  title: string
  updatedAt: string
  path: string | null
  /** The record's entry as read, kept for documents whose text is unknown. */
  entry: Record<string, unknown>
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** A hash of a text: two 32-bit FNV-1a lanes over its UTF-16 units, in hex. */
export function textHash(text: string): string {
  let a = 0x811c9dc5
  let b = 0x01000193 ^ text.length
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i)
    a = Math.imul(a ^ c, 0x01000193)
    b = Math.imul(b ^ c, 0x5bd1e995) ^ (b >>> 15)
  }
  const hex = (n: number) => (n >>> 0).toString(16).padStart(8, '0')
  return `${hex(a)}${hex(b)}:${text.length}`
}

/** Where the record of the last sync with one repository, branch and folder is kept. */
export function syncBaseKey(provider: string, owner: string, repo: string, branch: string, remoteRoot: string): string {
  return `vellumcraft.sync-base:${JSON.stringify([provider, owner, repo, branch, remoteRoot.trim().replace(/\/+$/, '') || '.vellumcraft'])}`
}

type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem'>

function defaultStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

export function loadSyncBase(key: string, storage = defaultStorage()): SyncBase | null {
  try {
    const value: unknown = JSON.parse(storage?.getItem(key) ?? 'null')
    if (!isObject(value) || !isObject(value.documents)) return null
    const documents: Record<string, string> = {}
    for (const [id, hash] of Object.entries(value.documents)) {
      if (typeof hash === 'string') documents[id] = hash
    }
    return { documents }
  } catch {
    return null
  }
}

export function saveSyncBase(key: string, base: SyncBase, storage = defaultStorage()): void {
  storage?.setItem(key, JSON.stringify(base))
}

/** What a provider panel had chosen: kept so that a visit elsewhere or a restart keeps it. */
export interface RememberedTarget {
  owner: string
  name: string
  defaultBranch: string
  branch: string
  repoRoot: string
  remoteRoot: string
  commentMode: CommentMode
}

function rememberedKey(provider: string): string {
  return `vellumcraft.sync-target:${provider}`
}

export function loadRememberedTarget(provider: string, storage = defaultStorage()): RememberedTarget | null {
  try {
    const value: unknown = JSON.parse(storage?.getItem(rememberedKey(provider)) ?? 'null')
    if (!isObject(value)) return null
    const { owner, name, defaultBranch, branch, repoRoot, remoteRoot } = value
    if (typeof owner !== 'string' || typeof name !== 'string' || owner === '' || name === '') return null
    if (typeof defaultBranch !== 'string' || typeof branch !== 'string') return null
    if (typeof repoRoot !== 'string' || typeof remoteRoot !== 'string') return null
    const commentMode: CommentMode = value.commentMode === 'discussions' ? 'discussions' : 'issues'
    return { owner, name, defaultBranch, branch, repoRoot, remoteRoot, commentMode }
  } catch {
    return null
  }
}

export function saveRememberedTarget(provider: string, target: RememberedTarget, storage = defaultStorage()): void {
  try {
    storage?.setItem(rememberedKey(provider), JSON.stringify(target))
  } catch {
    // A full or refused storage only loses the convenience.
  }
}

/** The documents of the repository's workspace record, with their paths from the manifest. */
export function remoteDocumentsOf(preview: Pick<SyncPreviewResult, 'remoteManifest' | 'remoteWorkspace'>): RemoteDocument[] {
  const entries = (record: unknown): Array<[string, Record<string, unknown>]> => {
    if (!isObject(record)) return []
    const documents = record.documents
    if (Array.isArray(documents)) {
      return documents.filter((d): d is Record<string, unknown> => isObject(d) && typeof d.id === 'string' && d.id !== '')
        .map(d => [d.id as string, d])
    }
    if (isObject(documents)) {
      return Object.entries(documents).filter((e): e is [string, Record<string, unknown>] => e[0] !== '' && isObject(e[1]))
    }
    return []
  }
  const paths = new Map(entries(preview.remoteManifest).map(([id, d]) => [id, typeof d.path === 'string' ? d.path : null]))
  const fromRecord = entries(preview.remoteWorkspace)
  // A record without entries (none yet, or an older one): the manifest lists the documents.
  const listed = fromRecord.length > 0 ? fromRecord : entries(preview.remoteManifest)
  return listed.map(([id, d]) => {
    const text = typeof d.markdown === 'string' ? d.markdown : null
    return {
      id,
      text,
      title: typeof d.title === 'string' && d.title.trim() !== '' ? d.title
        : text !== null ? documentTitle({ id, markdown: text, updatedAt: '' }) : 'Untitled',
      updatedAt: typeof d.updatedAt === 'string' ? d.updatedAt : '',
      path: paths.get(id) ?? null,
      entry: d,
    }
  })
}

/** A document with nothing of the person's in it: blank, or the text a new document starts with. */
export function isEmptyDocument(doc: Pick<WorkspaceDocument, 'markdown'>): boolean {
  return doc.markdown.trim() === '' || doc.markdown === NEW_DOCUMENT_TEXT
}

/** What a sync would do, from the local workspace, the preview and the record of the last sync. */
export function planSync(local: Workspace | null, preview: Pick<SyncPreviewResult, 'remoteManifest' | 'remoteWorkspace'>,
  base: SyncBase | null): SyncPlan {
  const plan: SyncPlan = {
    localOnly: [], remoteOnly: [], changedLocally: [], changedRemotely: [], conflicts: [], removedLocally: [], unchanged: [],
    firstSync: base === null,
  }
  const remote = new Map(remoteDocumentsOf(preview).map(d => [d.id, d]))
  const known = base?.documents ?? {}
  const localIds = new Set<string>()
  for (const doc of local?.documents ?? []) {
    localIds.add(doc.id)
    const title = documentTitle(doc)
    const other = remote.get(doc.id)
    if (!other) {
      if (!isEmptyDocument(doc)) plan.localOnly.push({ id: doc.id, title })
      continue
    }
    // A record written without texts came from an older version's sync of
    // this workspace, which wrote every document: this text is written again.
    if (other.text === null) {
      plan.changedLocally.push({ id: doc.id, title })
      continue
    }
    const was = known[doc.id]
    const localChanged = was === undefined ? other.text !== null && other.text !== doc.markdown : textHash(doc.markdown) !== was
    const remoteChanged = other.text !== null && (was === undefined ? other.text !== doc.markdown : textHash(other.text) !== was)
    if (other.text === doc.markdown || (!localChanged && !remoteChanged)) plan.unchanged.push({ id: doc.id, title })
    else if (localChanged && remoteChanged) {
      plan.conflicts.push({ id: doc.id, title, local: doc.markdown, remote: other.text!, remoteTitle: other.title })
    } else if (localChanged) plan.changedLocally.push({ id: doc.id, title })
    else plan.changedRemotely.push({ id: doc.id, title: other.title })
  }
  for (const other of remote.values()) {
    if (localIds.has(other.id)) continue
    if (other.text === null) {
      plan.remoteOnly.push({ id: other.id, title: other.title, textless: true })
      continue
    }
    const was = known[other.id]
    if (was === undefined) plan.remoteOnly.push({ id: other.id, title: other.title })
    // Removed here since the last sync; edited there since, it comes back rather than being lost.
    else if (textHash(other.text) === was) plan.removedLocally.push({ id: other.id, title: other.title })
    else plan.changedRemotely.push({ id: other.id, title: other.title })
  }
  return plan
}

/** The documents changed on both sides that still lack a choice. */
export function unresolved(plan: SyncPlan, choices: Record<string, Choice | undefined>): Conflict[] {
  return plan.conflicts.filter(c => choices[c.id] === undefined)
}

export interface TwoWayOptions {
  remoteRoot: string
  commentMode: CommentMode
  now?: Date
  newId?: () => string
}

export interface TwoWaySync {
  payload: SyncPayload
  /** The workspace after the sync, made from the workspace as it is when saved. */
  merge: (current: Workspace) => Workspace
  /** What the repository holds once the apply went through: the record for the next sync. */
  base: SyncBase
}

function generatedId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  return `doc-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`
}

const REMOVED_BODY = 'This document was removed from the workspace.'

/**
 * The apply request of a plan and what it leaves in the workspace. Every
 * document changed on both sides must have a choice.
 */
export function buildTwoWaySync(local: Workspace, preview: SyncPreviewResult, plan: SyncPlan,
  choices: Record<string, Choice | undefined>, options: TwoWayOptions): TwoWaySync {
  const missing = unresolved(plan, choices)
  if (missing.length > 0) throw new Error(`Choose a text for ${missing.map(c => c.title).join(', ')}.`)
  const now = (options.now ?? new Date()).toISOString()
  const newId = options.newId ?? generatedId
  // A folder written with a trailing slash is that folder, as the back end reads it.
  const folder = options.remoteRoot.trim().replace(/\/+$/, '')
  const root = folder === '' ? '.vellumcraft' : folder
  const remote = remoteDocumentsOf(preview)
  const remoteById = new Map(remote.map(d => [d.id, d]))
  const localById = new Map(local.documents.map(d => [d.id, d]))

  // The repository's documents after the apply, in workspace order, then the others.
  interface Entry { id: string, text: string | null, title: string, updatedAt: string, path: string | null, write: boolean, raw?: Record<string, unknown> }
  const after = new Map<string, Entry>()
  // The workspace's changes: id -> the text it had when planned (null: not there) and the text it gets.
  const incoming = new Map<string, { expected: string | null, text: string, updatedAt: string }>()
  const added: WorkspaceDocument[] = []
  const writeLocal = (doc: WorkspaceDocument, id = doc.id) => {
    after.set(id, { id, text: doc.markdown, title: documentTitle(doc), updatedAt: doc.updatedAt, path: remoteById.get(id)?.path ?? null, write: true })
  }
  const keepRemote = (id: string) => {
    const r = remoteById.get(id)!
    after.set(id, { id, text: r.text, title: r.title, updatedAt: r.updatedAt, path: r.path, write: r.path === null && r.text !== null, raw: r.entry })
  }
  const bringIn = (id: string) => {
    const r = remoteById.get(id)!
    if (r.text === null) return
    incoming.set(id, { expected: localById.get(id)?.markdown ?? null, text: r.text!, updatedAt: r.updatedAt || now })
  }

  const ids = (list: PlannedDocument[]) => new Set(list.map(d => d.id))
  const writes = new Set([...ids(plan.localOnly), ...ids(plan.changedLocally)])
  const takes = new Set([...ids(plan.remoteOnly), ...ids(plan.changedRemotely)])
  const removed = ids(plan.removedLocally)
  const conflicts = new Map(plan.conflicts.map(c => [c.id, c]))
  for (const doc of local.documents) {
    const conflict = conflicts.get(doc.id)
    if (writes.has(doc.id)) writeLocal(doc)
    else if (conflict) {
      const choice = choices[doc.id]!
      if (choice === 'local') writeLocal(doc)
      else {
        keepRemote(doc.id)
        bringIn(doc.id)
        if (choice === 'both') {
          const copy: WorkspaceDocument = { id: newId(), markdown: doc.markdown, updatedAt: now }
          added.push(copy)
          writeLocal(copy)
        }
      }
    } else if (remoteById.has(doc.id)) {
      keepRemote(doc.id)
      if (takes.has(doc.id)) bringIn(doc.id)
    }
  }
  for (const r of remote) {
    if (after.has(r.id) || removed.has(r.id)) continue
    keepRemote(r.id)
    if (takes.has(r.id)) bringIn(r.id)
  }

  // Paths: a document not written keeps its file; a written one keeps its
  // path while its title's name stays, else moves to a free name.
  const used = new Set([...after.values()].filter(e => !e.write && e.path !== null).map(e => e.path!))
  const deletePaths: string[] = []
  for (const entry of after.values()) {
    if (!entry.write) continue
    const slug = slugify(entry.title)
    const fits = (path: string) => path === `docs/${slug}.md` || new RegExp(`^docs/${slug}-\\d+\\.md$`).test(path)
    if (entry.path !== null && fits(entry.path) && !used.has(entry.path)) {
      used.add(entry.path)
      continue
    }
    let path = `docs/${slug}.md`
    for (let n = 2; used.has(path); n += 1) path = `docs/${slug}-${n}.md`
    if (entry.path !== null && entry.path !== path) deletePaths.push(`${root}/${entry.path}`)
    entry.path = path
    used.add(path)
  }
  for (const id of removed) {
    const path = remoteById.get(id)?.path
    if (path) deletePaths.push(`${root}/${path}`)
  }

  const manifestDocuments: Record<string, { path: string | null, title: string, updatedAt: string }> = {}
  const recordDocuments: Record<string, unknown> = {}
  const files: RepoFileInput[] = []
  for (const entry of after.values()) {
    manifestDocuments[entry.id] = { path: entry.path, title: entry.title, updatedAt: entry.updatedAt }
    recordDocuments[entry.id] = entry.text === null
      ? entry.raw
      : { title: entry.title, updatedAt: entry.updatedAt, markdown: entry.text }
    if (entry.write && entry.text !== null) files.push({ path: `${root}/${entry.path}`, content: entry.text })
  }
  const manifest = {
    workspaceId: 'local',
    schemaVersion: SYNC_SCHEMA_VERSION,
    generatedAt: now,
    syncEngineVersion: SYNC_ENGINE_VERSION,
    conflictPolicy: 'stale-head',
    documents: manifestDocuments,
  }
  files.unshift(
    { path: `${root}/manifest.json`, content: `${JSON.stringify(manifest, null, 2)}\n` },
    { path: `${root}/workspace.json`, content: `${JSON.stringify({ documents: recordDocuments }, null, 2)}\n` },
  )

  // Issues (or discussions): written documents, and documents whose item is
  // missing; closed for documents removed here. Found again by their marker.
  const linked = new Map<string, number>()
  for (const item of preview.remoteIssues) {
    const id = markerAttribute(item.body, 'documentId')
    if (id !== null && !linked.has(id)) linked.set(id, item.number)
  }
  const numbered = (id: string) => {
    const number = linked.get(id)
    if (number === undefined) return {}
    return options.commentMode === 'discussions' ? { discussionNumber: number } : { issueNumber: number }
  }
  const issueOps: SyncIssueOperationInput[] = []
  for (const entry of after.values()) {
    if (entry.text === null || isEmptyDocument({ markdown: entry.text })) continue
    if (!entry.write && linked.has(entry.id)) continue
    issueOps.push({
      kind: 'upsert_issue',
      documentId: entry.id,
      title: entry.title,
      body: `${entry.text.trimEnd()}\n\n${documentMarker(entry.id)}`,
      labels: ['vellumcraft'],
      ...numbered(entry.id),
    })
  }
  for (const id of removed) {
    if (!linked.has(id)) continue
    issueOps.push({ kind: 'tombstone_issue', documentId: id, body: `${REMOVED_BODY}\n\n${documentMarker(id)}`, ...numbered(id) })
  }

  const base: SyncBase = { documents: {} }
  for (const entry of after.values()) {
    if (entry.text !== null) base.documents[entry.id] = textHash(entry.text)
  }

  const merge = (current: Workspace): Workspace => {
    const documents = current.documents.map((doc) => {
      const change = incoming.get(doc.id)
      // Edited here since the preview: the edit stays, to be written next time.
      if (!change || doc.markdown !== change.expected) return doc
      return { ...doc, markdown: change.text, updatedAt: change.updatedAt }
    })
    const present = new Set(documents.map(d => d.id))
    for (const [id, change] of incoming) {
      if (!present.has(id) && change.expected === null) documents.push({ id, markdown: change.text, updatedAt: change.updatedAt })
    }
    for (const copy of added) {
      if (!present.has(copy.id)) documents.push(copy)
    }
    return { ...current, documents }
  }

  return { payload: { files, deletePaths, issueOps }, merge, base }
}
