/**
 * The workspace's assets: images pasted or dropped into the editor, kept by
 * id and linked from documents as "asset://<id>". They live beside the
 * workspace record: in the `assets` table of the SQL plugin's database, else
 * in a database of the browser's own. The preview shows each one under an
 * object URL of the page (see `assetUrls`).
 */
import { idbRequest as request } from './editorWorkspace'
import { invoke } from './ipc'
import { openWorkspaceDatabase } from './workspaceStorage'

export interface StoredAsset {
  id: string
  name: string
  type: string
  /** The bytes, standard Base64. */
  data: string
}

/** The largest file kept as an asset. */
export const MAX_ASSET_BYTES = 10 * 1024 * 1024

export interface AssetStore {
  all(): Promise<StoredAsset[]>
  put(asset: StoredAsset): Promise<void>
}

type Call = typeof invoke

function readAsset(value: unknown): StoredAsset | null {
  const v = value as Partial<StoredAsset> | null
  if (!v || typeof v !== 'object') return null
  if (typeof v.id !== 'string' || !/^[A-Za-z0-9-]+$/.test(v.id)) return null
  if (typeof v.name !== 'string' || typeof v.type !== 'string' || typeof v.data !== 'string') return null
  return { id: v.id, name: v.name, type: v.type, data: v.data }
}

export function sqlAssetStore(db: string, call: Call = invoke): AssetStore {
  return {
    async all() {
      const rows = await call<unknown>('plugin:sql|select', { db, query: 'SELECT value FROM assets', values: [] })
      const out: StoredAsset[] = []
      for (const row of Array.isArray(rows) ? rows : []) {
        try {
          const asset = readAsset(JSON.parse((row as { value: string }).value))
          if (asset) out.push(asset)
        } catch {
          // a damaged row is left out
        }
      }
      return out
    },
    async put(asset) {
      await call('plugin:sql|execute', {
        db,
        query: 'INSERT OR REPLACE INTO assets (id, value, updated_at) VALUES ($1, $2, $3)',
        values: [asset.id, JSON.stringify(asset), new Date().toISOString()],
      })
    },
  }
}

const DB_NAME = 'vellumcraft-assets'
const STORE = 'assets'

export function browserAssetStore(): AssetStore {
  let db: Promise<IDBDatabase> | null = null
  const database = () => (db ??= (() => {
    const open = indexedDB.open(DB_NAME, 1)
    open.onupgradeneeded = () => open.result.createObjectStore(STORE)
    return request(open)
  })())
  return {
    async all() {
      const tx = (await database()).transaction(STORE, 'readonly')
      const values = await request(tx.objectStore(STORE).getAll())
      return values.map(readAsset).filter((a): a is StoredAsset => a !== null)
    },
    async put(asset) {
      const tx = (await database()).transaction(STORE, 'readwrite')
      await request(tx.objectStore(STORE).put(asset, asset.id))
    },
  }
}

/** The page's asset store: the SQL plugin's database when it can be loaded, else the browser's. */
export function assetStore(call: Call = invoke, fallback: () => AssetStore = browserAssetStore): AssetStore {
  let chosen: Promise<AssetStore> | null = null
  const choose = () => (chosen ??= openWorkspaceDatabase(call).then(db => sqlAssetStore(db, call), () => fallback()))
  return {
    all: async () => (await choose()).all(),
    put: async asset => (await choose()).put(asset),
  }
}

function newAssetId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  return `a-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`
}

function bytesToBase64(bytes: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

/** Keeps an image file as an asset; rejects with a message for a file that is too large or no image. */
export async function addAsset(store: AssetStore, file: { name: string, type: string, size: number, arrayBuffer(): Promise<ArrayBuffer> }): Promise<StoredAsset> {
  if (!file.type.startsWith('image/')) throw new Error(`${file.name || 'The file'} is no image`)
  if (file.size > MAX_ASSET_BYTES) throw new Error(`${file.name || 'The image'} is larger than 10 MB`)
  const asset = { id: newAssetId(), name: file.name || 'image', type: file.type, data: bytesToBase64(new Uint8Array(await file.arrayBuffer())) }
  await store.put(asset)
  return asset
}

/** The Markdown that shows an asset: an image with its name as the text. */
export function assetMarkdown(asset: StoredAsset): string {
  const alt = asset.name.replace(/\.[A-Za-z0-9]+$/, '').replace(/[[\]\\]/g, '')
  return `![${alt}](asset://${asset.id})`
}

/** Object URLs of the page for the assets, by id (kept for the life of the page). */
const urls = new Map<string, string>()

export function assetUrls(assets: StoredAsset[]): Record<string, string> {
  const map: Record<string, string> = {}
  for (const asset of assets) {
    let url = urls.get(asset.id)
    if (!url) {
      const bytes = Uint8Array.from(atob(asset.data), c => c.charCodeAt(0))
      url = URL.createObjectURL(new Blob([bytes], { type: asset.type }))
      urls.set(asset.id, url)
    }
    map[asset.id] = url
  }
  return map
}
