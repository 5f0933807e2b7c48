/**
 * The editor's preview: a document split into its sections, each section's
 * Markdown rewritten for the preview (asset URLs, component blocks, table
 * meta spans) and rendered to HTML.
 *
 * Documents can arrive from elsewhere (sync, feeds, imports) and the page
 * can reach the back end's commands, so rendered HTML is always sanitised:
 * raw HTML in the Markdown is allowed only when DOMPurify can clean the
 * result, otherwise it is shown as text.
 */
import DOMPurify from 'dompurify'
import MarkdownIt from 'markdown-it'

import { rewritePreviewMarkdown, splitMarkdownIntoSections, type AssetMap } from './markdownTools'

export interface PreviewSection {
  index: number
  start: number
  end: number
  html: string
}

const withHtml = new MarkdownIt({ html: true, linkify: false, typographer: false })
const textOnly = new MarkdownIt({ html: false, linkify: false, typographer: false })

function canSanitize(): boolean {
  return typeof window !== 'undefined' && typeof DOMPurify.sanitize === 'function' && DOMPurify.isSupported
}

/** Renders preview Markdown to HTML that is safe to insert into the page. */
export function renderPreviewHtml(markdown: string): string {
  if (!canSanitize()) return textOnly.render(markdown)
  return DOMPurify.sanitize(withHtml.render(markdown))
}

export async function renderPreview(markdown: string, assetMap: AssetMap = {}): Promise<PreviewSection[]> {
  const sections = await splitMarkdownIntoSections(markdown)
  return Promise.all(
    sections.map(async s => ({
      index: s.index,
      start: s.start,
      end: s.end,
      html: renderPreviewHtml(await rewritePreviewMarkdown(s.markdown, assetMap)),
    })),
  )
}
