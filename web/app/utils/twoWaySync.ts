/**
 * The two-way sync of the Sync Center: what a preview means for the local
 * workspace, and what one apply writes on each side.
 *
 * The repository's workspace record (`workspace.json`) carries each
 * document's text; the manifest its file path; each document's issue (or
 * discussion) the text again, as its body. Each side is compared with what
 * the last sync left on the provider, kept per repository, branch and folder
 * in this window's local storage as hashes per document. A first sync has no
 * such record, so a document on both sides with different text counts as
 * changed on both, and issue bodies are not read.
 *
 * A collaborator may edit a document where the provider shows it: in its
 * issue's body, on the web page. A body whose text differs from what the last
 * sync left there (and from both texts of the record and the workspace) is a
 * remote edit of that document; a closed issue, a removed document's note and
 * a body cut to fit the provider's limit carry none.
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
import type { CommentMode, RemoteIssue, SyncPreviewResult } from './githubRepos'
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
  /** Changed in its issue or discussion, this number: the text that comes in. */
  item?: { number: number, text: string }
}

/**
 * A document changed on both sides, with both texts for the person to
 * compare. Theirs is the text of its issue when `item` is set, else the
 * record's; when the document did not change here but the record and the
 * issue changed apart, the record's text stands on this side (`localFromRecord`).
 */
export interface Conflict extends PlannedDocument {
  local: string
  remote: string
  remoteTitle: string
  localFromRecord?: boolean
  /** The record's text, changed as well, when neither side shows it. */
  record?: string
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

/**
 * What the last sync left on the provider: a hash of each document's text,
 * and of the text its issue or discussion body carried after it (see
 * `bodyText`).
 */
export interface SyncBase {
  documents: Record<string, string>
  bodies?: Record<string, string>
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
    const hashes = (from: Record<string, unknown>) =>
      Object.fromEntries(Object.entries(from).filter((e): e is [string, string] => typeof e[1] === 'string'))
    const base: SyncBase = { documents: hashes(value.documents) }
    if (isObject(value.bodies)) base.bodies = hashes(value.bodies)
    return base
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

const REMOVED_BODY = 'This document was removed from the workspace.'
// What the provider's side puts in a body it had to cut to fit its limit.
const TRUNCATION_NOTE = '[vellumcraft] Content truncated to fit GitHub body size limits.'
const MARKER_START = '<!-- qel:document '

/**
 * A text as an issue body carries it, compared so: line ends read as LF (the
 * providers' web editors send CRLF), trailing white space dropped (a sync
 * writes `text.trimEnd()` before the marker).
 */
export function bodyText(text: string): string {
  return text.replace(/\r\n/g, '\n').trimEnd()
}

/** The text an issue or discussion body holds, without its markers (read in one pass). */
function itemBodyText(item: RemoteIssue): string {
  const body = item.body
  let text = ''
  let from = 0
  for (;;) {
    const at = body.indexOf(MARKER_START, from)
    const end = at < 0 ? -1 : body.indexOf('-->', at)
    if (end < 0) break
    text += body.slice(from, at)
    from = end + 3
  }
  return bodyText(text + body.slice(from))
}

/**
 * The document text an issue or discussion carries as an edit could, or null
 * when it carries none: closed (a removed document's is), the note of a
 * removed document, or a body cut to fit.
 */
function itemText(item: RemoteIssue): string | null {
  if (item.state === 'closed' || item.body.includes(TRUNCATION_NOTE)) return null
  const text = itemBodyText(item)
  return text === REMOVED_BODY ? null : text
}

/**
 * Each document's issue or discussion: the first in the listing whose marker
 * names it, which is also the one the apply writes to.
 */
function linkedItems(items: readonly RemoteIssue[]): Map<string, RemoteIssue> {
  const linked = new Map<string, RemoteIssue>()
  for (const item of items) {
    const id = markerAttribute(item.body, 'documentId')
    if (id !== null && !linked.has(id)) linked.set(id, item)
  }
  return linked
}

/** What a sync would do, from the local workspace, the preview and the record of the last sync. */
export function planSync(local: Workspace | null,
  preview: Pick<SyncPreviewResult, 'remoteManifest' | 'remoteWorkspace'> & Partial<Pick<SyncPreviewResult, 'remoteIssues'>>,
  base: SyncBase | null): SyncPlan {
  const plan: SyncPlan = {
    localOnly: [], remoteOnly: [], changedLocally: [], changedRemotely: [], conflicts: [], removedLocally: [], unchanged: [],
    firstSync: base === null,
  }
  const remote = new Map(remoteDocumentsOf(preview).map(d => [d.id, d]))
  const known = base?.documents ?? {}
  const items = linkedItems(preview.remoteIssues ?? [])
  // The text of a document's issue when it was edited since the last sync:
  // not what that sync left there, and none of the texts on either side.
  const editedItem = (id: string, texts: string[]) => {
    const item = items.get(id)
    const text = item ? itemText(item) : null
    if (!item || text === null) return null
    const was = base?.bodies?.[id]
    if ((was !== undefined && textHash(text) === was) || texts.some(t => bodyText(t) === text)) return null
    return { number: item.number, text }
  }
  // The issue's text as the document's: with the record's line end after it.
  const asDocument = (text: string, record: string) => (record.endsWith('\n') ? `${text}\n` : text)
  const titleOf = (id: string, markdown: string) => documentTitle({ id, markdown, updatedAt: '' })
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
    const localChanged = was === undefined ? other.text !== doc.markdown : textHash(doc.markdown) !== was
    const remoteChanged = was === undefined ? other.text !== doc.markdown : textHash(other.text) !== was
    const edited = was === undefined ? null : editedItem(doc.id, [doc.markdown, other.text])
    if (edited) {
      const remoteText = asDocument(edited.text, other.text)
      const theirs = { id: doc.id, remote: remoteText, remoteTitle: titleOf(doc.id, remoteText), item: { ...edited, text: remoteText } }
      if (!localChanged && !remoteChanged) plan.changedRemotely.push({ id: doc.id, title: theirs.remoteTitle, item: theirs.item })
      else if (!localChanged) plan.conflicts.push({ ...theirs, title: other.title, local: other.text, localFromRecord: true })
      else if (!remoteChanged || other.text === doc.markdown) plan.conflicts.push({ ...theirs, title, local: doc.markdown })
      else plan.conflicts.push({ ...theirs, title, local: doc.markdown, record: other.text })
      continue
    }
    if (other.text === doc.markdown || (!localChanged && !remoteChanged)) plan.unchanged.push({ id: doc.id, title })
    else if (localChanged && remoteChanged) {
      plan.conflicts.push({ id: doc.id, title, local: doc.markdown, remote: other.text, remoteTitle: other.title })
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
    if (was === undefined) {
      plan.remoteOnly.push({ id: other.id, title: other.title })
      continue
    }
    // Removed here since the last sync; edited there since, it comes back rather than being lost.
    const remoteChanged = textHash(other.text) !== was
    const edited = editedItem(other.id, [other.text])
    if (edited) {
      const remoteText = asDocument(edited.text, other.text)
      const theirs = { id: other.id, remote: remoteText, remoteTitle: titleOf(other.id, remoteText), item: { ...edited, text: remoteText } }
      if (remoteChanged) plan.conflicts.push({ ...theirs, title: other.title, local: other.text, localFromRecord: true })
      else plan.changedRemotely.push({ id: other.id, title: theirs.remoteTitle, item: theirs.item })
    } else if (remoteChanged) plan.changedRemotely.push({ id: other.id, title: other.title })
    else plan.removedLocally.push({ id: other.id, title: other.title })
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
  /** Writes this text as the document's on the provider: its file, record entry and issue. */
  const write = (id: string, markdown: string, updatedAt: string) => {
    after.set(id, { id, text: markdown, title: documentTitle({ id, markdown, updatedAt }), updatedAt, path: remoteById.get(id)?.path ?? null, write: true })
  }
  const keepRemote = (id: string) => {
    const r = remoteById.get(id)!
    after.set(id, { id, text: r.text, title: r.title, updatedAt: r.updatedAt, path: r.path, write: r.path === null && r.text !== null, raw: r.entry })
  }
  /** The workspace takes this text (by default the record's). */
  const bringIn = (id: string, text = remoteById.get(id)!.text, updatedAt = remoteById.get(id)!.updatedAt || now) => {
    const expected = localById.get(id)?.markdown ?? null
    if (text !== null && text !== expected) incoming.set(id, { expected, text, updatedAt })
  }
  /** Theirs: the text of the issue, written everywhere, or the record's, kept as it is. */
  const takeTheirs = (id: string, item: PlannedDocument['item']) => {
    if (item) {
      write(id, item.text, now)
      bringIn(id, item.text, now)
    } else {
      keepRemote(id)
      bringIn(id)
    }
  }

  const ids = (list: PlannedDocument[]) => new Set(list.map(d => d.id))
  const writes = new Set([...ids(plan.localOnly), ...ids(plan.changedLocally)])
  const takes = new Map([...plan.remoteOnly, ...plan.changedRemotely].map(d => [d.id, d]))
  const removed = ids(plan.removedLocally)
  const conflicts = new Map(plan.conflicts.map(c => [c.id, c]))
  const settle = (id: string) => {
    const doc = localById.get(id)
    const conflict = conflicts.get(id)
    const taken = takes.get(id)
    if (doc && writes.has(id)) write(id, doc.markdown, doc.updatedAt)
    else if (conflict) {
      const choice = choices[id]!
      if (choice === 'local') {
        write(id, conflict.local, doc?.markdown === conflict.local ? doc.updatedAt : now)
        bringIn(id, conflict.local, now)
      } else {
        takeTheirs(id, conflict.item)
        if (choice === 'both') {
          const copy: WorkspaceDocument = { id: newId(), markdown: conflict.local, updatedAt: now }
          added.push(copy)
          write(copy.id, copy.markdown, now)
        }
      }
    } else if (taken) takeTheirs(id, taken.item)
    else if (remoteById.has(id)) keepRemote(id)
  }
  for (const doc of local.documents) settle(doc.id)
  for (const r of remote) {
    if (!after.has(r.id) && !removed.has(r.id)) settle(r.id)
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
  const linked = linkedItems(preview.remoteIssues)
  const numbered = (id: string) => {
    const number = linked.get(id)?.number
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

  // The record of this sync: each text, and what its issue holds after it
  // (the text written, or the body it had), so that the next preview tells
  // a collaborator's edit of the body from what this sync left there.
  const documents: Record<string, string> = {}
  const bodies: Record<string, string> = {}
  const upserted = new Set(issueOps.filter(op => op.kind === 'upsert_issue').map(op => op.documentId))
  for (const entry of after.values()) {
    if (entry.text === null) continue
    documents[entry.id] = textHash(entry.text)
    const item = linked.get(entry.id)
    if (upserted.has(entry.id)) bodies[entry.id] = textHash(bodyText(entry.text))
    else if (item) bodies[entry.id] = textHash(itemBodyText(item))
  }
  const base: SyncBase = { documents, bodies }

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
