import { describe, expect, it } from 'vitest'

import { cardTarget, chargeLine, handCards, lastCardEvent, lastOutcome, playCard } from '../app/utils/gameCards'

describe('the game page\'s card hand', () => {
  it.each([
    ['a village with its tile', { targetKind: 'village', targetId: '3', targetTileX: 61, targetTileY: 39 },
      'village 3 (tile 61, 39)'],
    ['a terrain cell', { targetKind: 'terrain-cell', targetId: '200', targetTileX: 72, targetTileY: 1 },
      'terrain cell 200 (tile 72, 1)'],
    ['a creature without a tile', { targetKind: 'creature-pressure', targetId: 'ash_hound', targetTileX: null },
      'creature pressure ash_hound'],
    ['a tile alone', { targetKind: null, targetId: null, targetTileX: 0, targetTileY: 5 }, 'tile 0, 5'],
    ['nothing', { targetKind: null, targetId: null, targetTileX: null, targetTileY: null }, 'no target'],
  ])('names the target of %s', (_, card, want) => {
    expect(cardTarget(card)).toBe(want)
  })

  it('lists the hand in order and skips what is not a card', () => {
    const world = {
      cardHand: [
        { instanceId: 'card-1', domain: 'world', title: 'Census Pulse', targetKind: null, targetId: null },
        7,
        { instanceId: 'card-2', domain: 'terrain-transport', title: 'Reopen Route', targetKind: 'relation',
          targetId: 'relation:1-2', targetTileX: 5, targetTileY: 6 },
      ],
    }
    expect(handCards(world)).toEqual([
      { id: 'card-1', title: 'Census Pulse', domain: 'world', target: 'no target' },
      { id: 'card-2', title: 'Reopen Route', domain: 'terrain-transport', target: 'relation relation:1-2 (tile 5, 6)' },
    ])
    expect(handCards({})).toEqual([])
    expect(handCards({ cardHand: 'none' })).toEqual([])
  })

  it.each([
    [{ chargeMs: 0, intervalMs: 5000, capMs: 25000 }, 'Charge 0.0 s · 0 cards ready (5.0 s a card, at most 25.0 s)'],
    [{ chargeMs: 7500, intervalMs: 5000, capMs: 25000 }, 'Charge 7.5 s · 1 card ready (5.0 s a card, at most 25.0 s)'],
    [{ chargeMs: 25000, intervalMs: 5000, capMs: 25000 }, 'Charge 25.0 s · 5 cards ready (5.0 s a card, at most 25.0 s)'],
    [{ chargeMs: 100, intervalMs: 0, capMs: 0 }, 'Charge 0.1 s · 0 cards ready (0.0 s a card, at most 0.0 s)'],
    [{ chargeMs: 'x', intervalMs: 5000, capMs: 25000 }, 'Charge unknown'],
    [undefined, 'Charge unknown'],
  ])('tells the charge %#', (refill, want) => {
    expect(chargeLine({ cardRefill: refill })).toBe(want)
  })
})

describe('playing a card from the game page', () => {
  it('sends the instance id and answers with the world', async () => {
    const calls: unknown[] = []
    const call = (async (name: string, args: unknown) => {
      calls.push([name, args])
      return { tickCount: 3 }
    }) as never
    expect(await playCard('card-4', call)).toEqual({ tickCount: 3 })
    expect(calls).toEqual([['game_play_card', { cardInstanceId: 'card-4' }]])
  })

  it('reads the outcome and the newest card event', () => {
    const world = {
      lastCardOutcome: { cardInstanceId: 'card-4', actionKey: 'world.survey', title: 'Survey', result: 'success',
        detail: 'Survey directives refreshed 8 villagers.', consumed: true, tick: 12 },
      recentEvents: [
        { tick: 10, category: 'card', title: 'Old [success]', body: 'old' },
        { tick: 12, category: 'card', title: 'Survey [success]', body: 'Survey directives refreshed 8 villagers.' },
        { tick: 12, category: 'state', title: 'Something else', body: 'later' },
      ],
    }
    expect(lastOutcome(world)).toEqual({ title: 'Survey', result: 'success',
      detail: 'Survey directives refreshed 8 villagers.', tick: 12 })
    expect(lastCardEvent(world)).toEqual({ title: 'Survey [success]', body: 'Survey directives refreshed 8 villagers.' })
    expect(lastOutcome({ lastCardOutcome: null })).toBeNull()
    expect(lastCardEvent({ recentEvents: [{ category: 'state' }, 5] })).toBeNull()
  })
})
