/**
 * Files in and out of the editor through the back end: importing a PDF
 * file's page text as a new document, and exporting the open document into
 * the Downloads folder (the back end picks a new name there and never
 * replaces a file), then showing the saved file in its folder.
 */
import MarkdownIt from 'markdown-it'

import { invoke, type Invoke } from './ipc'
import type { PdfPageText } from '../types/commands'

export type { PdfPageText }

/** Pages taken from one PDF; the rest of a longer file is left out. */
export const PDF_PAGE_LIMIT = 500

/** Asks for a ".pdf" file; null when the user cancels. */
export async function choosePdfFile(call: Invoke = invoke): Promise<string | null> {
  const chosen = await call<string | string[] | null>('plugin:dialog|open', {
    title: 'Import PDF',
    filters: [{ name: 'PDF documents', extensions: ['pdf'] }],
    multiple: false,
  })
  if (Array.isArray(chosen)) return chosen[0] ?? null
  return chosen
}

/** A page's text with its white space made plain: lines trimmed, inner runs of blanks one blank, blank lines one. */
export function normalisePageText(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map(line => line.replace(/[ \t\f\v\u00a0]+/g, ' ').trim())
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim()
}

function fileStem(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? path
  return name.replace(/\.pdf$/i, '') || 'PDF'
}

/** The new document's Markdown: the file's name as its title, then one section per page. */
export function pdfDocumentMarkdown(path: string, pages: PdfPageText[]): string {
  const parts = [`# ${fileStem(path)}`]
  for (const page of pages.slice(0, PDF_PAGE_LIMIT)) {
    const text = normalisePageText(page.text)
    parts.push(`## Page ${page.pageNumber}`, text === '' ? '_(no text on this page)_' : text)
  }
  return `${parts.join('\n\n')}\n`
}

/**
 * Reads the chosen file and its page text; a failure of either call ends the
 * import with that failure (a rejected Promise with the back end's message).
 */
export async function importPdf(path: string, call: Invoke = invoke): Promise<string> {
  await call('read_pdf_bytes', { path })
  const pages = await call('extract_pdf_pages', { path })
  return pdfDocumentMarkdown(path, pages)
}

export type ExportFormat = 'markdown' | 'html' | 'text'

export const EXPORT_FORMATS: Record<ExportFormat, { label: string, extension: string }> = {
  markdown: { label: 'Markdown', extension: 'md' },
  html: { label: 'HTML', extension: 'html' },
  text: { label: 'Plain text', extension: 'txt' },
}

/** UTF-8 text as standard Base64 with padding. */
export function base64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text)
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\'': '&#39;' })[c] as string)
}

/** A whole HTML file around the rendered document. */
export function htmlDocument(title: string, bodyHtml: string): string {
  return `<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>${escapeHtml(title)}</title>\n</head>\n<body>\n${bodyHtml}\n</body>\n</html>\n`
}

const textParser = new MarkdownIt({ html: false, linkify: false, typographer: false })

/** The text a reader sees of a Markdown document: its words without the markup, one block after another. */
export function plainText(markdown: string): string {
  const out: string[] = []
  for (const token of textParser.parse(markdown, {})) {
    if (token.type === 'inline') {
      for (const child of token.children ?? []) {
        if (child.type === 'text' || child.type === 'code_inline' || child.type === 'image') out.push(child.content)
        else if (child.type === 'softbreak' || child.type === 'hardbreak') out.push('\n')
      }
    } else if (token.type === 'fence' || token.type === 'code_block') {
      out.push(token.content, '\n')
    } else if (token.block && (token.nesting === -1 || token.type === 'hr')) {
      out.push('\n\n')
    }
  }
  const text = out.join('').replace(/\n{3,}/g, '\n\n').trim()
  return text === '' ? '' : `${text}\n`
}

/** The exported file's name: the document's title and the format's extension. */
export function exportFileName(title: string, format: ExportFormat): string {
  return `${title.trim() || 'document'}.${EXPORT_FORMATS[format].extension}`
}

/** Saves the file in the Downloads folder; resolves with the path written. */
export function saveExport(filename: string, content: string, call: Invoke = invoke): Promise<string> {
  return call('save_export_to_downloads', { filename, bytesBase64: base64Utf8(content) })
}

/** Shows a saved file selected in its folder. */
export async function showInFolder(path: string, call: Invoke = invoke): Promise<void> {
  await call('open_path_parent', { path })
}
