import { IDBFactory } from 'fake-indexeddb'
import { afterEach, describe, expect, it, vi } from 'vitest'

import { addAsset, assetMarkdown, assetStore, MAX_ASSET_BYTES } from '../app/utils/workspaceAssets'
import { fakeShell, refused, sqlPlugin } from './support/shell'

function file(name: string, type: string, bytes: number[]) {
  const data = new Uint8Array(bytes)
  return { name, type, size: data.length, arrayBuffer: async () => data.buffer }
}

afterEach(() => vi.unstubAllGlobals())

describe('workspace assets', () => {
  it('keeps pasted images in the database and links them by id', async () => {
    const sql = await sqlPlugin()
    const store = assetStore(fakeShell(sql.handlers).invoke)
    const asset = await addAsset(store, file('Field map.png', 'image/png', [137, 80, 78, 71]))
    expect(asset).toMatchObject({ name: 'Field map.png', type: 'image/png', data: 'iVBORw==' })
    expect(assetMarkdown(asset)).toBe(`![Field map](asset://${asset.id})`)
    expect(asset.id).toMatch(/^[A-Za-z0-9-]+$/)
    // A later page reads it back.
    expect(await assetStore(fakeShell(sql.handlers).invoke).all()).toEqual([asset])
  })

  it('refuses what is no image or too large, and uses the browser database without the plugin', async () => {
    vi.stubGlobal('indexedDB', new IDBFactory())
    const store = assetStore(fakeShell({ 'plugin:sql|load': refused('plugin:sql|load') }).invoke)
    await expect(addAsset(store, file('notes.txt', 'text/plain', [1]))).rejects.toThrow('notes.txt is no image')
    await expect(addAsset(store, { ...file('big.png', 'image/png', []), size: MAX_ASSET_BYTES + 1 }))
      .rejects.toThrow('big.png is larger than 10 MB')
    const kept = await addAsset(store, file('a.gif', 'image/gif', [71, 73, 70]))
    expect(await store.all()).toEqual([kept])
  })
})
