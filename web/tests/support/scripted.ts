import type { Invoke } from '../../app/utils/ipc'

/**
 * A back end that answers calls from a script, in order: a string is a
 * failure message, anything else a result. `calls` records what was asked.
 */
export function scripted(answers: unknown[]) {
  const calls: Array<{ name: string, args: unknown }> = []
  const call = (async (name: string, args?: Record<string, unknown>) => {
    calls.push({ name, args })
    const next = answers.shift()
    if (typeof next === 'string') throw next
    return next
  }) as Invoke
  return { call, calls }
}
