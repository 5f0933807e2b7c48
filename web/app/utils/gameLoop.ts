/**
 * The game view's tick loop. The back end has no clock of its own: the view
 * gathers frame time and, once at least 240 ms have gathered and no tick is
 * in flight, sends `game_tick` with the gathered time as the step, clamped to
 * 250..1000 ms. While the page is hidden no time gathers and no tick is sent.
 */
import { errorMessage, invoke } from './ipc'
import type { GameSnapshot } from '../types/commands'

export const TICK_THRESHOLD_MS = 240
export const MIN_STEP_MS = 250
export const MAX_STEP_MS = 1000

export function tickStep(gatheredMs: number): number {
  return Math.min(MAX_STEP_MS, Math.max(MIN_STEP_MS, Math.round(gatheredMs)))
}

export interface TickLoopHooks {
  /** Sends one tick and resolves with the new snapshot. */
  tick: (deltaMs: number) => Promise<GameSnapshot>
  onWorld: (world: GameSnapshot) => void
  onError: (message: string) => void
}

/**
 * Frame-driven: call `frame(now)` from requestAnimationFrame. Returns the
 * step of a tick it started, or null.
 */
export class TickLoop {
  private gathered = 0
  private last: number | null = null
  private inFlight = false
  private paused = false

  constructor(private readonly hooks: TickLoopHooks) {}

  get busy(): boolean { return this.inFlight }

  /** Hidden pages gather no time; the first frame after showing starts afresh. */
  setPaused(paused: boolean): void {
    this.paused = paused
    this.last = null
  }

  frame(now: number): number | null {
    if (this.paused) return null
    if (this.last !== null && now > this.last) this.gathered += now - this.last
    this.last = now
    if (this.inFlight || this.gathered < TICK_THRESHOLD_MS) return null
    const step = tickStep(this.gathered)
    this.gathered = 0
    this.inFlight = true
    this.hooks.tick(step).then(
      (world) => this.hooks.onWorld(world),
      (reason: unknown) => this.hooks.onError(errorMessage(reason)),
    ).finally(() => { this.inFlight = false })
    return step
  }
}

export function sendTick(deltaMs: number, call: typeof invoke = invoke): Promise<GameSnapshot> {
  return call('game_tick', { deltaMs })
}
