/**
 * Drawing a world snapshot on a 2D canvas: terrain tiles, the village plans'
 * structures, construction sites, animals, threats, boats and villagers, and
 * along the top the clock and each village's food and fire.
 */

type Rec = Record<string, unknown>

export const TILE_PX = 6

const TILE_COLOURS: Record<string, string> = {
  'land': '#9dbb6b',
  'fresh-water': '#7fc3d8',
  'shallow-water': '#5a9cc4',
  'deep-water': '#2d5c8f',
}
const STRUCTURE_COLOURS: Record<string, string> = {
  'farm-plot': '#d9c36a',
  'house': '#b0663c',
  'family-house': '#9a4f2b',
  'lean-to': '#c08a5c',
  'elder-hut': '#8a5a3c',
  'village-wall': '#6b6b6b',
  'gate': '#4a4a4a',
  'watch-post': '#55504a',
  'guard-tower': '#403a35',
}

function list(value: unknown): Rec[] {
  return Array.isArray(value) ? value.filter((v): v is Rec => typeof v === 'object' && v !== null) : []
}
function num(value: unknown, fallback = 0): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback
}

export function clockLine(world: Rec): string {
  const clock = (typeof world.clock === 'object' && world.clock !== null ? world.clock : {}) as Rec
  const hour = num(clock.hourOfDay)
  const h = Math.floor(hour)
  const m = Math.floor((hour - h) * 60)
  const hhmm = `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}`
  return `Tick ${num(world.tickCount)} · Day ${num(clock.day, 1)} · Season ${num(clock.seasonIndex) + 1} · ${hhmm}`
}

export function mapSize(world: Rec): { cols: number, rows: number } {
  const mask = (typeof world.terrainMask === 'object' && world.terrainMask !== null ? world.terrainMask : {}) as Rec
  return { cols: Math.max(1, num(mask.cols, 128)), rows: Math.max(1, num(mask.rows, 80)) }
}

function dot(ctx: CanvasRenderingContext2D, x: number, y: number, r: number, colour: string): void {
  ctx.fillStyle = colour
  ctx.beginPath()
  ctx.arc((x + 0.5) * TILE_PX, (y + 0.5) * TILE_PX, r, 0, Math.PI * 2)
  ctx.fill()
}

export function drawWorld(ctx: CanvasRenderingContext2D, world: Rec): void {
  const { cols, rows } = mapSize(world)
  const width = cols * TILE_PX
  const height = rows * TILE_PX
  ctx.clearRect(0, 0, width, height)

  const mask = world.terrainMask as Rec | null
  const tiles = mask && Array.isArray(mask.tiles) ? mask.tiles : []
  for (let i = 0; i < tiles.length && i < cols * rows; i++) {
    ctx.fillStyle = TILE_COLOURS[String(tiles[i])] ?? '#000'
    ctx.fillRect((i % cols) * TILE_PX, Math.floor(i / cols) * TILE_PX, TILE_PX, TILE_PX)
  }

  for (const plan of list(world.villagePlans)) {
    for (const s of list(plan.structures)) {
      ctx.fillStyle = STRUCTURE_COLOURS[String(s.kind)] ?? '#a08f7a'
      ctx.fillRect(num(s.tileX) * TILE_PX, num(s.tileY) * TILE_PX, num(s.cols, 1) * TILE_PX, num(s.rows, 1) * TILE_PX)
    }
  }
  ctx.setLineDash([2, 2])
  ctx.strokeStyle = '#fff4c2'
  for (const site of list(world.constructionSites)) {
    if (site.active === false) continue
    ctx.strokeRect(num(site.tileX) * TILE_PX + 0.5, num(site.tileY) * TILE_PX + 0.5,
      num(site.cols, 1) * TILE_PX - 1, num(site.rows, 1) * TILE_PX - 1)
  }
  ctx.setLineDash([])

  for (const herd of list(world.animals)) dot(ctx, num(herd.tileX), num(herd.tileY), 1.5, '#6b4a2b')
  for (const threat of list(world.threatEncounters)) {
    if (threat.active === false) continue
    dot(ctx, num(threat.tileX), num(threat.tileY), TILE_PX, 'rgba(200, 30, 30, 0.55)')
  }
  for (const boat of list(world.boats)) {
    if (boat.active === false) continue
    dot(ctx, num(boat.tileX), num(boat.tileY), 2.5, '#f0e0c0')
  }
  for (const v of list(world.villagers)) {
    if (v.alive === false) continue
    dot(ctx, num(v.tileX), num(v.tileY), 2.2, v.inCombat === true ? '#e23b3b' : '#fdfdfd')
  }

  // The clock and each village's stores, along the top of the map.
  ctx.fillStyle = 'rgba(20, 24, 36, 0.72)'
  ctx.fillRect(0, 0, width, 18)
  ctx.fillStyle = '#fff'
  ctx.font = '12px system-ui, sans-serif'
  ctx.textBaseline = 'middle'
  ctx.fillText(clockLine(world), 6, 9)
  const villages = list(world.villages)
  villages.forEach((village, i) => {
    const x = width - (villages.length - i) * 46
    const food = Math.min(1, (num(village.foodStock) + num(village.cookedFood)) / 60)
    ctx.fillStyle = '#555'
    ctx.fillRect(x, 3, 40, 5)
    ctx.fillRect(x, 10, 40, 5)
    ctx.fillStyle = '#e8c14a'
    ctx.fillRect(x, 3, 40 * food, 5)
    ctx.fillStyle = '#f06a2a'
    ctx.fillRect(x, 10, 40 * Math.min(1, Math.max(0, num(village.fireHeat))), 5)
  })
}
