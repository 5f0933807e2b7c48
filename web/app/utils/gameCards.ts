/**
 * The card hand as the game page shows it: each card's title, domain and
 * target, the draw charge that refills the hand, and what the last played
 * card did.
 */

import { invoke } from './ipc'
import type { GameSnapshot } from '../types/commands'

export interface HandCardView {
  id: string
  title: string
  domain: string
  target: string
}

type Rec = Record<string, unknown>

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

function whole(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

/** What a card aims at: its target kind and id, else its tile, else nothing. */
export function cardTarget(card: Rec): string {
  const kind = text(card.targetKind)?.replace(/-/g, ' ') ?? null
  const id = text(card.targetId)
  const x = whole(card.targetTileX)
  const y = whole(card.targetTileY)
  const tile = x !== null && y !== null ? `tile ${x}, ${y}` : null
  const named = kind && id ? `${kind} ${id}` : kind ?? id
  if (named && tile) return `${named} (${tile})`
  return named ?? tile ?? 'no target'
}

/** The cards of a snapshot's hand, in hand order. */
export function handCards(world: Rec): HandCardView[] {
  const hand = Array.isArray(world.cardHand) ? (world.cardHand as unknown[]) : []
  const cards: HandCardView[] = []
  for (const entry of hand) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue
    const card = entry as Rec
    cards.push({
      id: text(card.instanceId) ?? `card-${cards.length + 1}`,
      title: text(card.title) ?? 'Untitled card',
      domain: text(card.domain) ?? 'unknown',
      target: cardTarget(card),
    })
  }
  return cards
}

function seconds(ms: number): string {
  return `${(ms / 1000).toFixed(1)} s`
}

/**
 * The refill charge: how much has gathered against what one card costs and
 * the most that can gather, e.g. "Charge 7.5 s · 1 card ready (5.0 s a card, at most 25.0 s)".
 */
export function chargeLine(world: Rec): string {
  const refill = typeof world.cardRefill === 'object' && world.cardRefill !== null ? (world.cardRefill as Rec) : {}
  const charge = whole(refill.chargeMs)
  const interval = whole(refill.intervalMs)
  const cap = whole(refill.capMs)
  if (charge === null || interval === null || cap === null) return 'Charge unknown'
  const ready = interval > 0 ? Math.floor(charge / interval) : 0
  return `Charge ${seconds(charge)} · ${ready} ${ready === 1 ? 'card' : 'cards'} ready (${seconds(interval)} a card, at most ${seconds(cap)})`
}

/** Plays one card of the hand; the reply is the world after the play. */
export function playCard(cardInstanceId: string, call: typeof invoke = invoke): Promise<GameSnapshot> {
  return call('game_play_card', { cardInstanceId })
}

export interface CardOutcomeView {
  title: string
  result: string
  detail: string
  tick: number | null
}

/** The last play's outcome, or null before the first play. */
export function lastOutcome(world: Rec): CardOutcomeView | null {
  const o = world.lastCardOutcome
  if (typeof o !== 'object' || o === null || Array.isArray(o)) return null
  const outcome = o as Rec
  return {
    title: text(outcome.title) ?? 'Card',
    result: text(outcome.result) ?? 'unknown',
    detail: typeof outcome.detail === 'string' ? outcome.detail : '',
    tick: whole(outcome.tick),
  }
}

export interface CardEventView {
  title: string
  body: string
}

/** The newest "card" event of the journal: the one the last play recorded. */
export function lastCardEvent(world: Rec): CardEventView | null {
  const events = Array.isArray(world.recentEvents) ? (world.recentEvents as unknown[]) : []
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i]
    if (typeof e !== 'object' || e === null || Array.isArray(e)) continue
    const event = e as Rec
    if (event.category !== 'card') continue
    return { title: text(event.title) ?? '', body: typeof event.body === 'string' ? event.body : '' }
  }
  return null
}
