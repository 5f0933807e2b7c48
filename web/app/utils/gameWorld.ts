/**
 * The game page's view of the world: the back end owns the world and answers
 * `game_get_world` with its last snapshot, or null before a world exists.
 */
import { errorMessage, invoke } from './ipc'
import type { GameSnapshot } from '../types/commands'

export type { GameSnapshot }

export type GameWorldView =
  | { state: 'empty' }
  | { state: 'ready', world: GameSnapshot, facts: string[] }
  | { state: 'failed', message: string }

function count(value: unknown): number | null {
  return Array.isArray(value) ? value.length : null
}

/** Short lines about a snapshot, for the page's header. */
export function describeWorld(world: Record<string, unknown>): string[] {
  const facts: string[] = []
  if (typeof world.worldId === 'string' && world.worldId) facts.push(`World ${world.worldId}`)
  if (typeof world.seed === 'number' || typeof world.seed === 'string') facts.push(`Seed ${world.seed}`)
  if (typeof world.tickCount === 'number') facts.push(`Tick ${world.tickCount}`)
  const villages = count(world.villages)
  if (villages !== null) facts.push(`${villages} ${villages === 1 ? 'village' : 'villages'}`)
  const villagers = count(world.villagers)
  if (villagers !== null) facts.push(`${villagers} ${villagers === 1 ? 'villager' : 'villagers'}`)
  return facts
}

/**
 * The world to play: the one the back end holds, or else a new one from a
 * seed of the page's own.
 */
export async function startGameWorld(call: typeof invoke = invoke, seed: number = Date.now()): Promise<GameWorldView> {
  const view = await loadGameWorld(call)
  if (view.state !== 'empty') return view
  try {
    const world = await call('game_new_world', { seed })
    if (typeof world !== 'object' || world === null || Array.isArray(world)) {
      return { state: 'failed', message: 'The game sent a world that cannot be read.' }
    }
    const record = world as GameSnapshot
    return { state: 'ready', world: record, facts: describeWorld(record) }
  } catch (reason) {
    return { state: 'failed', message: errorMessage(reason) }
  }
}

function readyView(world: unknown): GameWorldView {
  if (typeof world !== 'object' || world === null || Array.isArray(world)) {
    return { state: 'failed', message: 'The game sent a world that cannot be read.' }
  }
  const record = world as GameSnapshot
  return { state: 'ready', world: record, facts: describeWorld(record) }
}

/**
 * The seed a user typed for a new world: blank means none (the back end then
 * takes one from the clock); otherwise a whole number the page can send
 * exactly.
 */
export function readSeed(text: string): { seed: number | null } | { error: string } {
  const trimmed = text.trim()
  if (trimmed === '') return { seed: null }
  const seed = /^\d+$/.test(trimmed) ? Number(trimmed) : Number.NaN
  if (!Number.isSafeInteger(seed)) {
    return { error: `A seed is a whole number from 0 to ${Number.MAX_SAFE_INTEGER}.` }
  }
  return { seed }
}

/** Makes a new world in place of the current one, from an optional seed. */
export async function newGameWorld(seedText: string, call: typeof invoke = invoke): Promise<GameWorldView> {
  const read = readSeed(seedText)
  if ('error' in read) return { state: 'failed', message: read.error }
  try {
    return readyView(await call('game_new_world', read.seed === null ? {} : { seed: read.seed }))
  } catch (reason) {
    return { state: 'failed', message: errorMessage(reason) }
  }
}

export async function loadGameWorld(call: typeof invoke = invoke): Promise<GameWorldView> {
  try {
    const world = await call('game_get_world')
    if (world === null || world === undefined) return { state: 'empty' }
    if (typeof world !== 'object' || Array.isArray(world)) return { state: 'failed', message: 'The game sent a world that cannot be read.' }
    const record = world as GameSnapshot
    return { state: 'ready', world: record, facts: describeWorld(record) }
  } catch (reason) {
    return { state: 'failed', message: errorMessage(reason) }
  }
}
