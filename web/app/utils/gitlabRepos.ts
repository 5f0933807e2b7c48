/**
 * The GitLab project a workspace syncs with, for the Sync Center: the
 * projects the account can work in, their branches, the namespaces (the
 * user's own and the groups) a new project can go in, and the workspaces a
 * project holds. The answers share the GitHub records.
 */
import { invoke, type Invoke } from './ipc'
import type {
  AccessibleRepoPage, BranchCreateResult, BranchInfo, RemoteWorkspaceList, RepoCreateResult,
} from './githubRepos'

export interface GitLabNamespace {
  /** The namespace's numeric id, as text. */
  id: string
  owner: string
  label: string
  kind: 'personal' | 'group'
}

export type GitLabVisibility = 'private' | 'internal' | 'public'

export function listGitlabProjects(cursor: string | null = null, call: Invoke = invoke): Promise<AccessibleRepoPage> {
  return call<AccessibleRepoPage>('gitlab_repo_list_accessible', { cursor })
}

export function listGitlabBranches(owner: string, repo: string, call: Invoke = invoke): Promise<BranchInfo[]> {
  return call<BranchInfo[]>('gitlab_repo_list_branches', { owner, repo })
}

export function createGitlabBranch(owner: string, repo: string, branch: string, fromBranch: string | null,
  call: Invoke = invoke): Promise<BranchCreateResult> {
  return call<BranchCreateResult>('gitlab_repo_create_branch', { owner, repo, branch, fromBranch })
}

export function listGitlabNamespaces(call: Invoke = invoke): Promise<GitLabNamespace[]> {
  return call<GitLabNamespace[]>('gitlab_repo_list_namespaces')
}

/** Creates the project in the namespace (its id decides where; its path names the owner). */
export function createGitlabProject(namespace: GitLabNamespace, repo: string, visibility: GitLabVisibility,
  description: string, call: Invoke = invoke): Promise<RepoCreateResult> {
  return call<RepoCreateResult>('gitlab_repo_create', {
    namespaceId: namespace.id,
    owner: namespace.owner,
    repo,
    visibility,
    description: description.trim() === '' ? null : description,
  })
}

export function listGitlabWorkspaces(owner: string, repo: string, branch: string, repoRoot: string,
  call: Invoke = invoke): Promise<RemoteWorkspaceList> {
  return call<RemoteWorkspaceList>('gitlab_repo_workspaces_list', { owner, repo, branch, repoRoot })
}
