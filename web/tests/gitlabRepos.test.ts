import { describe, expect, it } from 'vitest'

import {
  applyGitlabSync, createGitlabProject, gitlabSyncPreview, listGitlabProjects, listGitlabWorkspaces,
} from '../app/utils/gitlabRepos'
import { fakeShell } from './support/shell'

describe('GitLab project commands', () => {
  it('creates a project in the chosen namespace by its id, leaving out a blank description', async () => {
    const shell = fakeShell({ gitlab_repo_create: () => ({ ok: true }) })
    const namespace = { id: '70101', owner: 'team/sub', label: 'Team / Sub (team/sub)', kind: 'group' as const }
    await createGitlabProject(namespace, 'notes', 'internal', '  ', shell.invoke)
    await createGitlabProject(namespace, 'notes', 'private', 'Team notes', shell.invoke)
    expect(shell.calls).toEqual([
      ['gitlab_repo_create', { namespaceId: '70101', owner: 'team/sub', repo: 'notes', visibility: 'internal', description: null }],
      ['gitlab_repo_create', { namespaceId: '70101', owner: 'team/sub', repo: 'notes', visibility: 'private', description: 'Team notes' }],
    ])
  })

  it('passes the page cursor and the workspace folder through', async () => {
    const shell = fakeShell({
      gitlab_repo_list_accessible: () => ({ repos: [], cursor: null }),
      gitlab_repo_workspaces_list: () => ({ ok: true }),
    })
    await listGitlabProjects(null, shell.invoke)
    await listGitlabProjects('2', shell.invoke)
    await listGitlabWorkspaces('group/sub', 'site', 'main', '.vellumcraft', shell.invoke)
    expect(shell.calls).toEqual([
      ['gitlab_repo_list_accessible', { cursor: null }],
      ['gitlab_repo_list_accessible', { cursor: '2' }],
      ['gitlab_repo_workspaces_list', { owner: 'group/sub', repo: 'site', branch: 'main', repoRoot: '.vellumcraft' }],
    ])
  })

  it('previews and applies a sync in one call each, with the previewed head', async () => {
    const shell = fakeShell({
      gitlab_sync_preview: () => ({ ok: true }),
      gitlab_sync_apply: () => ({ ok: true, headSha: 'h1' }),
    })
    await gitlabSyncPreview('group/sub', 'site', 'main', '.vellumcraft', shell.invoke)
    const payload = {
      files: [{ path: '.vellumcraft/manifest.json', content: '{}' }],
      deletePaths: ['.vellumcraft/docs/old.md'],
      issueOps: [{ kind: 'upsert_issue' as const, documentId: 'a', title: 'A', body: 'b', labels: ['vellumcraft'] }],
    }
    await applyGitlabSync({ owner: 'group/sub', repo: 'site', branch: 'main', remoteRoot: '.vellumcraft', expectedHeadSha: 'h0', payload }, shell.invoke)
    expect(shell.calls).toEqual([
      ['gitlab_sync_preview', { owner: 'group/sub', repo: 'site', branch: 'main', remoteRoot: '.vellumcraft' }],
      ['gitlab_sync_apply', {
        owner: 'group/sub', repo: 'site', branch: 'main', remoteRoot: '.vellumcraft', expectedHeadSha: 'h0',
        commitMessage: null, files: payload.files, deletePaths: payload.deletePaths, issueOps: payload.issueOps,
      }],
    ])
  })
})
