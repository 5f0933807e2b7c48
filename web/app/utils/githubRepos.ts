/**
 * The GitHub repository a workspace syncs with, for the Sync Center: the
 * repositories the account can reach, their branches, the namespaces a new
 * repository can go under, the workspaces a repository holds, and a preview
 * of what a sync would change. The back end reads GitHub; the comparison with
 * the local workspace happens here.
 */
import { invoke, type Invoke } from './ipc'
import type { Workspace } from './editorWorkspace'
import type { AccessibleRepo, AccessibleRepoPage, BranchCreateResult, BranchInfo, NamespaceItem, RemoteIssue, RemoteWorkspaceEntry, RemoteWorkspaceList, RepoCreateResult, SyncPreviewResult, WorkspaceRegistry } from '../types/commands'

export type { AccessibleRepo, AccessibleRepoPage, BranchCreateResult, BranchInfo, NamespaceItem, RemoteIssue, RemoteWorkspaceEntry, RemoteWorkspaceList, RepoCreateResult, SyncPreviewResult, WorkspaceRegistry }

export type { Invoke }

export type CommentMode = 'issues' | 'discussions'

/** The repository root of the workspace registry when none is given. */
export const DEFAULT_REPO_ROOT = '.vellumcraft'

export function listAccessibleRepos(cursor: string | null = null, call: Invoke = invoke): Promise<AccessibleRepoPage> {
  return call('github_repo_list_accessible', cursor === null ? {} : { cursor })
}

export function listBranches(owner: string, repo: string, call: Invoke = invoke): Promise<BranchInfo[]> {
  return call('github_repo_list_branches', { owner, repo })
}

export function createBranch(owner: string, repo: string, branch: string, fromBranch: string | null,
  call: Invoke = invoke): Promise<BranchCreateResult> {
  return call('github_repo_create_branch', { owner, repo, branch, fromBranch })
}

export function listNamespaces(call: Invoke = invoke): Promise<NamespaceItem[]> {
  return call('github_repo_list_namespaces')
}

export function createRepo(owner: string, repo: string, visibility: 'private' | 'public', description: string,
  call: Invoke = invoke): Promise<RepoCreateResult> {
  return call('github_repo_create', { owner, repo, visibility, description })
}

export function listWorkspaces(owner: string, repo: string, branch: string, repoRoot: string,
  call: Invoke = invoke): Promise<RemoteWorkspaceList> {
  return call('github_repo_workspaces_list', { owner, repo, branch, repoRoot })
}

export interface PreviewRequest {
  owner: string
  repo: string
  branch: string
  remoteRoot: string
  commentMode: CommentMode
  localManifest?: unknown
}

export function syncPreview(request: PreviewRequest, call: Invoke = invoke): Promise<SyncPreviewResult> {
  return call('github_sync_preview', { ...request })
}

/**
 * The workspaces to list: archived ones after the others, and last those
 * whose folder the back end refuses (shown with the reason, never chosen);
 * in registry order otherwise.
 */
export function offeredWorkspaces(list: RemoteWorkspaceList): RemoteWorkspaceEntry[] {
  const entries = list.registry?.workspaces ?? []
  const usable = entries.filter(e => e.refused === undefined)
  return [...usable.filter(e => !e.archived), ...usable.filter(e => e.archived), ...entries.filter(e => e.refused !== undefined)]
}

/** The workspace chosen first: the first listed one that can be synced. */
export function firstWorkspace(list: RemoteWorkspaceList): RemoteWorkspaceEntry | null {
  return offeredWorkspaces(list).find(e => e.refused === undefined) ?? null
}

/** The folder of the workspace whose files sit directly under the root (the older layout). */
export function legacyRemoteRoot(repoRoot: string): string {
  const root = repoRoot.trim().replace(/^\/+|\/+$/g, '')
  return root === '' ? DEFAULT_REPO_ROOT : root
}

interface RemoteDocument {
  id: string
  updatedAt: string | null
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/**
 * The documents a remote record lists under `documents`: an object keyed by
 * document id, or an array of entries with an `id`.
 */
export function remoteDocuments(record: unknown): RemoteDocument[] | null {
  if (!isObject(record)) return null
  const documents = record.documents
  const entry = (id: string, value: unknown): RemoteDocument => ({
    id,
    updatedAt: isObject(value) && typeof value.updatedAt === 'string' ? value.updatedAt : null,
  })
  if (Array.isArray(documents)) {
    return documents.filter(d => isObject(d) && typeof d.id === 'string' && d.id !== '')
      .map(d => entry((d as Record<string, unknown>).id as string, d))
  }
  if (isObject(documents)) return Object.entries(documents).map(([id, value]) => entry(id, value))
  return null
}

export interface PreviewSummary {
  /** In the local workspace only: a sync would add them to the repository. */
  localOnly: string[]
  /** In the repository only: a sync would bring them into the workspace. */
  remoteOnly: string[]
  /** On both sides with a different last change. */
  changed: string[]
  /** On both sides with the same last change, or none recorded remotely. */
  unchanged: string[]
  /** Issues or discussions whose hidden marker names a document. */
  linkedItems: number
}

/** The value of `key=` in an item's hidden marker, as the back end reads it. */
export function markerAttribute(body: string, key: string): string | null {
  const at = body.indexOf(`${key}=`)
  if (at < 0) return null
  const rest = body.slice(at + key.length + 1)
  const end = rest.search(/[\s>]/)
  const value = (end < 0 ? rest : rest.slice(0, end)).trim().replace(/^["']+|["']+$/g, '')
  return value === '' ? null : value
}

/**
 * What a sync would change: documents are compared by id, with the remote
 * manifest's list (else the remote workspace record's) on one side and the
 * local workspace on the other.
 */
export function summarizePreview(local: Workspace | null, preview: SyncPreviewResult): PreviewSummary {
  const remote = remoteDocuments(preview.remoteManifest) ?? remoteDocuments(preview.remoteWorkspace) ?? []
  const remoteById = new Map(remote.map(d => [d.id, d]))
  const localDocs = local?.documents ?? []
  const localIds = new Set(localDocs.map(d => d.id))
  const summary: PreviewSummary = { localOnly: [], remoteOnly: [], changed: [], unchanged: [], linkedItems: 0 }
  for (const doc of localDocs) {
    const other = remoteById.get(doc.id)
    if (!other) summary.localOnly.push(doc.id)
    else if (other.updatedAt !== null && other.updatedAt !== doc.updatedAt) summary.changed.push(doc.id)
    else summary.unchanged.push(doc.id)
  }
  for (const doc of remote) {
    if (!localIds.has(doc.id)) summary.remoteOnly.push(doc.id)
  }
  summary.linkedItems = preview.remoteIssues.filter(i => markerAttribute(i.body, 'documentId') !== null).length
  return summary
}

/**
 * What an apply that failed half-way had written, as the preview after it
 * shows it beside the one before: a new head (the files' commit) and the new
 * issues or discussions whose marker names a document.
 */
export function writtenSince(before: SyncPreviewResult, after: SyncPreviewResult): string[] {
  const out: string[] = []
  if (after.headSha !== before.headSha) out.push(`the files, in commit ${after.headSha}`)
  const known = new Set(before.remoteIssues.map(i => i.number))
  for (const item of after.remoteIssues) {
    if (!known.has(item.number) && markerAttribute(item.body, 'documentId') !== null) out.push(`#${item.number} ${item.title}`)
  }
  return out
}
