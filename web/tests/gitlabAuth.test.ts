import { createHash } from 'node:crypto'

import { afterEach, describe, expect, it } from 'vitest'

import { completeGitLabSignIn, forgetGitLabSignIn, type GitLabSignIn } from '../app/utils/deepLink'
import { authorizeAddress, base64Url, beginGitlabSignIn, codeChallenge, connectGitlabWithToken } from '../app/utils/gitlabAuth'
import { fakeShell } from './support/shell'

const start = {
  clientId: 'app-1',
  scope: 'read_user api',
  redirectUri: 'vellumcraft://oauth/gitlab',
  authorizeUrl: 'https://gitlab.example.test/oauth/authorize',
}

afterEach(() => forgetGitLabSignIn())

describe('GitLab sign-in with PKCE', () => {
  it('derives the S256 challenge of the verifier', async () => {
    // The worked example of RFC 7636 (PKCE).
    expect(await codeChallenge('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).toBe('E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM')
    expect(base64Url(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe('-__-')
  })

  it('remembers a fresh state and verifier and opens the authorize page with the challenge', async () => {
    const shell = fakeShell({ gitlab_auth_begin_oauth: () => start })
    const remembered: GitLabSignIn[] = []
    const address = await beginGitlabSignIn(shell.invoke, s => remembered.push(s))
    expect(remembered).toHaveLength(1)
    const { state, codeVerifier, redirectUri } = remembered[0]!
    expect(state).toMatch(/^[A-Za-z0-9_-]{32}$/)
    expect(codeVerifier).toMatch(/^[A-Za-z0-9_-]{86}$/)
    expect(redirectUri).toBe('vellumcraft://oauth/gitlab')
    const url = new URL(address)
    expect(url.origin + url.pathname).toBe(start.authorizeUrl)
    expect(Object.fromEntries(url.searchParams)).toEqual({
      client_id: 'app-1',
      redirect_uri: 'vellumcraft://oauth/gitlab',
      response_type: 'code',
      scope: 'read_user api',
      state,
      code_challenge: createHash('sha256').update(codeVerifier).digest('base64url'),
      code_challenge_method: 'S256',
    })
    // A second sign-in makes new values.
    await beginGitlabSignIn(shell.invoke, s => remembered.push(s))
    expect(remembered[1]!.state).not.toBe(state)
    expect(remembered[1]!.codeVerifier).not.toBe(codeVerifier)
  })

  it('hands the remembered sign-in to the redirect link', async () => {
    const shell = fakeShell({
      gitlab_auth_begin_oauth: () => start,
      gitlab_auth_complete_oauth: () => ({ connected: true, message: 'Connected as jdoe' }),
    })
    const address = await beginGitlabSignIn(shell.invoke)
    const state = new URL(address).searchParams.get('state')!
    const outcome = await completeGitLabSignIn(`vellumcraft://oauth/gitlab?code=c1&state=${state}`, shell.invoke)
    expect(outcome).toEqual({ kind: 'connected', message: 'Connected as jdoe' })
    const [, args] = shell.calls[1]!
    expect(args.code).toBe('c1')
    expect(args.state).toBe(state)
    expect(createHash('sha256').update(args.codeVerifier).digest('base64url')).toBe(new URL(address).searchParams.get('code_challenge'))
  })

  it('fails without remembering anything when the back end has no application', async () => {
    const shell = fakeShell({
      gitlab_auth_begin_oauth: () => { throw new Error('QEL_GITLAB_CLIENT_ID not set: looked in the build settings') },
    })
    const remembered: GitLabSignIn[] = []
    await expect(beginGitlabSignIn(shell.invoke, s => remembered.push(s))).rejects.toBe('QEL_GITLAB_CLIENT_ID not set: looked in the build settings')
    expect(remembered).toEqual([])
  })

  it('saves a token and reads the status again', async () => {
    const shell = fakeShell({ gitlab_auth_set_pat: () => null, gitlab_auth_status: () => ({ connected: true }) })
    await connectGitlabWithToken('glpat-1', shell.invoke)
    expect(shell.commands()).toEqual(['gitlab_auth_set_pat', 'gitlab_auth_status'])
    expect(shell.calls[0]![1]).toEqual({ token: 'glpat-1' })
  })

  it('builds the address with every parameter encoded', () => {
    expect(authorizeAddress(start, 'a b', 'c+d')).toBe(
      'https://gitlab.example.test/oauth/authorize?client_id=app-1&redirect_uri=vellumcraft%3A%2F%2Foauth%2Fgitlab'
      + '&response_type=code&scope=read_user+api&state=a+b&code_challenge=c%2Bd&code_challenge_method=S256')
  })
})
