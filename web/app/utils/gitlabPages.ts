/**
 * Publishing a workspace to GitLab Pages and the project's collaboration
 * feed, for the Sync Center. GitLab serves what a project's "pages" job
 * leaves in its public/ folder, so the site goes there, with a job that
 * publishes it as it stands. The answers share the GitHub records.
 */
import { invoke, type Invoke } from './ipc'
import type { Workspace } from './editorWorkspace'
import { buildSiteFiles, type CollabFeedItem, type PagesPublishResult, type RepoFileInput } from './githubSync'

export const GITLAB_PAGES_JOB_PATH = '.gitlab-ci.yml'

/** A CI configuration whose one job publishes public/ unchanged. */
export const GITLAB_PAGES_JOB = [
  'pages:',
  '  stage: deploy',
  '  script:',
  '    - echo "Publishing the site in public/"',
  '  artifacts:',
  '    paths:',
  '      - public',
  '',
].join('\n')

/** The site under public/, with the Pages job when `withJob` (it replaces the project's CI configuration). */
export function buildGitlabSiteFiles(workspace: Workspace, withJob: boolean,
  render?: (markdown: string) => string): RepoFileInput[] {
  const files = buildSiteFiles(workspace, render)
    .filter(f => f.path !== '.nojekyll')
    .map(f => ({ path: `public/${f.path}`, content: f.content }))
  if (withJob) files.push({ path: GITLAB_PAGES_JOB_PATH, content: GITLAB_PAGES_JOB })
  return files
}

export function publishGitlabPages(owner: string, repo: string, branch: string, files: RepoFileInput[],
  expectedHeadSha: string | null, call: Invoke = invoke): Promise<PagesPublishResult> {
  return call('gitlab_pages_publish', { owner, repo, branch, files, expectedHeadSha })
}

export async function gitlabCollabFeed(owner: string, repo: string, call: Invoke = invoke): Promise<CollabFeedItem[]> {
  const result = await call('gitlab_collab_feed', { owner, repo })
  return result.events
}
