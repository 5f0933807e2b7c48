/**
 * The providers the Sync Center works with, behind one interface: what a
 * provider panel needs to sign in, pick a repository (GitLab: a project), a
 * branch and a workspace, preview and apply a sync, publish to its pages and
 * read its collaboration feed. The panel (components/SyncProvider.vue) is
 * written once against this interface; each provider's object maps it onto
 * that provider's commands. Sign-in flows differ too much to share and come
 * as components of their own (GithubSignIn, GitlabSignIn).
 */
import { invoke, type Invoke } from './ipc'
import type { Workspace } from './editorWorkspace'
import { connectWithToken, disconnectGithub, githubStatus } from './githubAuth'
import { connectGitlabWithToken, disconnectGitlab, gitlabStatus } from './gitlabAuth'
import {
  createBranch, createRepo, listAccessibleRepos, listBranches, listNamespaces, listWorkspaces, syncPreview,
  type CommentMode,
} from './githubRepos'
import { applySync, buildSiteFiles, collabFeed, publishPages, type SyncPayload } from './githubSync'
import {
  applyGitlabSync, createGitlabBranch, createGitlabProject, gitlabSyncPreview, listGitlabBranches,
  listGitlabNamespaces, listGitlabProjects, listGitlabWorkspaces, type GitLabVisibility,
} from './gitlabRepos'
import { buildGitlabSiteFiles, gitlabCollabFeed, publishGitlabPages } from './gitlabPages'
import type {
  AccessibleRepoPage, BranchCreateResult, BranchInfo, CollabFeedItem, NamespaceItem, PagesPublishResult,
  ProviderAuthStatus, RemoteWorkspaceList, RepoCreateResult, SyncApplyResult, SyncPreviewResult,
} from '../types/commands'

export type ProviderId = 'github' | 'gitlab'

/** The repository (project) a panel works on. */
export interface RepoRef {
  owner: string
  name: string
  defaultBranch: string
}

/** Where a sync reads and writes: a branch and a workspace folder of a repository. */
export interface SyncTarget {
  repo: RepoRef
  branch: string
  remoteRoot: string
  commentMode: CommentMode
}

export interface ApplyOptions {
  /** The head the preview saw; the back end refuses a branch that moved since. */
  expectedHeadSha: string
  /** Blank: the back end's default message. */
  commitMessage: string
  payload: SyncPayload
}

export interface SyncProvider {
  id: ProviderId
  /** The provider's name as the page shows it. */
  name: string
  /** What the provider calls a repository, and the heading of its panel. */
  repoNoun: 'repository' | 'project'
  repoHeading: string
  /** How documents and comments can be carried; the first is the default. */
  commentModes: CommentMode[]
  visibilities: string[]
  /** Which member of a namespace the creation form's choice holds. */
  namespaceKey: 'owner' | 'id'
  /** The offer to write, with the pages, the job that serves them; null when the provider needs none. */
  pagesJob: string | null

  status: () => Promise<ProviderAuthStatus>
  saveToken: (token: string) => Promise<ProviderAuthStatus>
  disconnect: () => Promise<ProviderAuthStatus>

  listRepos: (cursor: string | null) => Promise<AccessibleRepoPage>
  listNamespaces: () => Promise<NamespaceItem[]>
  createRepo: (namespace: NamespaceItem, name: string, visibility: string, description: string) => Promise<RepoCreateResult>
  listBranches: (repo: RepoRef) => Promise<BranchInfo[]>
  createBranch: (repo: RepoRef, branch: string, fromBranch: string | null) => Promise<BranchCreateResult>
  listWorkspaces: (repo: RepoRef, branch: string, repoRoot: string) => Promise<RemoteWorkspaceList>

  preview: (target: SyncTarget) => Promise<SyncPreviewResult>
  apply: (target: SyncTarget, options: ApplyOptions) => Promise<SyncApplyResult>
  publish: (repo: RepoRef, branch: string, workspace: Workspace, withJob: boolean) => Promise<PagesPublishResult>
  feed: (repo: RepoRef) => Promise<CollabFeedItem[]>
}

/** What a provider panel hands its sign-in slot. */
export interface SignInSlot {
  /** A step of the panel's own is running. */
  busy: boolean
  /** Runs a step that ends with the connection status. */
  run: (action: () => Promise<ProviderAuthStatus>) => Promise<void>
  /** Shows a failure; none clears it. */
  fail: (message: string | null) => void
}

export function githubProvider(call: Invoke = invoke): SyncProvider {
  return {
    id: 'github',
    name: 'GitHub',
    repoNoun: 'repository',
    repoHeading: 'Repository',
    commentModes: ['issues', 'discussions'],
    visibilities: ['private', 'public'],
    namespaceKey: 'owner',
    pagesJob: null,
    status: () => githubStatus(call),
    saveToken: token => connectWithToken(token, call),
    disconnect: () => disconnectGithub(call),
    listRepos: cursor => listAccessibleRepos(cursor, call),
    listNamespaces: () => listNamespaces(call),
    createRepo: (namespace, name, visibility, description) =>
      createRepo(namespace.owner, name, visibility === 'public' ? 'public' : 'private', description, call),
    listBranches: repo => listBranches(repo.owner, repo.name, call),
    createBranch: (repo, branch, from) => createBranch(repo.owner, repo.name, branch, from, call),
    listWorkspaces: (repo, branch, root) => listWorkspaces(repo.owner, repo.name, branch, root, call),
    preview: target => syncPreview({
      owner: target.repo.owner, repo: target.repo.name, branch: target.branch, remoteRoot: target.remoteRoot,
      commentMode: target.commentMode,
    }, call),
    apply: (target, options) => applySync({
      owner: target.repo.owner, repo: target.repo.name, branch: target.branch, remoteRoot: target.remoteRoot,
      commentMode: target.commentMode, ...options,
    }, call),
    publish: (repo, branch, workspace) => publishPages(repo.owner, repo.name, branch, buildSiteFiles(workspace), null, call),
    feed: repo => collabFeed(repo.owner, repo.name, call),
  }
}

export function gitlabProvider(call: Invoke = invoke): SyncProvider {
  return {
    id: 'gitlab',
    name: 'GitLab',
    repoNoun: 'project',
    repoHeading: 'GitLab project',
    commentModes: ['issues'],
    visibilities: ['private', 'internal', 'public'],
    namespaceKey: 'id',
    pagesJob: 'Write the Pages job (replaces the project\'s .gitlab-ci.yml)',
    status: () => gitlabStatus(call),
    saveToken: token => connectGitlabWithToken(token, call),
    disconnect: () => disconnectGitlab(call),
    listRepos: cursor => listGitlabProjects(cursor, call),
    listNamespaces: () => listGitlabNamespaces(call),
    createRepo: (namespace, name, visibility, description) =>
      createGitlabProject(namespace, name, visibility as GitLabVisibility, description, call),
    listBranches: repo => listGitlabBranches(repo.owner, repo.name, call),
    createBranch: (repo, branch, from) => createGitlabBranch(repo.owner, repo.name, branch, from, call),
    listWorkspaces: (repo, branch, root) => listGitlabWorkspaces(repo.owner, repo.name, branch, root, call),
    preview: target => gitlabSyncPreview(target.repo.owner, target.repo.name, target.branch, target.remoteRoot, call),
    apply: (target, options) => applyGitlabSync({
      owner: target.repo.owner, repo: target.repo.name, branch: target.branch, remoteRoot: target.remoteRoot, ...options,
    }, call),
    publish: (repo, branch, workspace, withJob) =>
      publishGitlabPages(repo.owner, repo.name, branch, buildGitlabSiteFiles(workspace, withJob), null, call),
    feed: repo => gitlabCollabFeed(repo.owner, repo.name, call),
  }
}
