/**
 * The feed reader's subscriptions: what `rss_fetch` answers, and how the page
 * keeps subscriptions and their items in the workspace record.
 *
 * A subscription is added from the address the user typed: the feed is
 * fetched whole, which gives its title, its icon, all its items and, when the
 * address was a page, the feed's own address. An address (or feed) already
 * subscribed is not added twice. Later refreshes fetch the feed address and
 * merge the items into the stored ones (an item already kept is updated in
 * place).
 */
import { invoke } from './ipc'
import type { FeedFetchResult, FeedItem } from '../types/commands'

export type { FeedFetchResult, FeedItem }

export interface StoredFeedItem {
  key: string
  title: string | null
  link: string | null
  date: string | null
  content: string | null
}

export interface FeedSubscription {
  id: string
  /** The address the user typed. */
  url: string
  title: string
  faviconUrl: string | null
  /** The feed's own address when it was found from a page. */
  discoveredFeedUrl: string | null
  items: StoredFeedItem[]
  refreshedAt: string | null
  /** The message of the last refresh that failed; null after a success. */
  error: string | null
}

/** How many items a subscription keeps, newest merges first. */
export const MAX_STORED_ITEMS = 200

type Call = typeof invoke

function newId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  return `feed-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`
}

/** The key an item is recognised by across refreshes. */
export function itemKey(item: FeedItem): string {
  return item.id ?? item.link ?? item.title ?? JSON.stringify([item.date, item.content])
}

/** Items of a fetch merged into the stored ones: fetched items first, in their order; no key twice. */
export function mergeItems(stored: StoredFeedItem[], fetched: FeedItem[]): StoredFeedItem[] {
  const merged: StoredFeedItem[] = []
  const seen = new Set<string>()
  for (const item of fetched) {
    const key = itemKey(item)
    if (seen.has(key)) continue
    seen.add(key)
    merged.push({ key, title: item.title, link: item.link, date: item.date, content: item.content })
  }
  for (const item of stored) {
    if (seen.has(item.key)) continue
    seen.add(item.key)
    merged.push(item)
  }
  return merged.slice(0, MAX_STORED_ITEMS)
}

export function fetchFeed(url: string, maxItems?: number, call: Call = invoke): Promise<FeedFetchResult> {
  return call('rss_fetch', maxItems === undefined ? { url } : { url, maxItems })
}

/** An address in one spelling: scheme and host in lower case, no fragment, no trailing "/". */
export function sameAddressKey(address: string): string {
  const trimmed = address.trim()
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`)
    url.hash = ''
    return url.href.replace(/\/$/, '')
  } catch {
    return trimmed.toLowerCase()
  }
}

function addressesOf(sub: FeedSubscription): string[] {
  return [sub.url, sub.discoveredFeedUrl].filter((a): a is string => !!a).map(sameAddressKey)
}

/** The subscription among `subs` that already reads one of `addresses`. */
export function subscribedAs(subs: FeedSubscription[], ...addresses: Array<string | null>): FeedSubscription | null {
  const wanted = addresses.filter((a): a is string => !!a).map(sameAddressKey)
  return subs.find(sub => addressesOf(sub).some(a => wanted.includes(a))) ?? null
}

function alreadySubscribed(sub: FeedSubscription): string {
  return `Already subscribed as “${sub.title}”`
}

/**
 * A new subscription for the address with all the feed's items. Rejects with
 * the command's message, or when `existing` already reads that address or
 * the feed it leads to.
 */
export async function subscribe(url: string, existing: FeedSubscription[] = [], call: Call = invoke, now = new Date()): Promise<FeedSubscription> {
  const address = url.trim()
  const known = subscribedAs(existing, address)
  if (known) throw alreadySubscribed(known)
  const result = await fetchFeed(address, undefined, call)
  const same = subscribedAs(existing, result.discoveredFeedUrl, result.resolvedUrl)
  if (same) throw alreadySubscribed(same)
  return {
    id: newId(),
    url: address,
    title: result.feed.title?.trim() || result.discoveredFeedUrl || result.resolvedUrl || address,
    faviconUrl: result.faviconUrl,
    discoveredFeedUrl: result.discoveredFeedUrl,
    items: mergeItems([], result.items),
    refreshedAt: now.toISOString(),
    error: null,
  }
}

/** The subscription after a refresh; a failure is kept on it, with its items untouched. */
export async function refresh(sub: FeedSubscription, call: Call = invoke, now = new Date()): Promise<FeedSubscription> {
  try {
    const result = await fetchFeed(sub.discoveredFeedUrl ?? sub.url, undefined, call)
    return {
      ...sub,
      title: sub.title || result.feed.title || sub.url,
      faviconUrl: sub.faviconUrl ?? result.faviconUrl,
      items: mergeItems(sub.items, result.items),
      refreshedAt: now.toISOString(),
      error: null,
    }
  } catch (e) {
    return { ...sub, error: typeof e === 'string' ? e : e instanceof Error ? e.message : String(e) }
  }
}

const str = (v: unknown): v is string => typeof v === 'string'
const strOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string'

/** Stored subscriptions read back; malformed entries are left out. */
export function readFeeds(value: unknown): FeedSubscription[] {
  if (!Array.isArray(value)) return []
  const out: FeedSubscription[] = []
  for (const v of value) {
    if (!v || typeof v !== 'object') continue
    const s = v as Record<string, unknown>
    if (!str(s.id) || !str(s.url) || !str(s.title) || !Array.isArray(s.items)) continue
    const items = (s.items as unknown[]).filter((i): i is StoredFeedItem => {
      if (!i || typeof i !== 'object') return false
      const it = i as Record<string, unknown>
      return str(it.key) && strOrNull(it.title) && strOrNull(it.link) && strOrNull(it.date) && strOrNull(it.content)
    })
    out.push({
      id: s.id,
      url: s.url,
      title: s.title,
      faviconUrl: strOrNull(s.faviconUrl) ? s.faviconUrl : null,
      discoveredFeedUrl: strOrNull(s.discoveredFeedUrl) ? s.discoveredFeedUrl : null,
      items,
      refreshedAt: strOrNull(s.refreshedAt) ? s.refreshedAt : null,
      error: strOrNull(s.error) ? s.error : null,
    })
  }
  return out
}

/**
 * An item's link as the page may show it: only http and https addresses, so
 * a feed cannot put a script address into the page.
 */
export function webLink(link: string | null, base?: string | null): string | null {
  if (!link) return null
  try {
    const url = base ? new URL(link, base) : new URL(link)
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null
  } catch {
    return null
  }
}
