/**
 * The preview's Markdown renderer: markdown-it with the GitHub-flavoured
 * additions (task lists, footnotes, bare addresses as links), code
 * highlighting, and the program's own blocks as the preview rewriting leaves
 * them:
 *
 *   ::Mermaid / ---  code: | ... / --- / ::      a Mermaid diagram
 *   ::QelYouTube{video-id="..." start="0"} / ::  a video, shown as a link
 *   $$$$ ... $$$$                                display mathematics (KaTeX)
 *   &&&& type options ... &&&&                   a smart fence (smartFences)
 *
 * KaTeX and highlight.js are loaded the first time a text needs them, so the
 * editor does not carry them until then. The HTML returned here is not yet
 * sanitised: previewRender does that after every render.
 */
import MarkdownIt from 'markdown-it'
import type StateBlock from 'markdown-it/lib/rules_block/state_block.mjs'
import footnote from 'markdown-it-footnote'
import taskLists from 'markdown-it-task-lists'

import { escapeHtml, parseOptions, renderSmartFence, type FenceRenderer } from './smartFences'

type Katex = typeof import('katex').default
type Hljs = typeof import('highlight.js').default

let katex: Katex | null = null
let hljs: Hljs | null = null

const NEEDS_MATH = /\$\$\$\$/
const NEEDS_HIGHLIGHT = /^[ \t]*(?:```|~~~)[ \t]*[A-Za-z]/m

/** Loads what rendering `markdown` needs and has not been loaded yet. */
export async function loadRenderLibraries(markdown: string): Promise<void> {
  const waits: Promise<void>[] = []
  if (!katex && NEEDS_MATH.test(markdown)) {
    waits.push(Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(([m]) => { katex = m.default }))
  }
  if (!hljs && NEEDS_HIGHLIGHT.test(markdown)) {
    waits.push(import('highlight.js/lib/common').then((m) => { hljs = m.default }))
  }
  await Promise.all(waits)
}

function highlight(code: string, lang: string): string {
  const language = lang.trim().split(/\s+/)[0]
  if (!hljs || !language || !hljs.getLanguage(language)) return ''
  try {
    return hljs.highlight(code, { language, ignoreIllegals: true }).value
  } catch {
    return ''
  }
}

export function renderMath(tex: string): string {
  if (!katex) return `<pre class="vc-math-source">${escapeHtml(tex)}</pre>`
  return katex.renderToString(tex, {
    displayMode: true,
    throwOnError: false,
    trust: false,
    strict: 'ignore',
    maxSize: 100,
    maxExpand: 1000,
    output: 'htmlAndMathml',
  })
}

// ---- block rules ------------------------------------------------------------

function lineText(state: StateBlock, line: number): string {
  return state.src.slice(state.bMarks[line]! + state.tShift[line]!, state.eMarks[line])
}

/** Whether a line may open a block of ours: not indented into a code block. */
function mayOpen(state: StateBlock, line: number): boolean {
  return state.sCount[line]! - state.blkIndent < 4
}

function ampersandRun(text: string): number {
  let n = 0
  while (n < text.length && text[n] === '&') n++
  return n
}

/** Opening line of a smart fence: four or more "&", then a plain first word. */
export function smartFenceOpening(text: string): { run: number, type: string, options: Record<string, string> } | null {
  const trimmed = text.trim()
  const run = ampersandRun(trimmed)
  if (run < 4) return null
  const rest = trimmed.slice(run).trim()
  const word = rest.split(/\s/)[0] ?? ''
  if (!/^[A-Za-z0-9_-]*$/.test(word)) return null
  return { run, type: word.toLowerCase(), options: parseOptions(rest.slice(word.length)) }
}

function smartFenceRule(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (!mayOpen(state, startLine)) return false
  const opening = smartFenceOpening(lineText(state, startLine))
  if (!opening) return false
  if (silent) return true
  let line = startLine + 1
  const body: string[] = []
  for (; line < endLine; line++) {
    const t = lineText(state, line).trim()
    if (t.length >= opening.run && ampersandRun(t) === t.length) break
    body.push(state.src.slice(state.bMarks[line], state.eMarks[line]))
  }
  const token = state.push('vc_smart_fence', 'div', 0)
  token.meta = { type: opening.type, options: opening.options, body: body.join('\n') }
  token.map = [startLine, line + 1]
  token.block = true
  state.line = Math.min(line + 1, endLine)
  return true
}

function mathRule(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (!mayOpen(state, startLine) || !lineText(state, startLine).startsWith('$$$$')) return false
  if (silent) return true
  let line = startLine + 1
  const body: string[] = []
  for (; line < endLine; line++) {
    if (lineText(state, line).trimStart().startsWith('$$$$')) break
    body.push(state.src.slice(state.bMarks[line], state.eMarks[line]))
  }
  const token = state.push('vc_math', 'div', 0)
  token.content = body.join('\n')
  token.map = [startLine, line + 1]
  token.block = true
  state.line = Math.min(line + 1, endLine)
  return true
}

const COMPONENT_OPEN = /^::([A-Za-z][\w-]*)(\{[^}\n]*\})?\s*$/

/** The props block of a component: "key: value" lines and "key: |" literal blocks. */
export function parseComponentProps(lines: string[]): Record<string, string> {
  const props: Record<string, string> = {}
  for (let i = 0; i < lines.length; i++) {
    const m = /^([\w-]+):\s*(.*)$/.exec(lines[i]!)
    if (!m) continue
    const [, key = '', value = ''] = m
    if (value !== '|') {
      props[key] = value.trim().replace(/^"(.*)"$/, '$1')
      continue
    }
    const block: string[] = []
    for (let next = lines[i + 1]; next !== undefined && (next.startsWith('  ') || next.trim() === ''); next = lines[i + 1]) {
      block.push(next.slice(2))
      i++
    }
    props[key] = block.join('\n')
  }
  return props
}

function componentRule(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine] !== state.blkIndent) return false
  const open = COMPONENT_OPEN.exec(lineText(state, startLine))
  if (!open) return false
  if (silent) return true
  let line = startLine + 1
  const propLines: string[] = []
  if (line < endLine && lineText(state, line).trim() === '---') {
    for (line++; line < endLine && state.src.slice(state.bMarks[line], state.eMarks[line]) !== '---'; line++) {
      propLines.push(state.src.slice(state.bMarks[line], state.eMarks[line]))
    }
    line++
  }
  const content: string[] = []
  for (; line < endLine && lineText(state, line).trim() !== '::'; line++) {
    content.push(state.src.slice(state.bMarks[line], state.eMarks[line]))
  }
  const token = state.push('vc_component', 'div', 0)
  token.meta = {
    name: open[1],
    attrs: parseOptions((open[2] ?? '').slice(1, -1)),
    props: parseComponentProps(propLines),
    content: content.join('\n'),
  }
  token.map = [startLine, line + 1]
  token.block = true
  state.line = Math.min(line + 1, endLine)
  return true
}

/** How deep smart fences are rendered inside smart fences. */
export const MAX_FENCE_NESTING = 4

const VIDEO_ID = /^[\w-]{1,64}$/

function renderComponent(meta: { name: string, attrs: Record<string, string>, props: Record<string, string>, content: string }): string {
  if (meta.name === 'Mermaid') {
    return `<div class="vc-mermaid"><pre class="vc-mermaid-source">${escapeHtml(meta.props.code ?? '')}</pre></div>\n`
  }
  if (meta.name === 'QelYouTube') {
    const id = meta.attrs['video-id'] ?? ''
    if (!VIDEO_ID.test(id)) return '<p class="text-xs text-muted">Invalid YouTube embed.</p>\n'
    const watch = `https://www.youtube.com/watch?v=${id}`
    return `<p class="vc-video"><a href="${watch}" title="Open the video in the browser"><img src="https://i.ytimg.com/vi/${id}/hqdefault.jpg" alt="Video ${escapeHtml(id)}" referrerpolicy="no-referrer" loading="lazy"><span class="vc-video-play" aria-hidden="true">▶</span></a></p>\n`
  }
  return `<div class="vc-fence vc-fence-error">Unknown block “${escapeHtml(meta.name)}”.</div>\n`
}

function createRenderer(): MarkdownIt {
  const md: MarkdownIt = new MarkdownIt({ html: true, linkify: true, typographer: false, highlight })
  md.use(footnote)
  md.use(taskLists, { enabled: false })
  const alt = { alt: ['paragraph', 'reference', 'blockquote', 'list'] }
  md.block.ruler.before('fence', 'vc_smart_fence', smartFenceRule, alt)
  md.block.ruler.before('fence', 'vc_math', mathRule, alt)
  md.block.ruler.before('fence', 'vc_component', componentRule, alt)
  // A fence body rendered as Markdown may hold fences of its own (with a
  // longer run of "&"); past a few levels bodies show as text, so no
  // document can nest renders deep enough to exhaust the stack.
  let depth = 0
  const fences: FenceRenderer = {
    inline: text => md.renderInline(text),
    block: (text) => {
      if (depth >= MAX_FENCE_NESTING) return `<pre>${escapeHtml(text)}</pre>`
      depth++
      try {
        return md.render(text)
      } finally {
        depth--
      }
    },
  }
  md.renderer.rules.vc_smart_fence = (tokens, idx) => renderSmartFence(tokens[idx]!.meta, fences)
  md.renderer.rules.vc_math = (tokens, idx) => `<div class="vc-math">${renderMath(tokens[idx]!.content)}</div>\n`
  md.renderer.rules.vc_component = (tokens, idx) => renderComponent(tokens[idx]!.meta)
  return md
}

const renderer = createRenderer()

/**
 * Preview Markdown (as the rewriting leaves it) to HTML, not yet sanitised.
 * `sectionId` keeps footnote anchors of different sections apart.
 */
export function renderPreviewMarkdown(markdown: string, sectionId = ''): string {
  return renderer.render(markdown, sectionId ? { docId: sectionId } : {})
}
