/**
 * The GitLab project a workspace syncs with, for the Sync Center: the
 * projects the account can work in, their branches, the namespaces (the
 * user's own and the groups) a new project can go in, and the workspaces a
 * project holds. The answers share the GitHub records.
 */
import { invoke, type Invoke } from './ipc'
import type {
  AccessibleRepoPage, BranchCreateResult, BranchInfo, RemoteWorkspaceList, RepoCreateResult, SyncPreviewResult,
} from './githubRepos'
import type { SyncApplyResult, SyncPayload } from './githubSync'
import type { NamespaceItem } from '../types/commands'

export type GitLabNamespace = NamespaceItem

export type GitLabVisibility = 'private' | 'internal' | 'public'

export function listGitlabProjects(cursor: string | null = null, call: Invoke = invoke): Promise<AccessibleRepoPage> {
  return call('gitlab_repo_list_accessible', { cursor })
}

export function listGitlabBranches(owner: string, repo: string, call: Invoke = invoke): Promise<BranchInfo[]> {
  return call('gitlab_repo_list_branches', { owner, repo })
}

export function createGitlabBranch(owner: string, repo: string, branch: string, fromBranch: string | null,
  call: Invoke = invoke): Promise<BranchCreateResult> {
  return call('gitlab_repo_create_branch', { owner, repo, branch, fromBranch })
}

export function listGitlabNamespaces(call: Invoke = invoke): Promise<GitLabNamespace[]> {
  return call('gitlab_repo_list_namespaces')
}

/** Creates the project in the namespace (its id decides where; its path names the owner). */
export function createGitlabProject(namespace: GitLabNamespace, repo: string, visibility: GitLabVisibility,
  description: string, call: Invoke = invoke): Promise<RepoCreateResult> {
  return call('gitlab_repo_create', {
    namespaceId: namespace.id,
    owner: namespace.owner,
    repo,
    visibility,
    description: description.trim() === '' ? null : description,
  })
}

export function listGitlabWorkspaces(owner: string, repo: string, branch: string, repoRoot: string,
  call: Invoke = invoke): Promise<RemoteWorkspaceList> {
  return call('gitlab_repo_workspaces_list', { owner, repo, branch, repoRoot })
}

/** The preview of a sync: GitLab carries documents and comments as issues and notes only. */
export function gitlabSyncPreview(owner: string, repo: string, branch: string, remoteRoot: string,
  call: Invoke = invoke): Promise<SyncPreviewResult> {
  return call('gitlab_sync_preview', { owner, repo, branch, remoteRoot })
}

export interface GitlabApplyRequest {
  owner: string
  repo: string
  branch: string
  remoteRoot: string
  /** The head the preview saw; the back end refuses a branch that moved since. */
  expectedHeadSha: string
  /** Blank: the back end's default message. */
  commitMessage?: string
  payload: SyncPayload
}

/** Applies a sync in one call: the files, the deletions and the issue operations. */
export function applyGitlabSync(request: GitlabApplyRequest, call: Invoke = invoke): Promise<SyncApplyResult> {
  const { owner, repo, branch, remoteRoot, expectedHeadSha, payload } = request
  return call('gitlab_sync_apply', {
    owner, repo, branch, remoteRoot, expectedHeadSha, commitMessage: request.commitMessage ?? null,
    files: payload.files, deletePaths: payload.deletePaths, issueOps: payload.issueOps,
  })
}
