import { describe, expect, it } from 'vitest'

import { TickLoop, sendTick, tickStep } from '../app/utils/gameLoop'
import { fakeShell } from './support/shell'

function loop() {
  const sent: number[] = []
  const resolvers: Array<() => void> = []
  const worlds: unknown[] = []
  const errors: string[] = []
  const l = new TickLoop({
    tick: (deltaMs) => {
      sent.push(deltaMs)
      return new Promise((resolve) => resolvers.push(() => resolve({ tickCount: sent.length })))
    },
    onWorld: (w) => worlds.push(w),
    onError: (m) => errors.push(m),
  })
  return { l, sent, resolvers, worlds, errors }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('the game tick loop', () => {
  it.each([[0, 250], [240, 250], [260, 260], [999.6, 1000], [5000, 1000]])('steps %s ms of frame time as %s', (gathered, step) => {
    expect(tickStep(gathered)).toBe(step)
  })

  it('ticks once 240 ms have gathered, one tick at a time', async () => {
    const { l, sent, resolvers, worlds } = loop()
    expect(l.frame(0)).toBeNull()
    expect(l.frame(100)).toBeNull()
    expect(l.frame(239)).toBeNull()
    expect(l.frame(240)).toBe(250)
    // In flight: time gathers but no second tick goes out.
    expect(l.frame(900)).toBeNull()
    expect(l.frame(1700)).toBeNull()
    expect(sent).toEqual([250])
    resolvers[0]!()
    await settle()
    expect(worlds).toEqual([{ tickCount: 1 }])
    expect(l.frame(1701)).toBe(1000)
    expect(sent).toEqual([250, 1000])
  })

  it('gathers nothing while hidden', () => {
    const { l, sent } = loop()
    l.frame(0)
    l.setPaused(true)
    expect(l.frame(5000)).toBeNull()
    l.setPaused(false)
    expect(l.frame(6000)).toBeNull()
    expect(l.frame(6100)).toBeNull()
    expect(l.frame(6250)).toBe(250)
    expect(sent).toEqual([250])
  })

  it('reports a failed tick and goes on', async () => {
    const errors: string[] = []
    const l = new TickLoop({ tick: () => Promise.reject('Game world not initialized'), onWorld: () => {}, onError: (m) => errors.push(m) })
    l.frame(0)
    l.frame(300)
    await settle()
    expect(errors).toEqual(['Game world not initialized'])
    expect(l.busy).toBe(false)
  })

  it('sends game_tick with the step', async () => {
    const shell = fakeShell({ game_tick: (args: Record<string, unknown>) => ({ tickCount: 1, args }) })
    expect(await sendTick(500, shell.invoke)).toEqual({ tickCount: 1, args: { deltaMs: 500 } })
  })
})
