/**
 * The Markdown tools of the back end, with the page's own implementation of
 * each for when a call fails (no desktop shell, a refused or broken call):
 *
 *   split_markdown_into_sections  -> splitMarkdownIntoSections
 *   rewrite_preview_markdown      -> rewritePreviewMarkdown
 *   extract_match_rows            -> extractMatchRows
 *
 * The back end is asked first; when the call fails, or stays unanswered
 * (as outside the desktop shell), the page computes the result itself.
 * The `...Local` functions give the same results as the commands; both sides
 * are checked against one table of cases (tools/testdata/markdown_cases.json).
 * That means following the back end's text rules exactly:
 *   - "\r\n" becomes "\n" in one left-to-right pass; a lone "\r" is text;
 *   - trimming removes Unicode White_Space characters (not U+FEFF or U+200B);
 *   - section offsets count UTF-8 bytes, not UTF-16 code units;
 *   - in patterns, "\s" is the back end's Unicode space set, "\d" is any
 *     decimal digit, "\b" and "\w" are Unicode-aware, "." stops only at "\n"
 *     and "^" with multiline matching follows "\n" only. JavaScript's own
 *     \s, \d, \b, "." and the m flag differ, so the patterns below spell
 *     those out.
 */
import { invoke, type ArgsParam, type CommandArgs, type CommandResult } from './ipc'
import type { MarkdownSection, MatchRow } from '../types/commands'

export type { MarkdownSection, MatchRow }

export type AssetMap = Record<string, string>

// ---- text rules -----------------------------------------------------------

/** The characters with the Unicode White_Space property. */
const WHITE_SPACE = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000'
/** What the back end's regular expressions take for \s (White_Space and U+180E). */
const RE_SPACE = `[${WHITE_SPACE}\\u180e]`
const RE_NOT_SPACE_OR_PAREN = `[^)${WHITE_SPACE}\\u180e]`
/** After a word character, \b holds when no word character follows. */
const RE_WORD_END = '(?![\\p{L}\\p{N}_])'

const TRIM_START = new RegExp(`^[${WHITE_SPACE}]+`, 'u')
const TRIM_END = new RegExp(`[${WHITE_SPACE}]+$`, 'u')
const WHITE_SPACE_CHAR = new RegExp(`[${WHITE_SPACE}]`, 'u')

export function normalizeLineEndings(text: string): string {
  return text.replace(/\r\n/g, '\n')
}

export function trimStartUnicode(text: string): string {
  return text.replace(TRIM_START, '')
}

export function trimUnicode(text: string): string {
  return text.replace(TRIM_START, '').replace(TRIM_END, '')
}

/** Length of the UTF-8 form of a string (a lone surrogate counts as U+FFFD). */
export function utf8Length(text: string): number {
  let n = 0
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c < 0x80) n += 1
    else if (c < 0x800) n += 2
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1)
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 4
        i++
      } else {
        n += 3
      }
    } else n += 3
  }
  return n
}

// ---- section splitting ----------------------------------------------------

function isThematicBreak(trimmed: string): boolean {
  if (trimmed.length < 3) return false
  const c = trimmed[0]
  if (c !== '-' && c !== '*' && c !== '_') return false
  for (let i = 1; i < trimmed.length; i++) if (trimmed[i] !== c) return false
  return true
}

const FENCE_MARKERS = ['```', '~~~', '&&&&', '$$$$']

export function splitMarkdownIntoSectionsLocal(markdown: string): MarkdownSection[] {
  const text = normalizeLineEndings(markdown)
  const lines = text.split('\n')
  // Start of every line, in UTF-16 units and in UTF-8 bytes.
  const charStart: number[] = []
  const byteStart: number[] = []
  let chars = 0
  let bytes = 0
  for (const line of lines) {
    charStart.push(chars)
    byteStart.push(bytes)
    chars += line.length + 1
    bytes += utf8Length(line) + 1
  }
  const totalChars = text.length
  const totalBytes = bytes - 1

  // Front matter: "---\n" at the top up to the first line that trims to "---".
  let first = 0
  if (text.startsWith('---\n')) {
    for (let i = 1; i < lines.length; i++) {
      if (trimUnicode(lines[i]!) === '---') {
        first = i + 1
        break
      }
    }
  }

  const separators: number[] = []
  let open: string | null = null
  for (let i = first; i < lines.length; i++) {
    const lead = trimStartUnicode(lines[i]!)
    if (open !== null) {
      if (lead.startsWith(open)) open = null
      continue
    }
    const marker = FENCE_MARKERS.find((m) => lead.startsWith(m))
    if (marker) {
      open = marker
      continue
    }
    if (isThematicBreak(trimUnicode(lead))) separators.push(i)
  }

  const sections: MarkdownSection[] = []
  let cursorChar = 0
  let cursorByte = 0
  for (const s of separators) {
    sections.push({
      index: sections.length,
      start: cursorByte,
      end: byteStart[s]!,
      markdown: text.slice(cursorChar, charStart[s]!),
    })
    cursorChar = Math.min(totalChars, charStart[s]! + lines[s]!.length + 1)
    cursorByte = Math.min(totalBytes, byteStart[s]! + utf8Length(lines[s]!) + 1)
  }
  sections.push({ index: sections.length, start: cursorByte, end: totalBytes, markdown: text.slice(cursorChar) })
  return sections
}

// ---- preview rewriting ----------------------------------------------------

const MISSING_ASSET_URL = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw=='
const INVALID_VIDEO = '\n<span class="text-xs text-muted">Invalid YouTube embed.</span>\n'

const ASSET_LINK_RE = /asset:\/\/([a-zA-Z0-9-]+)/g
// "(?m)^" of the back end: at the start of the text or after a line feed.
const MERMAID_FENCE_RE = new RegExp(`(?<![^\\n])\`\`\`mermaid${RE_SPACE}*\\n([\\s\\S]*?)\\n\`\`\``, 'gu')
const YOUTUBE_FENCE_RE = new RegExp(`(?<![^\\n])\`\`\`vellumcraft-youtube${RE_SPACE}*\\n([\\s\\S]*?)\\n\`\`\``, 'gu')
const TABLE_META_COMMENT_RE = new RegExp(`^<!--${RE_SPACE}*qel:table${RE_WORD_END}([\\s\\S]*?)-->${RE_SPACE}*$`, 'iu')
const TABLE_META_BODY_RE = new RegExp(`^table${RE_WORD_END}([\\s\\S]*=[^\\n]*)$`, 'iu')
const PLAIN_FIRST_WORD_RE = /^[A-Za-z0-9_-]*$/
const BARE_VIDEO_ID_RE = /^[\p{Alphabetic}\p{N}_-]+$/u

function ampersandRun(text: string): number {
  let n = 0
  while (n < text.length && text[n] === '&') n++
  return n
}

function closesAmpersandFence(trimmed: string, run: number): boolean {
  return trimmed.length > 0 && ampersandRun(trimmed) === trimmed.length && trimmed.length >= run
}

/** Whether the text after a run of "&" may follow a smart-fence opener. */
function opensSmartFence(rest: string): boolean {
  const r = trimStartUnicode(rest)
  const ws = r.search(WHITE_SPACE_CHAR)
  return PLAIN_FIRST_WORD_RE.test(ws < 0 ? r : r.slice(0, ws))
}

function rewriteAssets(text: string, assets: AssetMap): string {
  type Fence = 'none' | 'backtick' | 'tilde' | 'ampersand'
  let fence: Fence = 'none'
  let run = 0
  return text
    .split('\n')
    .map((line) => {
      const lead = trimStartUnicode(line)
      const trimmed = trimUnicode(lead)
      switch (fence) {
        case 'backtick':
          if (lead.startsWith('```')) fence = 'none'
          return line
        case 'tilde':
          if (lead.startsWith('~~~')) fence = 'none'
          return line
        case 'ampersand':
          if (closesAmpersandFence(trimmed, run)) fence = 'none'
          return line
      }
      if (lead.startsWith('```')) {
        fence = 'backtick'
        return line
      }
      if (lead.startsWith('~~~')) {
        fence = 'tilde'
        return line
      }
      const amps = ampersandRun(trimmed)
      if (amps >= 4 && opensSmartFence(trimmed.slice(amps))) {
        fence = 'ampersand'
        run = amps
        return line
      }
      if (!line.includes('asset://')) return line
      return line.replace(ASSET_LINK_RE, (_m, id: string) =>
        Object.prototype.hasOwnProperty.call(assets, id) ? String(assets[id]) : MISSING_ASSET_URL,
      )
    })
    .join('\n')
}

function mermaidBlock(body: string): string {
  const normalised = normalizeLineEndings(body)
  // Lines of the body; a final line feed starts no further line.
  const lines = normalised === '' ? [] : normalised.split('\n')
  if (normalised.endsWith('\n')) lines.pop()
  return `\n::Mermaid\n---\ncode: |\n${lines.map((l) => `  ${l}`).join('\n')}\n---\n::\n`
}

function afterMarker(line: string, marker: string, stop: string): string {
  return line.split(marker)[1]!.split(stop)[0]!
}

function videoId(body: string): string {
  const trimmed = trimUnicode(body)
  const line = trimmed.split('\n')[0]!
  if (utf8Length(line) >= 6 && BARE_VIDEO_ID_RE.test(line)) return line
  if (line.includes('v=')) return afterMarker(line, 'v=', '&')
  if (line.includes('youtu.be/')) return afterMarker(line, 'youtu.be/', '?')
  return ''
}

function base64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text)
  let binary = ''
  for (const b of bytes) binary += String.fromCharCode(b)
  return btoa(binary)
}

function tableMeta(trimmed: string): string | null {
  const comment = TABLE_META_COMMENT_RE.exec(trimmed)
  if (comment) return `qel:table${comment[1]}`
  const body = TABLE_META_BODY_RE.exec(trimmed)
  if (body) return `qel:table ${trimUnicode(body[1]!)}`
  return null
}

function rewriteTableMeta(text: string): string {
  let inFence = false
  let run = 0
  return text
    .split('\n')
    .map((line) => {
      const lead = trimStartUnicode(line)
      if (inFence) {
        if (closesAmpersandFence(trimUnicode(lead), run)) inFence = false
        return line
      }
      const amps = ampersandRun(lead)
      if (amps >= 4) {
        inFence = true
        run = amps
        return line
      }
      const meta = tableMeta(trimUnicode(lead))
      if (meta === null) return line
      return `<span class="hidden" data-export-ignore data-qel-table-meta64="${base64Utf8(meta)}"></span>`
    })
    .join('\n')
}

export function rewritePreviewMarkdownLocal(markdown: string, assetMap: AssetMap): string {
  let text = rewriteAssets(normalizeLineEndings(markdown), assetMap)
  text = text.replace(MERMAID_FENCE_RE, (_m, body: string) => mermaidBlock(body))
  text = text.replace(YOUTUBE_FENCE_RE, (_m, body: string) => {
    const id = videoId(body)
    return id === '' ? INVALID_VIDEO : `\n::QelYouTube{video-id="${id}" start="0"}\n::\n`
  })
  return rewriteTableMeta(text)
}

// ---- match rows -----------------------------------------------------------

const LINKED_HOME_AWAY_RE = new RegExp(
  `\\[(?<home>[^\\]]+)\\]\\([^)]*\\)${RE_SPACE}*-${RE_SPACE}*\\[(?<away>[^\\]]+)\\]\\([^)]*\\)`,
  'u',
)
const HOME_AWAY_RE = new RegExp(`^(?<home>[^-]{2,}?)${RE_SPACE}+-${RE_SPACE}+(?<away>[^-]{2,}?)$`, 'u')
const UPPERCASE_FIXTURE_RE = new RegExp(`^[A-Z][-A-Z0-9 .+/()]+${RE_SPACE}-${RE_SPACE}[-A-Z0-9 .+/()]+$`, 'u')
const KICKOFF_TIME_RE = /^\p{Nd}{2}:\p{Nd}{2}$/u
const TIP_OUTCOME_RE = /^(?:1X|X2|12|1|X|2)$/u
const COMPARE_TEAMS_LINK_RE = new RegExp(
  `(https?://${RE_NOT_SPACE_OR_PAREN}+/compare/teams/${RE_NOT_SPACE_OR_PAREN}+)`,
  'iu',
)

/** Reach of each look-back, in lines above the fixture line. */
const REACH = { competition: 80, time: 20, tip: 20, link: 30 } as const

export function extractMatchRowsLocal(markdown: string): MatchRow[] {
  const lines = normalizeLineEndings(markdown).split('\n')
  // The nearest line so far that fits each member; scanning forward and
  // keeping the last fit equals a backward search from each fixture line.
  const last = {
    competition: { line: -Infinity, value: '' },
    time: { line: -Infinity, value: '' },
    tip: { line: -Infinity, value: '' },
    link: { line: -Infinity, value: '' },
  }
  const within = (i: number, key: keyof typeof REACH) =>
    i - last[key].line <= REACH[key] ? last[key].value : ''

  const rows: MatchRow[] = []
  const keys = new Set<string>()
  lines.forEach((line, i) => {
    const t = trimUnicode(line)
    if (t === '') return
    if (UPPERCASE_FIXTURE_RE.test(t)) last.competition = { line: i, value: t }
    if (KICKOFF_TIME_RE.test(t)) last.time = { line: i, value: t }
    if (TIP_OUTCOME_RE.test(t)) last.tip = { line: i, value: t }
    const link = COMPARE_TEAMS_LINK_RE.exec(t)
    if (link) last.link = { line: i, value: link[1]! }

    const teams = LINKED_HOME_AWAY_RE.exec(t) ?? HOME_AWAY_RE.exec(t)
    if (!teams?.groups) return
    const home = trimUnicode(teams.groups.home!)
    const away = trimUnicode(teams.groups.away!)
    if (home === '' || away === '') return
    const row: MatchRow = {
      competition: within(i, 'competition'),
      time: within(i, 'time'),
      tip: within(i, 'tip'),
      home,
      away,
      link: within(i, 'link'),
    }
    const key = `${row.time}::${row.home}::${row.away}`
    if (keys.has(key)) return
    keys.add(key)
    rows.push(row)
  })
  return rows
}

// ---- back end first, own code on failure ----------------------------------

/**
 * How long a call may stay unanswered before the page computes the result
 * itself. Outside the desktop shell nothing answers a call at all.
 */
export const NO_ANSWER_MS = 3000
const NO_ANSWER = Symbol('no answer')
// Set when a call went unanswered: later calls do not wait for the back end
// again until that call is answered after all.
let backEndSilent = false

type MarkdownCommand = 'split_markdown_into_sections' | 'rewrite_preview_markdown' | 'extract_match_rows'

async function callOrCompute<K extends MarkdownCommand>(name: K, args: CommandArgs<K>,
  compute: () => CommandResult<K>): Promise<CommandResult<K>> {
  if (backEndSilent) return compute()
  const call = invoke(name, ...([args] as ArgsParam<K>)).then((value) => {
    backEndSilent = false
    return value
  })
  let timer: ReturnType<typeof setTimeout> | undefined
  const silence = new Promise<typeof NO_ANSWER>((resolve) => {
    timer = setTimeout(() => resolve(NO_ANSWER), NO_ANSWER_MS)
  })
  try {
    const first = await Promise.race([call, silence])
    if (first !== NO_ANSWER) return first
    backEndSilent = true
    call.catch(() => {})
    return compute()
  } catch {
    return compute()
  } finally {
    clearTimeout(timer)
  }
}

export function splitMarkdownIntoSections(markdown: string): Promise<MarkdownSection[]> {
  return callOrCompute('split_markdown_into_sections', { markdown }, () => splitMarkdownIntoSectionsLocal(markdown))
}

export function rewritePreviewMarkdown(markdown: string, assetMap: AssetMap): Promise<string> {
  return callOrCompute('rewrite_preview_markdown', { markdown, assetMap }, () =>
    rewritePreviewMarkdownLocal(markdown, assetMap))
}

export function extractMatchRows(markdown: string): Promise<MatchRow[]> {
  return callOrCompute('extract_match_rows', { markdown }, () => extractMatchRowsLocal(markdown))
}
