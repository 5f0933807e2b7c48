/**
 * What the preview finishes in the page once its sanitised HTML is there:
 * Mermaid diagrams (drawn in strict mode, their SVG sanitised again), charts
 * (Chart.js), website cards (the page read through the back end's guarded
 * fetch), sortable tables and the studio block's "Open in Studio".
 *
 * Mermaid and Chart.js are large, so they load the first time a document
 * needs them. Drawn diagrams and fetched cards are kept by their source, so
 * typing elsewhere in a document neither redraws nor fetches them again.
 */
import { errorMessage, invoke, type Invoke } from './ipc'
import { sanitizeSvg } from './previewRender'
import type { ChartSpec } from './smartFences'

const DONE = 'data-enhanced'

// ---- Mermaid ------------------------------------------------------------------

type Mermaid = typeof import('mermaid').default
let mermaidModule: Promise<Mermaid> | null = null
let mermaidTheme = ''
const diagrams = new Map<string, Promise<string>>()
let diagramCount = 0

function prefersDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches
}

function loadMermaid(): Promise<Mermaid> {
  return (mermaidModule ??= import('mermaid').then(m => m.default))
}

/** A diagram's SVG, sanitised; rejects with Mermaid's message for a bad diagram. */
export function drawDiagram(code: string): Promise<string> {
  const theme = prefersDark() ? 'dark' : 'default'
  const key = `${theme}\n${code}`
  let drawn = diagrams.get(key)
  if (!drawn) {
    drawn = loadMermaid().then(async (mermaid) => {
      if (mermaidTheme !== theme) {
        mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', htmlLabels: false, theme, flowchart: { htmlLabels: false } })
        mermaidTheme = theme
      }
      const { svg } = await mermaid.render(`vc-mermaid-${++diagramCount}`, code)
      return sanitizeSvg(svg)
    })
    drawn.catch(() => diagrams.delete(key))
    diagrams.set(key, drawn)
  }
  return drawn
}

async function enhanceMermaid(el: HTMLElement): Promise<void> {
  const code = el.querySelector('.vc-mermaid-source')?.textContent ?? ''
  try {
    const svg = await drawDiagram(code)
    if (!el.isConnected) return
    el.innerHTML = svg
    el.dataset.state = 'drawn'
  } catch (reason) {
    if (!el.isConnected) return
    const message = document.createElement('p')
    message.className = 'vc-fence-error'
    message.setAttribute('role', 'alert')
    message.textContent = `The diagram cannot be drawn: ${(errorMessage(reason).split('\n')[0] ?? '').slice(0, 300)}`
    el.append(message)
    el.dataset.state = 'failed'
  }
}

// ---- charts -------------------------------------------------------------------

type ChartModule = typeof import('chart.js/auto')
let chartModule: Promise<ChartModule> | null = null
const charts = new Set<{ destroy(): void, canvas: HTMLCanvasElement | null }>()

const PALETTE = ['#3a6fd8', '#d8793a', '#2f9e6a', '#b0457a', '#8a6d1f', '#5b5fc7']

async function enhanceChart(el: HTMLElement): Promise<void> {
  let figure: ChartSpec
  try {
    figure = JSON.parse(el.dataset.chart ?? '') as ChartSpec
  } catch {
    return
  }
  const canvas = el.querySelector('canvas')
  if (!canvas) return
  const { default: Chart } = await (chartModule ??= import('chart.js/auto'))
  if (!canvas.isConnected) return
  const ink = getComputedStyle(el).color
  const pie = figure.type === 'pie'
  const chart = new Chart(canvas, {
    type: figure.type,
    data: {
      labels: figure.labels,
      datasets: figure.series.map((s, i) => ({
        label: s.name,
        data: s.values,
        backgroundColor: pie ? figure.labels.map((_l, j) => PALETTE[j % PALETTE.length]) : PALETTE[i % PALETTE.length],
        borderColor: pie ? undefined : PALETTE[i % PALETTE.length],
      })),
    },
    options: {
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      color: ink,
      scales: pie ? {} : { x: { ticks: { color: ink } }, y: { ticks: { color: ink }, beginAtZero: true } },
    },
  })
  charts.add(chart as unknown as { destroy(): void, canvas: HTMLCanvasElement | null })
  el.dataset.state = 'drawn'
}

/** Lets go of charts whose canvas has left the page. */
function releaseCharts(): void {
  for (const chart of [...charts]) {
    if (!chart.canvas?.isConnected) {
      chart.destroy()
      charts.delete(chart)
    }
  }
}

// ---- website cards --------------------------------------------------------------

export interface WebsiteCard {
  url: string
  title: string
  description: string
  site: string
}

/** Less text than this in a fetched page: its content is built by scripts. */
const THIN_PAGE = 200

/** The card of a page's HTML: its own title and description, else its first text. */
export function cardFromHtml(url: string, html: string): WebsiteCard {
  const doc = new DOMParser().parseFromString(html, 'text/html')
  const meta = (selector: string) => doc.querySelector(selector)?.getAttribute('content')?.trim() ?? ''
  const bodyText = (doc.body?.textContent ?? '').replace(/\s+/g, ' ').trim()
  let host = url
  try {
    host = new URL(url).host
  } catch {
    // keep the address as written
  }
  return {
    url,
    title: (meta('meta[property="og:title"]') || doc.title || host).slice(0, 200),
    description: (meta('meta[property="og:description"]') || meta('meta[name="description"]') || bodyText).slice(0, 300),
    site: (meta('meta[property="og:site_name"]') || host).slice(0, 100),
  }
}

function isThin(html: string): boolean {
  const doc = new DOMParser().parseFromString(html, 'text/html')
  return (doc.body?.textContent ?? '').replace(/\s+/g, ' ').trim().length < THIN_PAGE && !doc.title
}

/**
 * Reads a page through the back end: the plain guarded fetch first, and the
 * headless browser when that fails or the page is built by its scripts.
 * Both refuse what the URL gate refuses; the message then says why.
 */
export async function fetchWebsiteCard(url: string, call: Invoke = invoke): Promise<WebsiteCard> {
  let html = ''
  let failure: unknown = null
  try {
    const bytes = await call('proxy_fetch', { url, headers: { accept: 'text/html,application/xhtml+xml' } })
    html = new TextDecoder('utf-8').decode(Uint8Array.from(bytes))
  } catch (reason) {
    failure = reason
  }
  if (failure !== null || isThin(html)) {
    try {
      html = await call('render_page_html', { url, options: { timeoutMs: 15000, postLoadWaitMs: 750 } })
    } catch (reason) {
      if (failure !== null || html === '') throw failure ?? reason
    }
  }
  return cardFromHtml(url, html)
}

const cards = new Map<string, Promise<WebsiteCard>>()

/** How long a failed read is kept before the page is tried again. */
const RETRY_AFTER_MS = 30_000

function websiteCard(url: string): Promise<WebsiteCard> {
  let card = cards.get(url)
  if (!card) {
    const fetched = fetchWebsiteCard(url)
    fetched.catch(() => setTimeout(() => {
      if (cards.get(url) === fetched) cards.delete(url)
    }, RETRY_AFTER_MS))
    cards.set(url, fetched)
    card = fetched
  }
  return card
}

/** Forgets fetched cards, so the next render reads the pages again. */
export function forgetWebsiteCards(): void {
  cards.clear()
}

function safeHref(url: string): string | null {
  try {
    const parsed = new URL(url)
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null
  } catch {
    return null
  }
}

async function enhanceWebsite(el: HTMLElement): Promise<void> {
  const url = el.dataset.url ?? ''
  const status = el.querySelector('.vc-website-status')
  try {
    const card = await websiteCard(url)
    if (!el.isConnected) return
    const title = document.createElement('a')
    title.className = 'vc-website-title'
    title.textContent = card.title
    const href = safeHref(card.url)
    if (href) title.href = href
    const description = document.createElement('p')
    description.className = 'vc-website-description'
    description.textContent = card.description
    const site = document.createElement('span')
    site.className = 'vc-website-site'
    site.textContent = card.site
    el.replaceChildren(site, title, description)
    el.dataset.state = 'shown'
  } catch (reason) {
    if (!el.isConnected) return
    if (status) status.textContent = `No preview of ${url}: ${errorMessage(reason).slice(0, 300)}`
    status?.setAttribute('role', 'alert')
    el.dataset.state = 'failed'
  }
}

// ---- sortable tables ------------------------------------------------------------

function cellValue(row: HTMLTableRowElement, column: number): string {
  return row.cells[column]?.textContent?.trim() ?? ''
}

/** Sorts a table's body rows by one column: numbers as numbers, else text. */
export function sortTable(table: HTMLTableElement, column: number, descending: boolean): void {
  const body = table.tBodies[0]
  if (!body) return
  const rows = [...body.rows]
  const numeric = rows.every(r => cellValue(r, column) === '' || !Number.isNaN(Number(cellValue(r, column).replace(/,/g, ''))))
  const key = (r: HTMLTableRowElement) => cellValue(r, column)
  rows.sort((a, b) => {
    const order = numeric
      ? Number(key(a).replace(/,/g, '') || Number.NEGATIVE_INFINITY) - Number(key(b).replace(/,/g, '') || Number.NEGATIVE_INFINITY)
      : key(a).localeCompare(key(b), undefined, { numeric: true, sensitivity: 'base' })
    return descending ? -order : order
  })
  body.append(...rows)
  const headers = table.tHead?.rows[0]?.cells ?? []
  for (let i = 0; i < headers.length; i++) {
    headers[i]?.setAttribute('aria-sort', i === column ? (descending ? 'descending' : 'ascending') : 'none')
  }
}

function prepareTable(el: HTMLElement): void {
  for (const th of el.querySelectorAll<HTMLTableCellElement>('thead th')) {
    th.tabIndex = 0
    th.setAttribute('aria-sort', 'none')
    th.title = 'Sort by this column'
  }
}

function sortFromHeader(th: HTMLTableCellElement): void {
  const table = th.closest('table')
  if (!table) return
  sortTable(table, th.cellIndex, th.getAttribute('aria-sort') === 'ascending')
}

// ---- the preview as a whole -------------------------------------------------------

export interface EnhanceHandlers {
  /** "Open in Studio" on a studio block, with the block's component source. */
  openInStudio(source: string): void
}

/** Finishes every block of the preview that is not finished yet. */
export function enhancePreview(root: HTMLElement): void {
  releaseCharts()
  for (const el of root.querySelectorAll<HTMLElement>(`.vc-mermaid:not([${DONE}])`)) {
    el.setAttribute(DONE, '')
    void enhanceMermaid(el)
  }
  for (const el of root.querySelectorAll<HTMLElement>(`.vc-chart[data-chart]:not([${DONE}])`)) {
    el.setAttribute(DONE, '')
    void enhanceChart(el)
  }
  for (const el of root.querySelectorAll<HTMLElement>(`.vc-website[data-url]:not([${DONE}])`)) {
    el.setAttribute(DONE, '')
    void enhanceWebsite(el)
  }
  for (const el of root.querySelectorAll<HTMLElement>(`.vc-table[data-sortable]:not([${DONE}])`)) {
    el.setAttribute(DONE, '')
    prepareTable(el)
  }
}

/** The preview's own clicks and keys: sorting, "Open in Studio". Returns its removal. */
export function listenToPreview(root: HTMLElement, handlers: EnhanceHandlers): () => void {
  const onClick = (event: MouseEvent) => {
    const target = event.target as Element | null
    const th = target?.closest<HTMLTableCellElement>('.vc-table thead th')
    if (th && root.contains(th)) {
      sortFromHeader(th)
      return
    }
    const studio = target?.closest('[data-open-in-studio]')
    if (studio && root.contains(studio)) {
      const source = studio.closest('.vc-labelled')?.querySelector('.vc-labelled-body')?.textContent ?? ''
      handlers.openInStudio(source)
    }
  }
  const onKey = (event: KeyboardEvent) => {
    const th = (event.target as Element | null)?.closest<HTMLTableCellElement>('.vc-table thead th')
    if (th && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault()
      sortFromHeader(th)
    }
  }
  root.addEventListener('click', onClick)
  root.addEventListener('keydown', onKey)
  return () => {
    root.removeEventListener('click', onClick)
    root.removeEventListener('keydown', onKey)
  }
}
