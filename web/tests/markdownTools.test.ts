import { readFileSync } from 'node:fs'
import { afterEach, describe, expect, it, vi } from 'vitest'

import {
  NO_ANSWER_MS,
  extractMatchRows,
  extractMatchRowsLocal,
  rewritePreviewMarkdown,
  rewritePreviewMarkdownLocal,
  splitMarkdownIntoSections,
  splitMarkdownIntoSectionsLocal,
  type MatchRow,
} from '../app/utils/markdownTools'

const invoke = vi.hoisted(() => vi.fn())
vi.mock('../app/utils/ipc', () => ({ invoke }))

// The table of cases that the back end's tests read too.
type Text = string | (string | { repeat: string, times: number })[]
interface Cases {
  split: { name: string, markdown: Text, sections: [number, number, number, string][] }[]
  rewrite: { name: string, markdown: Text, assetMap: Record<string, string>, expected: string }[]
  matchRows: { name: string, markdown: Text, rows: Partial<MatchRow>[] }[]
}
const cases: Cases = JSON.parse(
  readFileSync(new URL('../../tools/testdata/markdown_cases.json', import.meta.url), 'utf8'),
)

function text(markdown: Text): string {
  if (typeof markdown === 'string') return markdown
  return markdown.map(part => (typeof part === 'string' ? part : part.repeat.repeat(part.times))).join('')
}

afterEach(() => {
  invoke.mockReset()
})

describe('splitMarkdownIntoSectionsLocal', () => {
  it.each(cases.split.map(c => [c.name, c] as const))('%s', (_name, c) => {
    const expected = c.sections.map(([index, start, end, markdown]) => ({ index, start, end, markdown }))
    expect(splitMarkdownIntoSectionsLocal(text(c.markdown))).toEqual(expected)
  })

  it('keeps the member order of the command result', () => {
    expect(JSON.stringify(splitMarkdownIntoSectionsLocal('a\n---\nb'))).toBe(
      '[{"index":0,"start":0,"end":2,"markdown":"a\\n"},{"index":1,"start":6,"end":7,"markdown":"b"}]',
    )
  })
})

describe('rewritePreviewMarkdownLocal', () => {
  it.each(cases.rewrite.map(c => [c.name, c] as const))('%s', (_name, c) => {
    expect(rewritePreviewMarkdownLocal(text(c.markdown), c.assetMap)).toBe(c.expected)
  })

  it('does not take inherited object members for asset ids', () => {
    expect(rewritePreviewMarkdownLocal('asset://constructor', {})).toBe(
      'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==',
    )
  })
})

describe('extractMatchRowsLocal', () => {
  it.each(cases.matchRows.map(c => [c.name, c] as const))('%s', (_name, c) => {
    const expected = c.rows.map(r => ({
      competition: r.competition ?? '',
      time: r.time ?? '',
      tip: r.tip ?? '',
      home: r.home ?? '',
      away: r.away ?? '',
      link: r.link ?? '',
    }))
    const rows = extractMatchRowsLocal(text(c.markdown))
    expect(rows).toEqual(expected)
    rows.forEach(r => expect(Object.keys(r)).toEqual(['competition', 'time', 'tip', 'home', 'away', 'link']))
  })
})

describe('back end first, own code when the call fails', () => {
  it('returns what the command answers', async () => {
    invoke.mockResolvedValueOnce([{ index: 0, start: 0, end: 1, markdown: 'x' }])
    await expect(splitMarkdownIntoSections('x')).resolves.toEqual([{ index: 0, start: 0, end: 1, markdown: 'x' }])
    expect(invoke).toHaveBeenLastCalledWith('split_markdown_into_sections', { markdown: 'x' })

    invoke.mockResolvedValueOnce('from back end')
    await expect(rewritePreviewMarkdown('y', { a: 'b' })).resolves.toBe('from back end')
    expect(invoke).toHaveBeenLastCalledWith('rewrite_preview_markdown', { markdown: 'y', assetMap: { a: 'b' } })

    invoke.mockResolvedValueOnce([])
    await expect(extractMatchRows('Red - Blue')).resolves.toEqual([])
    expect(invoke).toHaveBeenLastCalledWith('extract_match_rows', { markdown: 'Red - Blue' })
  })

  it('computes the same result itself when the call is refused', async () => {
    invoke.mockRejectedValue('The desktop back end is not available in this window.')
    await expect(splitMarkdownIntoSections('a\n---\nb')).resolves.toEqual(splitMarkdownIntoSectionsLocal('a\n---\nb'))
    await expect(rewritePreviewMarkdown('asset://a', { a: 'U' })).resolves.toBe('U')
    await expect(extractMatchRows('12:00\nRed - Blue')).resolves.toEqual([
      { competition: '', time: '12:00', tip: '', home: 'Red', away: 'Blue', link: '' },
    ])
  })

  it('stops waiting for a back end that does not answer', async () => {
    vi.useFakeTimers()
    try {
      let answer: (value: unknown) => void = () => {}
      invoke.mockImplementationOnce(() => new Promise((resolve) => { answer = resolve }))
      const first = splitMarkdownIntoSections('a\n---\nb')
      await vi.advanceTimersByTimeAsync(NO_ANSWER_MS)
      await expect(first).resolves.toEqual(splitMarkdownIntoSectionsLocal('a\n---\nb'))
      // Later calls do not wait again ...
      await expect(rewritePreviewMarkdown('asset://a', { a: 'U' })).resolves.toBe('U')
      expect(invoke).toHaveBeenCalledTimes(1)
      // ... until the silent call is answered after all.
      answer([])
      await vi.advanceTimersByTimeAsync(0)
      invoke.mockResolvedValueOnce('from back end')
      await expect(rewritePreviewMarkdown('x', {})).resolves.toBe('from back end')
    } finally {
      vi.useRealTimers()
    }
  })
})
