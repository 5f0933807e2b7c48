/**
 * Writing a workspace to its GitHub repository, for the Sync Center: the file
 * set and issue operations of a sync apply, the two-call apply of
 * discussions mode, publishing the workspace as a GitHub Pages site, and the
 * repository's collaboration feed. The back end checks and carries out each
 * request; what to write is decided here.
 */
import { invoke, type Invoke } from './ipc'
import type { Workspace, WorkspaceDocument } from './editorWorkspace'
import { renderPreviewHtml } from './previewRender'
import type { CommentMode } from './githubRepos'
import type { CollabFeedItem, CommentIssueMapping, DocumentIssueMapping, PagesPublishResult, RepoFileInput, SyncApplyResult } from '../types/commands'

export type { CollabFeedItem, CommentIssueMapping, DocumentIssueMapping, PagesPublishResult, RepoFileInput, SyncApplyResult }

export type SyncIssueOperationInput =
  | { kind: 'upsert_issue', documentId: string, title: string, body: string, labels?: string[], issueNumber?: number, discussionNumber?: number }
  | { kind: 'tombstone_issue', documentId: string, body: string, issueNumber?: number, discussionNumber?: number }

/** The front end's sync format, written into the manifest. */
export const SYNC_SCHEMA_VERSION = 1
export const SYNC_ENGINE_VERSION = 'vellumcraft-sync-1'
/** The message the back end's stale-head refusal starts with. */
export const STALE_HEAD = 'STALE_HEAD'

export function isStaleHead(message: string): boolean {
  return message.includes(STALE_HEAD)
}

/** The document's title: its first heading, else its first line. */
export function documentTitle(doc: WorkspaceDocument): string {
  const lines = doc.markdown.split('\n').map(l => l.trim()).filter(l => l !== '')
  const heading = lines.find(l => /^#{1,6}\s/.test(l))
  const title = (heading ?? lines[0] ?? '').replace(/^#{1,6}\s+/, '').trim()
  return title === '' ? 'Untitled' : title
}

/** A file name from a title: lower-case ASCII letters, digits and dashes. */
export function slugify(text: string): string {
  const slug = text.normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
    .replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 60).replace(/-+$/g, '')
  return slug === '' ? 'document' : slug
}

/** One slug per document, in workspace order; repeats get "-2", "-3", ... */
export function documentSlugs(docs: WorkspaceDocument[]): Map<string, string> {
  const used = new Set<string>()
  const out = new Map<string, string>()
  for (const doc of docs) {
    const base = slugify(documentTitle(doc))
    let slug = base
    for (let n = 2; used.has(slug); n += 1) slug = `${base}-${n}`
    used.add(slug)
    out.set(doc.id, slug)
  }
  return out
}

export function documentMarker(documentId: string): string {
  return `<!-- qel:document workspaceId="local" documentId="${documentId}" -->`
}

export interface SyncPayload {
  files: RepoFileInput[]
  deletePaths: string[]
  issueOps: SyncIssueOperationInput[]
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/**
 * What one apply writes: the manifest, the workspace record and one Markdown
 * file per document under the remote folder, and one issue (or discussion)
 * per document carrying its hidden marker. A document the remote manifest
 * lists under another path is moved: its old path is deleted. Documents that
 * exist only remotely are left alone.
 */
export function buildSyncPayload(workspace: Workspace, remoteRoot: string, remoteManifest: unknown,
  now = new Date()): SyncPayload {
  // A folder written with a trailing slash is that folder, as the back end reads it.
  const folder = remoteRoot.trim().replace(/\/+$/, '')
  const root = folder === '' ? '.vellumcraft' : folder
  const slugs = documentSlugs(workspace.documents)
  const documents: Record<string, { path: string, title: string, updatedAt: string }> = {}
  const files: RepoFileInput[] = []
  for (const doc of workspace.documents) {
    const path = `docs/${slugs.get(doc.id)}.md`
    documents[doc.id] = { path, title: documentTitle(doc), updatedAt: doc.updatedAt }
    files.push({ path: `${root}/${path}`, content: doc.markdown })
  }
  const manifest = {
    workspaceId: 'local',
    schemaVersion: SYNC_SCHEMA_VERSION,
    generatedAt: now.toISOString(),
    syncEngineVersion: SYNC_ENGINE_VERSION,
    conflictPolicy: 'stale-head',
    documents,
  }
  const record = { documents: Object.fromEntries(Object.entries(documents).map(([id, d]) => [id, { title: d.title, updatedAt: d.updatedAt }])) }
  files.unshift(
    { path: `${root}/manifest.json`, content: `${JSON.stringify(manifest, null, 2)}\n` },
    { path: `${root}/workspace.json`, content: `${JSON.stringify(record, null, 2)}\n` },
  )
  const deletePaths: string[] = []
  const remoteDocs = isObject(remoteManifest) && isObject(remoteManifest.documents) ? remoteManifest.documents : {}
  for (const [id, entry] of Object.entries(remoteDocs)) {
    const local = documents[id]
    if (local && isObject(entry) && typeof entry.path === 'string' && entry.path !== local.path) {
      deletePaths.push(`${root}/${entry.path}`)
    }
  }
  const issueOps: SyncIssueOperationInput[] = workspace.documents.map(doc => ({
    kind: 'upsert_issue',
    documentId: doc.id,
    title: documentTitle(doc),
    body: `${doc.markdown.trimEnd()}\n\n${documentMarker(doc.id)}`,
    labels: ['vellumcraft'],
  }))
  return { files, deletePaths, issueOps }
}

export interface ApplyRequest {
  owner: string
  repo: string
  branch: string
  remoteRoot: string
  commentMode: CommentMode
  expectedHeadSha: string
  /** Blank: the back end's default message. */
  commitMessage?: string
  payload: SyncPayload
}

/**
 * Applies a sync. Issues mode is one call. Discussions mode is two: the files
 * first (issues mode, no operations), then the discussion operations alone,
 * expecting the head the first call answered.
 */
export async function applySync(request: ApplyRequest, call: Invoke = invoke): Promise<SyncApplyResult> {
  const { owner, repo, branch, remoteRoot, payload } = request
  const discussions = request.commentMode === 'discussions'
  const first = await call('github_sync_apply', {
    owner, repo, branch, remoteRoot, commentMode: 'issues', commitMessage: request.commitMessage ?? null,
    files: payload.files, deletePaths: payload.deletePaths,
    issueOps: discussions ? null : payload.issueOps,
    expectedHeadSha: request.expectedHeadSha,
  })
  if (!discussions || payload.issueOps.length === 0) return first
  const second = await call('github_sync_apply', {
    owner, repo, branch, remoteRoot, commentMode: 'discussions',
    files: [], issueOps: payload.issueOps, expectedHeadSha: first.headSha,
  })
  return second
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
}

function page(title: string, body: string): string {
  return `<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>${escapeHtml(title)}</title>\n`
    + `<meta name="viewport" content="width=device-width, initial-scale=1">\n</head>\n<body>\n${body}\n</body>\n</html>\n`
}

/** The site: an index listing the documents and one page per document. */
export function buildSiteFiles(workspace: Workspace, render: (markdown: string) => string = renderPreviewHtml): RepoFileInput[] {
  const slugs = documentSlugs(workspace.documents)
  const items = workspace.documents.map(doc =>
    `<li><a href="${slugs.get(doc.id)}.html">${escapeHtml(documentTitle(doc))}</a></li>`).join('\n')
  const files: RepoFileInput[] = [{ path: 'index.html', content: page('Workspace', `<ul>\n${items}\n</ul>`) }]
  for (const doc of workspace.documents) {
    files.push({ path: `${slugs.get(doc.id)}.html`, content: page(documentTitle(doc), render(doc.markdown)) })
  }
  files.push({ path: '.nojekyll', content: '' })
  return files
}

export function publishPages(owner: string, repo: string, branch: string, files: RepoFileInput[],
  expectedHeadSha: string | null, call: Invoke = invoke): Promise<PagesPublishResult> {
  return call('github_pages_publish', { owner, repo, branch, files, expectedHeadSha })
}

export async function collabFeed(owner: string, repo: string, call: Invoke = invoke): Promise<CollabFeedItem[]> {
  const result = await call('github_collab_feed', { owner, repo })
  return result.events
}

/** The people in the feed, most active first (ties in order of appearance). */
export function activeUsers(items: CollabFeedItem[]): { actor: string, count: number }[] {
  const counts = new Map<string, number>()
  for (const item of items) {
    if (item.actor !== '') counts.set(item.actor, (counts.get(item.actor) ?? 0) + 1)
  }
  return [...counts.entries()].map(([actor, count]) => ({ actor, count })).sort((a, b) => b.count - a.count)
}
