// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest'

import { cardFromHtml, fetchWebsiteCard, sortTable } from '../app/utils/previewEnhance'
import { renderSectionHtml } from '../app/utils/previewRender'
import { rewritePreviewMarkdownLocal } from '../app/utils/markdownTools'
import { chartSpec, parseCalendar, parseKanban, parseQa } from '../app/utils/smartFences'

async function render(markdown: string): Promise<HTMLElement> {
  const host = document.createElement('div')
  host.innerHTML = await renderSectionHtml(rewritePreviewMarkdownLocal(markdown, { pic: 'blob:vellumcraft://app/pic-1' }))
  return host
}

describe('preview rendering', () => {
  it('renders each construct of the dialect as its element', async () => {
    const host = await render([
      '- [x] done', '- [ ] open', '',
      'See https://example.org and a note[^1].', '', '[^1]: The note.', '',
      '![Local](asset://pic)', '',
      '```mermaid', 'graph TD', 'A --> B', '```', '',
      '$$$$', 'E = mc^2', '$$$$', '',
      '```js', 'const x = 1', '```', '',
      '```vellumcraft-youtube', 'https://www.youtube.com/watch?v=Xy12_ab', '```', '',
      '&&&& kanban', '## To do', '- Draft', '## Done', '- [x] Title', '&&&&', '',
      '&&&& formula', 'a = 2', 'b = a * 21', '&&&&', '',
      '&&&& ascii', ' /\\_/\\', '&&&&', '',
      '&&&& studio', '<template><p>hi</p></template>', '&&&&',
    ].join('\n'))
    const q = (s: string) => host.querySelector(s)
    expect((q('input.task-list-item-checkbox[checked]') as HTMLInputElement).type).toBe('checkbox')
    expect(q('a[href="https://example.org"]')?.textContent).toBe('https://example.org')
    expect(q('sup.footnote-ref a')?.getAttribute('href')).toBe('#fn1')
    expect(q('img[alt="Local"]')?.getAttribute('src')).toBe('blob:vellumcraft://app/pic-1')
    expect(q('.vc-mermaid .vc-mermaid-source')?.textContent).toBe('graph TD\nA --> B')
    expect(q('.vc-math .katex-display')).not.toBeNull()
    expect(q('code.language-js .hljs-keyword')?.textContent).toBe('const')
    expect(q('.vc-video a')?.getAttribute('href')).toBe('https://www.youtube.com/watch?v=Xy12_ab')
    expect(q('.vc-video iframe, iframe')).toBeNull()
    expect([...host.querySelectorAll('.vc-kanban-title')].map(e => e.textContent)).toEqual(['To do', 'Done'])
    expect(q('.vc-kanban-card.done')?.textContent).toContain('Title')
    expect([...host.querySelectorAll('.vc-formula-value')].map(e => e.textContent)).toEqual(['2', '42'])
    expect(q('pre.vc-ascii')?.textContent).toBe(' /\\_/\\')
    expect(q('.vc-labelled[data-fence-type="studio"] [data-open-in-studio]')?.textContent).toBe('Open in Studio')
    expect(q('.vc-labelled-body')?.textContent).toBe('<template><p>hi</p></template>')
  })

  it('runs no script a document carries', async () => {
    const host = await render([
      '<script>window.ran = 1</script>', '<img src="x" onerror="window.ran = 2">',
      '<a href="javascript:alert(1)">x</a>', '<iframe src="https://example.org"></iframe>', '<style>body{display:none}</style>',
      '&&&& kanban', '## <img src=x onerror=alert(1)>', '- <script>alert(2)</script>', '&&&&',
      '&&&& chart title="<b onmouseover=alert(1)>t</b>"', '| x | y |', '|---|---|', '| a | 1 |', '&&&&',
    ].join('\n'))
    const html = host.innerHTML
    for (const bad of ['<script', 'onerror', 'javascript:', '<iframe', '<style', 'onmouseover']) expect(html).not.toContain(bad)
  })

  it('shows labelled blocks, unknown fences and smart fences inside fences as text', async () => {
    const host = await render('&&&& pixel\n..#\n&&&&\n\n&&&& mystery\nbody\n&&&&\n\n&&&&&& qa\nQ: inner?\n&&&& ascii\nart\n&&&&\n&&&&&&')
    expect([...host.querySelectorAll('.vc-label')].map(e => e.textContent)).toEqual(['Pixel art', 'Smart fence “mystery”'])
    expect(host.querySelector('.vc-qa-answer pre.vc-ascii')?.textContent).toBe('art')
  })
})

describe('smart fence bodies', () => {
  it('reads kanban columns, calendar months and questions', () => {
    expect(parseKanban('## A\n- one\n- [x] two\n## B\n* [ ] three')).toEqual([
      { title: 'A', cards: [{ text: 'one', done: false }, { text: 'two', done: true }] },
      { title: 'B', cards: [{ text: 'three', done: false }] },
    ])
    expect(parseCalendar('2025-03-10 Launch\n2025-02-01 09:30 Kick-off\n2025-13-01 Nope\nsoon')).toEqual({
      entries: [{ date: '2025-02-01', time: '09:30', title: 'Kick-off' }, { date: '2025-03-10', time: null, title: 'Launch' }],
      undated: ['2025-13-01 Nope', 'soon'],
    })
    expect(parseQa('Q: Why?\nA: Because.\nMore.\nQ: When?\nNow.')).toEqual([
      { question: 'Why?', answer: 'Because.\nMore.' },
      { question: 'When?', answer: 'Now.' },
    ])
  })

  it('draws a chart from its table or says why not', () => {
    const body = '| Month | Sales | Costs |\n|---|---|---|\n| Jan | 10 | 4 |\n| Feb | 1,200 | x |'
    expect(chartSpec({ type: 'chart', options: { type: 'line', y: 'Sales' }, body })).toEqual({
      type: 'line', labels: ['Jan', 'Feb'], series: [{ name: 'Sales', values: [10, 1200] }],
    })
    expect(chartSpec({ type: 'chart', options: {}, body })).toMatchObject({ type: 'bar', series: [{ name: 'Sales' }, { name: 'Costs' }] })
    expect(chartSpec({ type: 'chart', options: { y: 'Profit' }, body })).toBe('No column “Profit” in the table.')
    expect(chartSpec({ type: 'chart', options: { type: 'radar' }, body })).toBe('Unknown chart type “radar”: use bar, line or pie.')
    expect(chartSpec({ type: 'chart', options: {}, body: 'no table' })).toBe('The chart needs a Markdown table in its body.')
  })
})

describe('preview in the page', () => {
  it('sorts a table by a column, numbers as numbers', async () => {
    const host = await render('&&&& table\n| Name | Count |\n|---|---|\n| b | 10 |\n| a | 9 |\n| c | 100 |\n&&&&')
    const table = host.querySelector('table')!
    const column = (i: number) => [...table.tBodies[0].rows].map(r => r.cells[i].textContent)
    sortTable(table, 1, false)
    expect(column(1)).toEqual(['9', '10', '100'])
    sortTable(table, 0, true)
    expect(column(0)).toEqual(['c', 'b', 'a'])
    expect(table.tHead!.rows[0].cells[0].getAttribute('aria-sort')).toBe('descending')
  })

  it('builds a website card from the fetched page, through the browser when the page is thin', async () => {
    const page = '<html><head><title>Plain title</title><meta property="og:title" content="Card title"><meta name="description" content="What it is."><script>window.ran = 1</script></head><body>x</body></html>'
    expect(cardFromHtml('https://example.org/a', page)).toEqual({ url: 'https://example.org/a', title: 'Card title', description: 'What it is.', site: 'example.org' })

    const call = vi.fn(async (name: string) => {
      if (name === 'proxy_fetch') return [...new TextEncoder().encode('<html><body><div id="app"></div></body></html>')]
      return '<html><head><title>Built by scripts</title></head><body>Text</body></html>'
    })
    const card = await fetchWebsiteCard('https://example.org/app', call as never)
    expect(card.title).toBe('Built by scripts')
    expect(call.mock.calls.map(c => c[0])).toEqual(['proxy_fetch', 'render_page_html'])

    const refused = vi.fn(async () => { throw 'URL host is not in the network allowlist' })
    await expect(fetchWebsiteCard('https://blocked.example/', refused as never)).rejects.toBe('URL host is not in the network allowlist')
  })
})
