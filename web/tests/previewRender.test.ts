import { afterEach, describe, expect, it, vi } from 'vitest'

import { renderPreview, renderPreviewHtml } from '../app/utils/previewRender'

const invoke = vi.hoisted(() => vi.fn())
vi.mock('../app/utils/ipc', () => ({ invoke }))

afterEach(() => {
  invoke.mockReset()
})

describe('renderPreview', () => {
  it('renders each section from its rewritten Markdown', async () => {
    invoke.mockRejectedValue('The desktop back end is not available in this window.')
    const sections = await renderPreview('# A\n![x](asset://img)\n---\nTable id=t2\n\n*b*', { img: 'blob:one' })
    expect(sections.map(s => [s.index, s.start, s.end])).toEqual([[0, 0, 22], [1, 26, 42]])
    expect(sections[0].html).toContain('<h1>A</h1>')
    expect(sections[0].html).toContain('<img src="blob:one" alt="x">')
    expect(sections[1].html).toContain('<em>b</em>')
    expect(invoke).toHaveBeenCalledWith('split_markdown_into_sections', { markdown: '# A\n![x](asset://img)\n---\nTable id=t2\n\n*b*' })
  })

  it('uses the back end answers when the calls succeed', async () => {
    invoke.mockImplementation(async (name: string) =>
      name === 'split_markdown_into_sections'
        ? [{ index: 0, start: 0, end: 1, markdown: 'x' }]
        : '**from the back end**')
    const sections = await renderPreview('x')
    expect(sections).toEqual([{ index: 0, start: 0, end: 1, html: '<p><strong>from the back end</strong></p>\n' }])
  })
})

describe('renderPreviewHtml', () => {
  it('shows raw HTML as text when it cannot be sanitised', () => {
    // Vitest runs without a DOM here, so DOMPurify is unavailable.
    const html = renderPreviewHtml('<img src=x onerror="alert(1)">\n\n<script>alert(2)</script>')
    expect(html).not.toContain('<img')
    expect(html).not.toContain('<script')
    expect(html).toContain('&lt;script&gt;')
  })
})
