import { describe, expect, it } from 'vitest'

import {
  base64Utf8,
  choosePdfFile,
  exportFileName,
  htmlDocument,
  importPdf,
  normalisePageText,
  pdfDocumentMarkdown,
  plainText,
  saveExport,
  showInFolder,
} from '../app/utils/documentFiles'
import type { Invoke } from '../app/utils/ipc'
import { scripted } from './support/scripted'

// A back end whose answers may be strings: each is {ok} or {error}.
function answering(answers: Array<{ ok: unknown } | { error: string }>) {
  const calls: Array<{ name: string, args: unknown }> = []
  const call = (async (name: string, args?: Record<string, unknown>) => {
    calls.push({ name, args })
    const next = answers.shift()
    if (!next) throw new Error(`unexpected call ${name}`)
    if ('error' in next) throw next.error
    return next.ok
  }) as Invoke
  return { call, calls }
}

describe('PDF import', () => {
  it('reads the bytes, then the page text, and makes one section per page', async () => {
    const pages = [
      { pageNumber: 1, text: '  Alpha   beta\r\n\r\n\r\n\tgamma  \n' },
      { pageNumber: 2, text: ' \n\n ' },
      { pageNumber: 3, text: 'Last\u00a0page' },
    ]
    const { call, calls } = answering([{ ok: '/docs/Report.PDF' }, { ok: [37, 80, 68, 70] }, { ok: pages }])
    const path = await choosePdfFile(call)
    expect(path).toBe('/docs/Report.PDF')
    expect(await importPdf(path as string, call)).toBe(
      '# Report\n\n## Page 1\n\nAlpha beta\n\ngamma\n\n## Page 2\n\n_(no text on this page)_\n\n## Page 3\n\nLast page\n',
    )
    expect(calls).toEqual([
      { name: 'plugin:dialog|open', args: { title: 'Import PDF', filters: [{ name: 'PDF documents', extensions: ['pdf'] }], multiple: false } },
      { name: 'read_pdf_bytes', args: { path: '/docs/Report.PDF' } },
      { name: 'extract_pdf_pages', args: { path: '/docs/Report.PDF' } },
    ])
  })

  it('stops at the first failure with its message', async () => {
    const bytesFail = scripted(['Failed to read PDF: Is a directory (os error 21)'])
    await expect(importPdf('/docs', bytesFail.call)).rejects.toBe('Failed to read PDF: Is a directory (os error 21)')
    expect(bytesFail.calls.map(c => c.name)).toEqual(['read_pdf_bytes'])
    const pagesFail = scripted([[], 'Failed to extract PDF: no objects found'])
    await expect(importPdf('/a.pdf', pagesFail.call)).rejects.toBe('Failed to extract PDF: no objects found')
  })

  it('takes no file when the dialog is cancelled', async () => {
    expect(await choosePdfFile(scripted([null]).call)).toBeNull()
  })

  it('keeps a page without text and a document without pages', () => {
    expect(pdfDocumentMarkdown('C:\\in\\scan.pdf', [])).toBe('# scan\n')
    expect(normalisePageText('a  \u00a0 b\n\n\n\nc')).toBe('a b\n\nc')
  })
})

describe('exports', () => {
  it('sends the bytes as Base64 and shows the saved file', async () => {
    const { call, calls } = answering([{ ok: '/home/u/Downloads/Notes (2).md' }, { ok: null }])
    expect(await saveExport('Notes.md', 'Grüße ✓\n', call)).toBe('/home/u/Downloads/Notes (2).md')
    await showInFolder('/home/u/Downloads/Notes (2).md', call)
    expect(calls).toEqual([
      { name: 'save_export_to_downloads', args: { filename: 'Notes.md', bytesBase64: 'R3LDvMOfZSDinJMK' } },
      { name: 'open_path_parent', args: { path: '/home/u/Downloads/Notes (2).md' } },
    ])
    expect(base64Utf8('')).toBe('')
    expect(base64Utf8('x'.repeat(100000))).toBe(Buffer.from('x'.repeat(100000)).toString('base64'))
  })

  it('passes a refused save on', async () => {
    await expect(saveExport('a.md', 'x', scripted(['Export too large (125829121 bytes). Limit is 125829120 bytes.']).call))
      .rejects.toBe('Export too large (125829121 bytes). Limit is 125829120 bytes.')
  })

  it('names files by title and format and writes each format', () => {
    expect(exportFileName('Plan: Q3', 'markdown')).toBe('Plan: Q3.md')
    expect(exportFileName('  ', 'text')).toBe('document.txt')
    expect(exportFileName('Plan', 'html')).toBe('Plan.html')
    expect(htmlDocument('A <b>', '<p>x</p>')).toBe(
      '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>A &lt;b&gt;</title>\n</head>\n<body>\n<p>x</p>\n</body>\n</html>\n',
    )
    expect(plainText('# Title\n\nSome *bold* `code`\nnext line\n\n- one\n- two\n\n```\nfenced\n```\n![alt](x.png)')).toBe(
      'Title\n\nSome bold code\nnext line\n\none\n\ntwo\n\nfenced\n\nalt\n',
    )
    expect(plainText('')).toBe('')
  })
})
