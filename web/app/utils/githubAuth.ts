/**
 * GitHub sign-in for the Sync Center: the connection status, a personal
 * access token, and the OAuth device flow. The back end keeps the tokens in
 * the desktop keyring; this side only shows what it reports.
 */
import { errorMessage, invoke, type Invoke } from './ipc'
import type { DeviceFlowStart, ProviderAuthStatus, ProviderUser } from '../types/commands'

export type { DeviceFlowStart, ProviderAuthStatus, ProviderUser }

/** How long the page first waits between two token requests of the device flow. */
export const DEVICE_POLL_INTERVAL_MS = 5500
/** What each "slow_down" answer adds to the wait, for the rest of the flow. */
export const DEVICE_SLOW_DOWN_MS = 5000
/** What the page shows while GitHub waits for the person to enter the code. */
export const DEVICE_WAITING_TEXT = 'Waiting for you to confirm on GitHub…'

export type { Invoke }

export function githubStatus(call: Invoke = invoke): Promise<ProviderAuthStatus> {
  return call('github_auth_status')
}

export async function connectWithToken(token: string, call: Invoke = invoke): Promise<ProviderAuthStatus> {
  await call('github_auth_set_pat', { token })
  return githubStatus(call)
}

export async function disconnectGithub(call: Invoke = invoke): Promise<ProviderAuthStatus> {
  await call('github_auth_clear_pat')
  return githubStatus(call)
}

/** Null when the device flow can be offered, else what it lacks. */
export function deviceFlowCheck(call: Invoke = invoke): Promise<string | null> {
  return call('github_auth_sign_in_check')
}

export function beginDeviceFlow(call: Invoke = invoke): Promise<DeviceFlowStart> {
  return call('github_auth_begin_oauth')
}

/** A message of the token request that means "ask again later". */
export function isPendingMessage(message: string): boolean {
  return message.includes('authorization_pending') || isSlowDownMessage(message)
}

/** A message of the token request that means "ask again, less often". */
export function isSlowDownMessage(message: string): boolean {
  return message.includes('slow_down')
}

export type PollOutcome =
  | { kind: 'connected', status: ProviderAuthStatus }
  | { kind: 'failed', message: string }
  | { kind: 'cancelled' }

export interface PollOptions {
  call?: Invoke
  intervalMs?: number
  /** Waits; replaced in tests. */
  sleep?: (ms: number) => Promise<void>
  /** Polling stops when this returns true. */
  cancelled?: () => boolean
  /** Told before each wait, with the text to show meanwhile. */
  onPending?: (waiting: string) => void
}

/**
 * Asks for the token every interval until the back end answers with a status
 * or with a message other than "authorization_pending" / "slow_down". Each
 * "slow_down" lengthens the interval by five seconds for the rest of the
 * flow, as the device flow's rules ask (RFC 8628, section 3.5).
 */
export async function pollDeviceFlow(deviceCode: string, options: PollOptions = {}): Promise<PollOutcome> {
  const call = options.call ?? invoke
  let interval = options.intervalMs ?? DEVICE_POLL_INTERVAL_MS
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>(resolve => setTimeout(resolve, ms)))
  for (;;) {
    options.onPending?.(DEVICE_WAITING_TEXT)
    await sleep(interval)
    if (options.cancelled?.()) return { kind: 'cancelled' }
    try {
      const status = await call('github_auth_complete_oauth', {
        code: deviceCode,
        state: '',
        codeVerifier: '',
        redirectUri: '',
      })
      return { kind: 'connected', status }
    } catch (reason) {
      const message = errorMessage(reason)
      if (!isPendingMessage(message)) return { kind: 'failed', message }
      if (isSlowDownMessage(message)) interval += DEVICE_SLOW_DOWN_MS
    }
  }
}
