/**
 * GitHub sign-in for the Sync Center: the connection status, a personal
 * access token, and the OAuth device flow. The back end keeps the tokens in
 * the desktop keyring; this side only shows what it reports.
 */
import { errorMessage, invoke, type Invoke } from './ipc'
import type { DeviceFlowStart, ProviderAuthStatus, ProviderUser } from '../types/commands'

export type { DeviceFlowStart, ProviderAuthStatus, ProviderUser }

/** How long the page waits between two token requests of the device flow. */
export const DEVICE_POLL_INTERVAL_MS = 5500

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
  return message.includes('authorization_pending') || message.includes('slow_down')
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
  /** Told before each wait, with the message that asked for it. */
  onPending?: (message: string) => void
}

/**
 * Asks for the token every interval until the back end answers with a status
 * or with a message other than "authorization_pending" / "slow_down".
 */
export async function pollDeviceFlow(deviceCode: string, options: PollOptions = {}): Promise<PollOutcome> {
  const call = options.call ?? invoke
  const interval = options.intervalMs ?? DEVICE_POLL_INTERVAL_MS
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>(resolve => setTimeout(resolve, ms)))
  for (;;) {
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
      options.onPending?.(message)
    }
  }
}
