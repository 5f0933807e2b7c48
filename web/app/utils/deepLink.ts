/**
 * Deep links into the program, delivered by the shell as the
 * "deep-link://new-url" event with a list of URL texts.
 *
 * The one link handled is GitLab's sign-in redirect,
 * "vellumcraft://oauth/gitlab?code=...&state=...". It is accepted only for
 * the sign-in this page started: the page remembers that sign-in's state,
 * PKCE verifier and redirect address (in memory, for at most ten minutes, and
 * for one use), and a link whose `state` differs is rejected. Only then is
 * the code exchanged through `gitlab_auth_complete_oauth`.
 */
import { errorMessage, invoke, listen, type UnlistenFn } from './ipc'

export const DEEP_LINK_EVENT = 'deep-link://new-url'
export const GITLAB_REDIRECT_PREFIX = 'vellumcraft://oauth/gitlab'
/** How long a started sign-in waits for its redirect. */
export const SIGN_IN_TTL_MS = 600_000

export interface GitLabSignIn {
  state: string
  codeVerifier: string
  redirectUri: string
}

let pending: (GitLabSignIn & { until: number }) | null = null

/** Called when the page starts a GitLab sign-in; replaces any earlier one. */
export function rememberGitLabSignIn(signIn: GitLabSignIn, now = Date.now()): void {
  pending = { ...signIn, until: now + SIGN_IN_TTL_MS }
}

export function forgetGitLabSignIn(): void {
  pending = null
}

export type DeepLinkOutcome =
  | { kind: 'connected', message: string }
  | { kind: 'rejected', message: string }
  | { kind: 'failed', message: string }

export const REJECTED_MESSAGE = 'GitLab sign-in link rejected: it does not belong to a sign-in started here.'

interface ProviderAuthStatus {
  message?: unknown
}

/** Handles one GitLab redirect link. */
export async function completeGitLabSignIn(link: string, call: typeof invoke = invoke, now = Date.now()): Promise<DeepLinkOutcome> {
  let params: URLSearchParams
  try {
    params = new URL(link).searchParams
  } catch {
    return { kind: 'rejected', message: REJECTED_MESSAGE }
  }
  const state = params.get('state')
  const current = pending && pending.until > now ? pending : null
  if (!current || state === null || state !== current.state) return { kind: 'rejected', message: REJECTED_MESSAGE }
  // The sign-in is spent, whatever the exchange gives: a code is good once.
  pending = null

  const code = params.get('code')
  if (!code) {
    const reason = params.get('error_description') || params.get('error') || 'the link carries no authorization code'
    return { kind: 'failed', message: `GitLab sign-in failed: ${reason}` }
  }
  try {
    const status = await call('gitlab_auth_complete_oauth', {
      code,
      state: current.state,
      codeVerifier: current.codeVerifier,
      redirectUri: current.redirectUri,
    })
    const message = status && typeof status.message === 'string' && status.message ? status.message : 'Connected to GitLab'
    return { kind: 'connected', message }
  } catch (reason) {
    return { kind: 'failed', message: `GitLab sign-in failed: ${errorMessage(reason)}` }
  }
}

/** The links of one event that this page handles, in order. */
export function gitLabLinks(payload: unknown): string[] {
  const urls = typeof payload === 'string' ? [payload] : Array.isArray(payload) ? payload : []
  return urls.filter((u): u is string => typeof u === 'string' && u.startsWith(GITLAB_REDIRECT_PREFIX))
}

/**
 * Listens for deep links and reports what became of each GitLab redirect.
 * Returns the function that stops listening.
 */
export function listenForDeepLinks(
  report: (outcome: DeepLinkOutcome) => void,
  deps: { listen?: typeof listen, call?: typeof invoke } = {},
): UnlistenFn {
  const subscribe = deps.listen ?? listen
  return subscribe<unknown>(DEEP_LINK_EVENT, (payload) => {
    // One after another, so two links of one event cannot both use the sign-in.
    void gitLabLinks(payload).reduce<Promise<void>>(
      (previous, link) => previous.then(() => completeGitLabSignIn(link, deps.call).then(report)),
      Promise.resolve(),
    )
  })
}
