/**
 * One member of the workspace record that a page keeps as the user types:
 * read once when the page opens, saved a moment after each change, and saved
 * at once when the page closes with a change pending. Survives a visit to
 * another page and a restart.
 */
import type { WatchSource } from 'vue'

import type { Workspace } from '~/utils/editorWorkspace'
import { workspaceStore } from '~/utils/workspaceStorage'

export const KEEP_DELAY_MS = 300

export function useWorkspaceMember<K extends 'studio' | 'assistant'>(options: {
  key: K
  /** Called with the kept member once the record is read (not when none is kept). */
  restore: (kept: NonNullable<Workspace[K]>) => void
  /** The member as it is now. */
  current: () => NonNullable<Workspace[K]>
  /** What changes the member. */
  sources: WatchSource[]
  /** Called with the message when a save fails. */
  failed: (message: string) => void
}) {
  const store = workspaceStore()
  const loaded = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined

  function save(): void {
    clearTimeout(timer)
    timer = undefined
    const member = options.current()
    store.update(ws => ({ ...ws, [options.key]: member })).catch((e: unknown) => {
      options.failed(`Not saved: ${e instanceof Error ? e.message : String(e)}`)
    })
  }

  onMounted(async () => {
    try {
      const kept = (await store.load())?.[options.key]
      if (kept) options.restore(kept as NonNullable<Workspace[K]>)
    } catch {
      // the page's own starting values stay
    }
    loaded.value = true
    watch(options.sources, () => {
      clearTimeout(timer)
      timer = setTimeout(save, KEEP_DELAY_MS)
    }, { deep: true })
  })
  onBeforeUnmount(() => {
    if (timer !== undefined) save()
  })

  return { loaded }
}
