import { describe, expect, it } from 'vitest'

import { loadGameWorld, newGameWorld, readSeed, startGameWorld } from '../app/utils/gameWorld'
import { fakeShell, refused } from './support/shell'

describe('the game page\'s world', () => {
  it.each([
    ['no world exists yet', { game_get_world: () => null }, { state: 'empty' }],
    ['the call is refused', { game_get_world: refused('game_get_world') },
      { state: 'failed', message: 'Command game_get_world not allowed by ACL' }],
    ['the answer is not a record', { game_get_world: () => [1, 2] },
      { state: 'failed', message: 'The game sent a world that cannot be read.' }],
  ])('shows the state when %s', async (_, handlers, view) => {
    expect(await loadGameWorld(fakeShell(handlers).invoke)).toEqual(view)
  })

  it('sums up a snapshot', async () => {
    const world = { seed: 7, worldId: 'w-7', tickCount: 12, villages: [{}], villagers: [{}, {}, {}] }
    const shell = fakeShell({ game_get_world: () => world, 'plugin:sql|load': refused('plugin:sql|load') })
    expect(await loadGameWorld(shell.invoke)).toEqual({
      state: 'ready',
      world,
      facts: ['World w-7', 'Seed 7', 'Tick 12', '1 village', '3 villagers'],
    })
    expect(shell.commands()).toEqual(['game_get_world'])
  })
})

describe('starting the game page\'s world', () => {
  it('adopts the world the back end holds', async () => {
    const shell = fakeShell({ game_get_world: () => ({ tickCount: 3 }) })
    expect((await startGameWorld(shell.invoke, 9)).state).toBe('ready')
    expect(shell.commands()).toEqual(['game_get_world'])
  })

  it('makes a world from its own seed when there is none', async () => {
    const shell = fakeShell({ game_get_world: () => null, game_new_world: (args) => ({ seed: args.seed, tickCount: 0 }) })
    const view = await startGameWorld(shell.invoke, 42)
    expect(view).toEqual({ state: 'ready', world: { seed: 42, tickCount: 0 }, facts: ['Seed 42', 'Tick 0'] })
    expect(shell.calls).toEqual([['game_get_world', {}], ['game_new_world', { seed: 42 }]])
  })

  it('reports a world that could not be made', async () => {
    const shell = fakeShell({ game_get_world: () => null, game_new_world: refused('game_new_world') })
    expect(await startGameWorld(shell.invoke, 1)).toEqual({ state: 'failed', message: 'Command game_new_world not allowed by ACL' })
  })
})

describe('a new world on request', () => {
  it.each([
    ['', { seed: null }],
    ['  42 ', { seed: 42 }],
    ['0', { seed: 0 }],
    ['9007199254740991', { seed: 9007199254740991 }],
    ['9007199254740992', { error: 'A seed is a whole number from 0 to 9007199254740991.' }],
    ['-1', { error: 'A seed is a whole number from 0 to 9007199254740991.' }],
    ['1.5', { error: 'A seed is a whole number from 0 to 9007199254740991.' }],
    ['seven', { error: 'A seed is a whole number from 0 to 9007199254740991.' }],
  ])('reads the seed %j', (text, read) => {
    expect(readSeed(text)).toEqual(read)
  })

  it('sends the seed when one is given, and none otherwise', async () => {
    const shell = fakeShell({ game_new_world: args => ({ seed: args.seed ?? 99, tickCount: 0 }) })
    expect(await newGameWorld('7', shell.invoke)).toMatchObject({ state: 'ready', world: { seed: 7 } })
    expect(await newGameWorld('', shell.invoke)).toMatchObject({ state: 'ready', world: { seed: 99 } })
    expect(shell.calls).toEqual([['game_new_world', { seed: 7 }], ['game_new_world', {}]])
  })

  it('makes no call for a seed it cannot send, and shows a refusal', async () => {
    const shell = fakeShell({ game_new_world: refused('game_new_world') })
    expect(await newGameWorld('x', shell.invoke)).toMatchObject({ state: 'failed' })
    expect(shell.calls).toEqual([])
    expect(await newGameWorld('3', shell.invoke)).toEqual({ state: 'failed', message: 'Command game_new_world not allowed by ACL' })
  })
})
