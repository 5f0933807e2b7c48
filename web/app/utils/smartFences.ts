/**
 * Smart fences in the preview: each type's body turned into HTML. The HTML
 * is plain markup with `vc-` classes; what needs the page (Mermaid diagrams,
 * charts, website cards, sorting, "Open in Studio") is finished by
 * previewEnhance once the sanitised HTML is in the page.
 *
 * Every text from the document is escaped here or goes through the Markdown
 * renderer; the whole result is sanitised after rendering all the same.
 */
import { computeFormulas, formatValue } from './formula'

export interface SmartFence {
  /** The type word in lower case ("kanban"); "" when the opening line has none. */
  type: string
  /** key=value options of the opening line. */
  options: Record<string, string>
  body: string
}

export interface FenceRenderer {
  /** Inline Markdown of one line (card titles, questions). */
  inline(text: string): string
  /** Block Markdown (answers, a table). */
  block(text: string): string
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\'': '&#39;' })[c] as string)
}

/** The options of an opening line: key=value pairs, values maybe in double quotes. */
export function parseOptions(text: string): Record<string, string> {
  const options: Record<string, string> = {}
  for (const m of text.matchAll(/([A-Za-z0-9_-]+)\s*=\s*(?:"([^"]*)"|(\S+))/g)) {
    options[(m[1] ?? '').toLowerCase()] = m[2] ?? m[3] ?? ''
  }
  return options
}

/** Types the preview shows as a labelled block with their body as text. */
export const LABELLED_TYPES: Record<string, string> = {
  sketch: 'Sketch',
  pixel: 'Pixel art',
  script: 'Script',
  embed: 'Embed',
  studio: 'Studio component',
}

function lines(body: string): string[] {
  return body.split('\n')
}

// ---- kanban ---------------------------------------------------------------

export interface KanbanColumn { title: string, cards: Array<{ text: string, done: boolean }> }

export function parseKanban(body: string): KanbanColumn[] {
  const columns: KanbanColumn[] = []
  for (const raw of lines(body)) {
    const line = raw.trim()
    const heading = /^#{1,6}\s+(.*)$/.exec(line)
    if (heading) {
      columns.push({ title: (heading[1] ?? '').trim(), cards: [] })
      continue
    }
    const card = /^[-*+]\s+(?:\[([ xX])\]\s+)?(.*)$/.exec(line)
    if (!card) continue
    let column = columns[columns.length - 1]
    if (!column) columns.push(column = { title: '', cards: [] })
    column.cards.push({ text: card[2] ?? '', done: card[1] === 'x' || card[1] === 'X' })
  }
  return columns
}

function renderKanban(fence: SmartFence, md: FenceRenderer): string {
  const columns = parseKanban(fence.body)
  const parts = columns.map(col => [
    '<section class="vc-kanban-column">',
    `<h4 class="vc-kanban-title">${md.inline(col.title)}</h4>`,
    '<ul class="vc-kanban-cards">',
    ...col.cards.map(c => `<li class="vc-kanban-card${c.done ? ' done' : ''}"${c.done ? ' data-done="true"' : ''}>${c.done ? '<span class="vc-done-mark" aria-label="done">✓</span> ' : ''}${md.inline(c.text)}</li>`),
    '</ul>',
    '</section>',
  ].join(''))
  return `<div class="vc-kanban">${parts.join('') || '<p class="vc-empty">No columns.</p>'}</div>`
}

// ---- calendar -------------------------------------------------------------

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December']

export interface CalendarEntry { date: string, time: string | null, title: string }

/** Dated entries in date order, and the lines that hold no date. */
export function parseCalendar(body: string): { entries: CalendarEntry[], undated: string[] } {
  const entries: CalendarEntry[] = []
  const undated: string[] = []
  for (const raw of lines(body)) {
    const line = raw.trim().replace(/^[-*+]\s+/, '')
    if (line === '') continue
    const m = /^(\d{4})-(\d{2})-(\d{2})(?:[ T]+(\d{1,2}:\d{2}))?\s*(.*)$/.exec(line)
    const month = m ? Number(m[2]) : 0
    const day = m ? Number(m[3]) : 0
    if (!m || month < 1 || month > 12 || day < 1 || day > 31) {
      undated.push(line)
      continue
    }
    entries.push({ date: `${m[1]}-${m[2]}-${m[3]}`, time: m[4] ? m[4].padStart(5, '0') : null, title: (m[5] ?? '').replace(/^[-–:]\s*/, '') })
  }
  entries.sort((a, b) => (a.date + (a.time ?? '')).localeCompare(b.date + (b.time ?? '')))
  return { entries, undated }
}

function renderCalendar(fence: SmartFence, md: FenceRenderer): string {
  const { entries, undated } = parseCalendar(fence.body)
  const months = new Map<string, CalendarEntry[]>()
  for (const e of entries) {
    const key = e.date.slice(0, 7)
    if (!months.has(key)) months.set(key, [])
    months.get(key)!.push(e)
  }
  const parts: string[] = []
  for (const [key, list] of months) {
    const label = `${MONTHS[Number(key.slice(5, 7)) - 1]} ${key.slice(0, 4)}`
    parts.push(
      `<section class="vc-calendar-month" data-month="${key}"><h4>${label}</h4><ol>`,
      ...list.map(e => `<li><time datetime="${e.date}${e.time ? `T${e.time}` : ''}">${Number(e.date.slice(8))}${e.time ? ` · ${e.time}` : ''}</time> ${md.inline(e.title)}</li>`),
      '</ol></section>',
    )
  }
  if (undated.length) {
    parts.push('<section class="vc-calendar-month vc-undated"><h4>Without a date</h4><ul>', ...undated.map(u => `<li>${md.inline(u)}</li>`), '</ul></section>')
  }
  return `<div class="vc-calendar">${parts.join('') || '<p class="vc-empty">No entries.</p>'}</div>`
}

// ---- qa -------------------------------------------------------------------

export function parseQa(body: string): Array<{ question: string, answer: string }> {
  const pairs: Array<{ question: string, answer: string[] }> = []
  for (const raw of lines(body)) {
    const q = /^\s*Q:\s*(.*)$/i.exec(raw)
    if (q) {
      pairs.push({ question: (q[1] ?? '').trim(), answer: [] })
      continue
    }
    const pair = pairs[pairs.length - 1]
    if (!pair) continue
    const a = /^\s*A:\s?(.*)$/i.exec(raw)
    pair.answer.push(a ? a[1] ?? '' : raw)
  }
  return pairs.map(p => ({ question: p.question, answer: p.answer.join('\n').trim() }))
}

function renderQa(fence: SmartFence, md: FenceRenderer): string {
  const pairs = parseQa(fence.body)
  const parts = pairs.map(p => `<details class="vc-qa-item"><summary>${md.inline(p.question)}</summary><div class="vc-qa-answer">${md.block(p.answer)}</div></details>`)
  return `<div class="vc-qa">${parts.join('') || '<p class="vc-empty">No questions.</p>'}</div>`
}

// ---- formula --------------------------------------------------------------

function renderFormula(fence: SmartFence): string {
  const rows = computeFormulas(fence.body).map((line) => {
    const value = 'value' in line
      ? `<td class="vc-formula-value">${escapeHtml(formatValue(line.value))}</td>`
      : `<td class="vc-formula-error" role="alert">${escapeHtml(line.error)}</td>`
    return `<tr><th scope="row">${escapeHtml(line.name ?? '')}</th><td class="vc-formula-expression"><code>${escapeHtml(line.expression)}</code></td>${value}</tr>`
  })
  return `<table class="vc-formula"><tbody>${rows.join('')}</tbody></table>`
}

// ---- tables and charts ----------------------------------------------------

/** A Markdown pipe table's header and rows, or null when the text holds none. */
export function parsePipeTable(body: string): { header: string[], rows: string[][] } | null {
  const tableLines = lines(body).map(l => l.trim()).filter(l => l.includes('|'))
  const cells = (line: string) => line.replace(/^\|/, '').replace(/\|$/, '').split('|').map(c => c.trim())
  const rule = tableLines.findIndex(l => /^\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?$/.test(l))
  if (rule < 1) return null
  return { header: cells(tableLines[rule - 1]!), rows: tableLines.slice(rule + 1).map(cells) }
}

export function parseNumber(text: string): number | null {
  const cleaned = text.replace(/[\s,_]/g, '').replace(/%$/, '')
  if (!/^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$/.test(cleaned)) return null
  return Number(cleaned)
}

export interface ChartSpec {
  type: 'bar' | 'line' | 'pie'
  labels: string[]
  series: Array<{ name: string, values: Array<number | null> }>
}

/** What a chart fence draws; a message string when its body cannot be drawn. */
export function chartSpec(fence: SmartFence): ChartSpec | string {
  const table = parsePipeTable(fence.body)
  if (!table) return 'The chart needs a Markdown table in its body.'
  const type = (['bar', 'line', 'pie'] as const).find(t => t === (fence.options.type ?? 'bar').toLowerCase())
  if (!type) return `Unknown chart type “${fence.options.type}”: use bar, line or pie.`
  const column = (name: string) => table.header.findIndex(h => h.toLowerCase() === name.toLowerCase())
  const x = fence.options.x ? column(fence.options.x) : 0
  if (x < 0) return `No column “${fence.options.x}” in the table.`
  let ys: number[]
  if (fence.options.y) {
    ys = fence.options.y.split(',').map(n => column(n.trim()))
    const missing = fence.options.y.split(',').find((_n, i) => ys[i]! < 0)
    if (missing !== undefined) return `No column “${missing.trim()}” in the table.`
  } else {
    ys = table.header.map((_h, i) => i).filter(i => i !== x && table.rows.some(r => parseNumber(r[i] ?? '') !== null))
  }
  if (ys.length === 0) return 'The table has no column of numbers to draw.'
  return {
    type,
    labels: table.rows.map(r => r[x] ?? ''),
    series: ys.map(i => ({ name: table.header[i] ?? '', values: table.rows.map(r => parseNumber(r[i] ?? '')) })),
  }
}

function renderChart(fence: SmartFence, md: FenceRenderer): string {
  const chart = chartSpec(fence)
  if (typeof chart === 'string') return `<div class="vc-chart vc-fence-error" role="alert">${escapeHtml(chart)}</div>`
  const title = fence.options.title ? `<figcaption>${md.inline(fence.options.title)}</figcaption>` : ''
  return `<figure class="vc-chart" data-chart="${escapeHtml(JSON.stringify(chart))}">${title}<div class="vc-chart-canvas"><canvas role="img" aria-label="${escapeHtml(`${chart.type} chart`)}"></canvas></div></figure>`
}

function renderTable(fence: SmartFence, md: FenceRenderer): string {
  const name = fence.options.name ?? fence.options.id
  const caption = name ? `<p class="vc-table-name">${escapeHtml(name)}</p>` : ''
  return `<div class="vc-table" data-sortable="true">${caption}${md.block(fence.body)}</div>`
}

// ---- everything else ------------------------------------------------------

function renderWebsite(fence: SmartFence): string {
  const address = fence.body.trim().split('\n')[0]?.trim() ?? ''
  if (address === '') return '<div class="vc-website vc-fence-error" role="alert">The website block needs an address.</div>'
  return `<div class="vc-website" data-url="${escapeHtml(address)}"><p class="vc-website-status">Loading a preview of ${escapeHtml(address)}…</p></div>`
}

function renderLabelled(fence: SmartFence, label: string): string {
  const studio = fence.type === 'studio'
    ? '<button type="button" class="vc-open-studio" data-open-in-studio>Open in Studio</button>'
    : ''
  return `<figure class="vc-labelled" data-fence-type="${escapeHtml(fence.type)}"><figcaption><span class="vc-label">${escapeHtml(label)}</span>${studio}</figcaption><pre class="vc-labelled-body">${escapeHtml(fence.body)}</pre></figure>`
}

/** A smart fence as preview HTML. */
export function renderSmartFence(fence: SmartFence, md: FenceRenderer): string {
  let inner: string
  switch (fence.type) {
    case 'kanban': inner = renderKanban(fence, md); break
    case 'calendar': inner = renderCalendar(fence, md); break
    case 'qa': inner = renderQa(fence, md); break
    case 'formula': inner = renderFormula(fence); break
    case 'ascii': inner = `<pre class="vc-ascii">${escapeHtml(fence.body)}</pre>`; break
    case 'table': inner = renderTable(fence, md); break
    case 'chart': inner = renderChart(fence, md); break
    case 'website': inner = renderWebsite(fence); break
    default:
      inner = renderLabelled(fence, LABELLED_TYPES[fence.type] ?? (fence.type ? `Smart fence “${fence.type}”` : 'Smart fence'))
  }
  return `<div class="vc-fence" data-fence="${escapeHtml(fence.type)}">${inner}</div>\n`
}
