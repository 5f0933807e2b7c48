import { describe, expect, it } from 'vitest'

import { addDocument, newWorkspace, readWorkspace, removeDocument } from '../app/utils/editorWorkspace'
import { mergeItems, readFeeds, refresh, subscribe, webLink, type FeedFetchResult, type FeedItem } from '../app/utils/feeds'

const item = (id: string | null, title: string, link: string | null = null): FeedItem =>
  ({ id, title, link, date: null, content: null, enclosure: null })

function answer(result: Partial<FeedFetchResult>): FeedFetchResult {
  return {
    feed: { title: null, link: null, description: null },
    items: [],
    resolvedUrl: 'https://site.test/feed',
    discoveredFrom: null,
    discoveredFeedUrl: null,
    faviconUrl: null,
    ...result,
  }
}

describe('feeds', () => {
  it('subscribes with all items and keeps title, icon and discovered address', async () => {
    const calls: unknown[] = []
    const call = (async (cmd: string, args: unknown) => {
      calls.push([cmd, args])
      return answer({
        feed: { title: 'Site News', link: null, description: null },
        items: [item('1', 'First'), item('2', 'Second'), item('3', 'Third')],
        discoveredFrom: 'https://site.test/',
        discoveredFeedUrl: 'https://site.test/rss.xml',
        faviconUrl: 'https://site.test/icon.png',
      })
    }) as never
    const sub = await subscribe('  site.test ', [], call)
    expect(calls).toEqual([['rss_fetch', { url: 'site.test' }]])
    expect(sub).toMatchObject({
      url: 'site.test',
      title: 'Site News',
      faviconUrl: 'https://site.test/icon.png',
      discoveredFeedUrl: 'https://site.test/rss.xml',
      error: null,
    })
    expect(sub.items.map(i => i.title)).toEqual(['First', 'Second', 'Third'])

    // The same address, spelt another way, or the feed it leads to: not twice.
    for (const again of ['https://SITE.test/', 'site.test/rss.xml']) {
      await expect(subscribe(again, [sub], call)).rejects.toBe('Already subscribed as “Site News”')
    }
    expect(calls).toHaveLength(1)
    await expect(subscribe('https://site.test/news', [sub], call)).rejects.toBe('Already subscribed as “Site News”')
    expect(calls).toHaveLength(2)
  })

  it('refreshes from the feed address, merges items and keeps a failure on the subscription', async () => {
    const base = { id: 's', url: 'site.test', title: 'T', faviconUrl: null, discoveredFeedUrl: 'https://site.test/rss.xml',
      items: mergeItems([], [item('1', 'old title')]), refreshedAt: null, error: null }
    let asked: unknown
    const ok = (async (_: string, args: unknown) => {
      asked = args
      return answer({ items: [item('2', 'Second'), item('1', 'new title')] })
    }) as never
    const fresh = await refresh(base, ok)
    expect(asked).toEqual({ url: 'https://site.test/rss.xml' })
    expect(fresh.items.map(i => i.title)).toEqual(['Second', 'new title'])
    const failed = await refresh(fresh, (async () => { throw 'Fetch failed (500)' }) as never)
    expect(failed.error).toBe('Fetch failed (500)')
    expect(failed.items).toEqual(fresh.items)
  })

  it('recognises items by id, else link, else title', () => {
    const merged = mergeItems([], [item(null, 'a', 'https://x/1'), item(null, 'b', 'https://x/1'), item(null, 'c'), item(null, 'c')])
    expect(merged.map(i => i.title)).toEqual(['a', 'c'])
  })

  it('shows only web links', () => {
    expect(webLink('javascript:alert(1)')).toBeNull()
    expect(webLink('/a', 'https://site.test/feed')).toBe('https://site.test/a')
    expect(webLink('https://site.test/x')).toBe('https://site.test/x')
    expect(webLink(null)).toBeNull()
  })

  it('travels in the workspace record without the editor dropping it', () => {
    const feeds = readFeeds([{ id: 's', url: 'u', title: 't', items: [{ key: 'k', title: null, link: null, date: null, content: null }] }, { bad: 1 }])
    expect(feeds).toHaveLength(1)
    const ws = { ...newWorkspace(), feeds }
    const added = addDocument(ws)
    expect(added.feeds).toEqual(feeds)
    expect(removeDocument(added, added.currentId).feeds).toEqual(feeds)
    expect(readWorkspace(JSON.parse(JSON.stringify(added)))?.feeds).toEqual(feeds)
  })
})
