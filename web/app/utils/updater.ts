import { errorMessage, invoke } from './ipc'

interface UpdateInfo {
  version?: unknown
}

/**
 * Whether a failed update check is only the window's lack of permission: the
 * normal case, dropped without a message.
 */
export function isPermissionRefusal(message: string): boolean {
  const lower = message.toLowerCase()
  return lower.includes('not allowed') || lower.includes('updater:allow-check') || lower.includes('permission')
}

/**
 * Asks the back end for an update. Returns the notice to show, or null when
 * there is none; any failure other than a permission refusal goes to the
 * console.
 */
export async function checkForUpdate(call: typeof invoke = invoke): Promise<string | null> {
  try {
    const update = await call<UpdateInfo | null>('plugin:updater|check')
    return update && typeof update.version === 'string' ? `Update ${update.version} available` : null
  } catch (reason) {
    const message = errorMessage(reason)
    if (!isPermissionRefusal(message)) console.error(message)
    return null
  }
}
