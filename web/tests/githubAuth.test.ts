import { describe, expect, it } from 'vitest'

import { isPendingMessage, pollDeviceFlow } from '../app/utils/githubAuth'
import { scripted } from './support/scripted'

const connected = {
  available: true, connected: true, tokenStored: true, authMethod: 'oauth',
  user: { username: 'octo', name: null, avatarUrl: null }, message: 'Connected as octo',
}

describe('device flow polling', () => {
  it('keeps asking while GitHub says pending or slow down, each slow down adding five seconds', async () => {
    const { call, calls } = scripted([
      'OAuth error: slow_down', 'OAuth error: authorization_pending', 'OAuth error: slow_down', connected,
    ])
    const waits: number[] = []
    const pending: string[] = []
    const outcome = await pollDeviceFlow('dev-code', {
      call,
      sleep: async (ms) => { waits.push(ms) },
      onPending: text => pending.push(text),
    })
    expect(outcome).toEqual({ kind: 'connected', status: connected })
    expect(waits).toEqual([5500, 10500, 10500, 15500])
    expect(pending).toEqual(Array(4).fill('Waiting for you to confirm on GitHub…'))
    expect(calls).toHaveLength(4)
    expect(calls[0]).toEqual({
      name: 'github_auth_complete_oauth',
      args: { code: 'dev-code', state: '', codeVerifier: '', redirectUri: '' },
    })
  })

  it('stops on any other message and shows it', async () => {
    const { call } = scripted(['OAuth error: authorization_pending', 'OAuth error: expired_token'])
    const outcome = await pollDeviceFlow('d', { call, sleep: async () => {} })
    expect(outcome).toEqual({ kind: 'failed', message: 'OAuth error: expired_token' })
  })

  it('stops without a request once cancelled', async () => {
    const { call, calls } = scripted([connected])
    const outcome = await pollDeviceFlow('d', { call, sleep: async () => {}, cancelled: () => true })
    expect(outcome).toEqual({ kind: 'cancelled' })
    expect(calls).toHaveLength(0)
  })

  it('knows the two words that mean try again', () => {
    expect(isPendingMessage('OAuth error: authorization_pending')).toBe(true)
    expect(isPendingMessage('OAuth error: slow_down')).toBe(true)
    expect(isPendingMessage('OAuth error: access_denied')).toBe(false)
  })
})
