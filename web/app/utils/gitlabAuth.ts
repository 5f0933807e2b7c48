/**
 * GitLab sign-in for the Sync Center: the connection status, a personal
 * access token, and OAuth with PKCE. The back end keeps the tokens in the
 * desktop keyring and exchanges the code; this side makes the state and the
 * code verifier, remembers them for the redirect (see deepLink.ts), and
 * builds the address of GitLab's authorize page.
 */
import { errorMessage, invoke, type Invoke } from './ipc'
import { rememberGitLabSignIn, type GitLabSignIn } from './deepLink'
import type { GitLabOAuthStart, ProviderAuthStatus, ProviderUser } from '../types/commands'

export type { GitLabOAuthStart }
export type GitLabUser = ProviderUser
export type GitLabAuthStatus = ProviderAuthStatus

/** Random bytes of the state and of the verifier (the verifier has 86 characters). */
export const STATE_BYTES = 24
export const VERIFIER_BYTES = 64

export function gitlabStatus(call: Invoke = invoke): Promise<GitLabAuthStatus> {
  return call('gitlab_auth_status')
}

export async function connectGitlabWithToken(token: string, call: Invoke = invoke): Promise<GitLabAuthStatus> {
  await call('gitlab_auth_set_pat', { token })
  return gitlabStatus(call)
}

export async function disconnectGitlab(call: Invoke = invoke): Promise<GitLabAuthStatus> {
  await call('gitlab_auth_clear_pat')
  return gitlabStatus(call)
}

/**
 * Null when the OAuth sign-in can be offered, else what it lacks: starting
 * it sends nothing, and fails when no client id is configured.
 */
export async function gitlabSignInCheck(call: Invoke = invoke): Promise<string | null> {
  try {
    await call('gitlab_auth_begin_oauth')
    return null
  } catch (reason) {
    return errorMessage(reason)
  }
}

export function base64Url(bytes: Uint8Array): string {
  let binary = ''
  for (const b of bytes) binary += String.fromCharCode(b)
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

export function randomBase64Url(count: number): string {
  const bytes = new Uint8Array(count)
  crypto.getRandomValues(bytes)
  return base64Url(bytes)
}

/** The S256 code challenge of a verifier. */
export async function codeChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier))
  return base64Url(new Uint8Array(digest))
}

export function authorizeAddress(start: GitLabOAuthStart, state: string, challenge: string): string {
  const query = new URLSearchParams({
    client_id: start.clientId,
    redirect_uri: start.redirectUri,
    response_type: 'code',
    scope: start.scope,
    state,
    code_challenge: challenge,
    code_challenge_method: 'S256',
  })
  return `${start.authorizeUrl}?${query.toString()}`
}

/**
 * Starts a sign-in: asks the back end for the application, makes and
 * remembers a fresh state and verifier, and gives the authorize address to
 * open in the browser.
 */
export async function beginGitlabSignIn(
  call: Invoke = invoke,
  remember: (signIn: GitLabSignIn) => void = rememberGitLabSignIn,
): Promise<string> {
  const start = await call('gitlab_auth_begin_oauth')
  const state = randomBase64Url(STATE_BYTES)
  const codeVerifier = randomBase64Url(VERIFIER_BYTES)
  const challenge = await codeChallenge(codeVerifier)
  remember({ state, codeVerifier, redirectUri: start.redirectUri })
  return authorizeAddress(start, state, challenge)
}
