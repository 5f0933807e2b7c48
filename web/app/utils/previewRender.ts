/**
 * The editor's preview: a document split into its sections, each section's
 * Markdown rewritten for the preview (asset URLs, component blocks, table
 * meta spans) and rendered to HTML (previewMarkdown).
 *
 * Documents can arrive from elsewhere (sync, feeds, imports) and the page
 * can reach the back end's commands, so rendered HTML is always sanitised
 * with DOMPurify after rendering; where DOMPurify cannot run (no DOM), raw
 * HTML in the Markdown is shown as text instead.
 */
import DOMPurify from 'dompurify'
import MarkdownIt from 'markdown-it'

import { rewritePreviewMarkdown, splitMarkdownIntoSections, type AssetMap } from './markdownTools'
import { loadRenderLibraries, renderPreviewMarkdown } from './previewMarkdown'

export interface PreviewSection {
  index: number
  start: number
  end: number
  html: string
}

const textOnly = new MarkdownIt({ html: false, linkify: true, typographer: false })

function canSanitize(): boolean {
  return typeof window !== 'undefined' && typeof DOMPurify.sanitize === 'function' && DOMPurify.isSupported
}

// DOMPurify's own list of allowed addresses, with the object URLs ("blob:")
// under which the page shows the workspace's assets.
const ALLOWED_URI = /^(?:(?:(?:f|ht)tps?|mailto|tel|blob):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i

/** Sanitises rendered HTML for the page; null where no DOM is at hand. */
export function sanitizeHtml(html: string): string | null {
  if (!canSanitize()) return null
  return DOMPurify.sanitize(html, { ALLOWED_URI_REGEXP: ALLOWED_URI, FORBID_TAGS: ['style', 'form'] }) as string
}

/** Sanitises an SVG image (a Mermaid diagram) for the page. */
export function sanitizeSvg(svg: string): string {
  if (!canSanitize()) return ''
  return DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true }, ADD_TAGS: ['style'] }) as string
}

/**
 * Renders preview Markdown to HTML that is safe to insert into the page,
 * with the libraries loaded so far (`renderSectionHtml` loads what it needs).
 */
export function renderPreviewHtml(markdown: string, sectionId = ''): string {
  return sanitizeHtml(renderPreviewMarkdown(markdown, sectionId)) ?? textOnly.render(markdown)
}

/** Renders preview Markdown once the libraries it needs (KaTeX, highlight.js) are loaded. */
export async function renderSectionHtml(markdown: string, sectionId = ''): Promise<string> {
  await loadRenderLibraries(markdown)
  return renderPreviewHtml(markdown, sectionId)
}

export async function renderPreview(markdown: string, assetMap: AssetMap = {}): Promise<PreviewSection[]> {
  const sections = await splitMarkdownIntoSections(markdown)
  return Promise.all(
    sections.map(async s => ({
      index: s.index,
      start: s.start,
      end: s.end,
      html: await renderSectionHtml(await rewritePreviewMarkdown(s.markdown, assetMap), `s${s.index}`),
    })),
  )
}
