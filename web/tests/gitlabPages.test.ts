import { describe, expect, it } from 'vitest'

import { GITLAB_PAGES_JOB, buildGitlabSiteFiles, gitlabCollabFeed, publishGitlabPages } from '../app/utils/gitlabPages'
import { fakeShell } from './support/shell'

describe('GitLab Pages and feed', () => {
  const workspace = { currentId: 'a', documents: [{ id: 'a', markdown: '# Field notes\n\nText', updatedAt: '' }] }

  it('puts the site under public/ with the job that publishes it', () => {
    const files = buildGitlabSiteFiles(workspace, true, md => `<p>${md.length}</p>`)
    expect(files.map(f => f.path)).toEqual(['public/index.html', 'public/field-notes.html', '.gitlab-ci.yml'])
    expect(files[0]!.content).toContain('<a href="field-notes.html">Field notes</a>')
    expect(files[2]!.content).toBe(GITLAB_PAGES_JOB)
    expect(GITLAB_PAGES_JOB).toMatch(/^pages:\n[\s\S]*artifacts:\n {4}paths:\n {6}- public\n$/)
    expect(buildGitlabSiteFiles(workspace, false).map(f => f.path)).toEqual(['public/index.html', 'public/field-notes.html'])
  })

  it('calls the GitLab commands with the GitHub arguments', async () => {
    const shell = fakeShell({
      gitlab_pages_publish: () => ({ ok: true }),
      gitlab_collab_feed: () => ({ events: [{ id: '1', actor: 'ann' }] }),
    })
    await publishGitlabPages('group/sub', 'site', '', [{ path: 'public/index.html', content: 'x' }], null, shell.invoke)
    expect(await gitlabCollabFeed('group/sub', 'site', shell.invoke)).toEqual([{ id: '1', actor: 'ann' }])
    expect(shell.calls).toEqual([
      ['gitlab_pages_publish', { owner: 'group/sub', repo: 'site', branch: '', files: [{ path: 'public/index.html', content: 'x' }], expectedHeadSha: null }],
      ['gitlab_collab_feed', { owner: 'group/sub', repo: 'site' }],
    ])
  })
})
