import { afterEach, describe, expect, it, vi } from 'vitest'
import { checkForUpdate } from '../app/utils/updater'

afterEach(() => vi.restoreAllMocks())

describe('checkForUpdate', () => {
  it('announces a found update and nothing otherwise', async () => {
    await expect(checkForUpdate((async () => ({ version: '1.2.0' })) as never)).resolves.toBe('Update 1.2.0 available')
    await expect(checkForUpdate((async () => null) as never)).resolves.toBeNull()
  })

  it.each([
    ['Command plugin:updater|check not allowed by ACL', false],
    ['updater:allow-check is missing', false],
    ['Permission denied', false],
    ['Could not fetch a valid release JSON from the remote', true],
  ])('on failure "%s" writes to the console: %s', async (message, logged) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(checkForUpdate((() => Promise.reject(message)) as never)).resolves.toBeNull()
    expect(errors).toHaveBeenCalledTimes(logged ? 1 : 0)
  })
})
