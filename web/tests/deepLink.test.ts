import { afterEach, describe, expect, it } from 'vitest'

import {
  DEEP_LINK_EVENT,
  REJECTED_MESSAGE,
  SIGN_IN_TTL_MS,
  completeGitLabSignIn,
  forgetGitLabSignIn,
  listenForDeepLinks,
  rememberGitLabSignIn,
  type DeepLinkOutcome,
} from '../app/utils/deepLink'
import { fakeShell, type Handler } from './support/shell'

const signIn = { state: 's-1', codeVerifier: 'v'.repeat(86), redirectUri: 'vellumcraft://oauth/gitlab' }
const connected: Handler = () => ({ connected: true, message: 'Connected as ada' })

afterEach(() => forgetGitLabSignIn())

describe('the GitLab sign-in redirect', () => {
  it('completes the sign-in started here with its code, state, verifier and redirect address, once', async () => {
    const shell = fakeShell({ gitlab_auth_complete_oauth: connected })
    rememberGitLabSignIn(signIn)
    const link = 'vellumcraft://oauth/gitlab?code=abc%2B1&state=s-1'
    expect(await completeGitLabSignIn(link, shell.invoke)).toEqual({ kind: 'connected', message: 'Connected as ada' })
    expect(shell.calls).toEqual([['gitlab_auth_complete_oauth', { code: 'abc+1', ...signIn }]])
    // The same link again finds no sign-in waiting.
    expect(await completeGitLabSignIn(link, shell.invoke)).toEqual({ kind: 'rejected', message: REJECTED_MESSAGE })
    expect(shell.calls).toHaveLength(1)
  })

  it.each([
    ['another state', 'vellumcraft://oauth/gitlab?code=c&state=forged', true],
    ['no state', 'vellumcraft://oauth/gitlab?code=c', true],
    ['an empty state', 'vellumcraft://oauth/gitlab?code=c&state=', true],
    ['no sign-in started', 'vellumcraft://oauth/gitlab?code=c&state=s-1', false],
  ])('rejects a link with %s without calling the back end', async (_, link, started) => {
    const shell = fakeShell({ gitlab_auth_complete_oauth: connected })
    if (started) rememberGitLabSignIn(signIn)
    expect(await completeGitLabSignIn(link, shell.invoke)).toEqual({ kind: 'rejected', message: REJECTED_MESSAGE })
    expect(shell.calls).toHaveLength(0)
    // A forged link does not cancel the sign-in it failed to match.
    if (started) {
      expect((await completeGitLabSignIn('vellumcraft://oauth/gitlab?code=c&state=s-1', shell.invoke)).kind).toBe('connected')
    }
  })

  it('rejects the redirect of a sign-in older than ten minutes', async () => {
    const shell = fakeShell({ gitlab_auth_complete_oauth: connected })
    rememberGitLabSignIn(signIn, 1_000)
    const outcome = await completeGitLabSignIn('vellumcraft://oauth/gitlab?code=c&state=s-1', shell.invoke, 1_000 + SIGN_IN_TTL_MS)
    expect(outcome.kind).toBe('rejected')
    expect(shell.calls).toHaveLength(0)
  })

  it.each([
    ['the command is not there yet', {}, 'vellumcraft://oauth/gitlab?code=c&state=s-1',
      'GitLab sign-in failed: Command gitlab_auth_complete_oauth not found'],
    ['the exchange fails', { gitlab_auth_complete_oauth: () => { throw new Error('OAuth error: invalid_grant') } },
      'vellumcraft://oauth/gitlab?code=c&state=s-1', 'GitLab sign-in failed: OAuth error: invalid_grant'],
    ['GitLab sent an error instead of a code', {}, 'vellumcraft://oauth/gitlab?error=access_denied&error_description=The+user+denied&state=s-1',
      'GitLab sign-in failed: The user denied'],
  ])('shows the failure when %s', async (_, handlers, link, message) => {
    const shell = fakeShell(handlers)
    rememberGitLabSignIn(signIn)
    expect(await completeGitLabSignIn(link, shell.invoke)).toEqual({ kind: 'failed', message })
  })
})

describe('the deep-link listener', () => {
  it('listens for the shell event and handles only GitLab redirects, in order', async () => {
    const shell = fakeShell({ gitlab_auth_complete_oauth: connected })
    let deliver: (payload: unknown) => void = () => {}
    const subscribed: string[] = []
    const outcomes: DeepLinkOutcome[] = []
    listenForDeepLinks(o => outcomes.push(o), {
      call: shell.invoke,
      listen: ((name: string, handler: (payload: unknown) => void) => {
        subscribed.push(name)
        deliver = handler
        return () => {}
      }) as never,
    })
    expect(subscribed).toEqual([DEEP_LINK_EVENT])

    rememberGitLabSignIn(signIn)
    deliver(['vellumcraft://open/doc?id=1', 'vellumcraft://oauth/gitlab?code=c&state=s-1', 42, 'vellumcraft://oauth/gitlab?code=d&state=s-1'])
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(outcomes).toEqual([
      { kind: 'connected', message: 'Connected as ada' },
      { kind: 'rejected', message: REJECTED_MESSAGE },
    ])
    expect(shell.calls).toEqual([['gitlab_auth_complete_oauth', { code: 'c', ...signIn }]])
  })
})
