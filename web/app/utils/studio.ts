/**
 * The studio: a Vue single-file component, built and previewed by a sandbox
 * runner that the back end starts per session.
 *
 *   studio_preflight         whether the runner and Node.js work here
 *   studio_open_session      starts a runner: {sessionId}
 *   studio_prepare_preview   installs and builds the project: {previewUrl, ...}
 *   studio_close_session     stops the runner and deletes its folder
 *   "qel:studio-status"      progress of a session: {sessionId, phase, message, errorCode, progress}
 *
 * The built preview is a page of the runner on 127.0.0.1, shown in the
 * studio's preview frame. The session is opened with the first preview and
 * kept for the next ones; a runner that has gone away is replaced.
 */
import { errorMessage, invoke, listen, type Invoke, type UnlistenFn } from './ipc'
import type { PreflightCheck, PreflightReport, PreviewResult, ResolvedDependency } from '../types/commands'

export type { PreflightCheck, PreflightReport, PreviewResult, ResolvedDependency }

export const STUDIO_STATUS_EVENT = 'qel:studio-status'

/** What the frame shows while there is no preview. */
export const PREVIEW_SHELL_PATH = '/studio-preview-shell.html'

/** The component a new studio starts with. */
export const STARTER_COMPONENT = `<template>
  <main class="counter">
    <h1>{{ title }}</h1>
    <button type="button" @click="count++">Clicked {{ count }} times</button>
  </main>
</template>

<script setup>
import { ref } from 'vue'

const title = 'Hello from the studio'
const count = ref(0)
</script>

<style>
.counter { font-family: system-ui, sans-serif; padding: 1rem; }
</style>
`

export interface StudioStatus {
  sessionId: string
  phase: string
  message: string
  errorCode: string
  /** 0..100, or null when the step has none. */
  progress: number | null
}

export type PreflightOutcome = { ok: true, report: PreflightReport } | { ok: false, message: string }
export type PreviewOutcome = { ok: true, address: string, result: PreviewResult } | { ok: false, message: string }

/** The check of the runner, or the message of a runner that cannot be run. */
export async function runPreflight(call: Invoke = invoke): Promise<PreflightOutcome> {
  try {
    const report = await call('studio_preflight')
    if (!report || typeof report !== 'object' || !Array.isArray(report.checks)) {
      return { ok: false, message: 'The preflight returned no report.' }
    }
    return { ok: true, report }
  } catch (reason) {
    return { ok: false, message: errorMessage(reason) }
  }
}

/**
 * The address the preview frame may load for a runner's preview URL: a page
 * below "/preview/" of a runner on 127.0.0.1 over plain HTTP, on a port of
 * its own; null for anything else.
 */
export function previewFrameAddress(previewUrl: unknown): string | null {
  if (typeof previewUrl !== 'string') return null
  let url: URL
  try {
    url = new URL(previewUrl.trim())
  } catch {
    return null
  }
  if (url.protocol !== 'http:' || url.hostname !== '127.0.0.1' || url.port === '') return null
  if (url.username !== '' || url.password !== '' || !url.pathname.startsWith('/preview/')) return null
  return url.href
}

/** The status an event carries, or null for a payload of another shape. */
export function readStudioStatus(payload: unknown): StudioStatus | null {
  if (!payload || typeof payload !== 'object') return null
  const p = payload as Record<string, unknown>
  if (typeof p.sessionId !== 'string' || typeof p.phase !== 'string') return null
  const progress = typeof p.progress === 'number' && Number.isFinite(p.progress)
    ? Math.min(100, Math.max(0, p.progress))
    : null
  return {
    sessionId: p.sessionId,
    phase: p.phase,
    message: typeof p.message === 'string' ? p.message : '',
    errorCode: typeof p.errorCode === 'string' ? p.errorCode : '',
    progress,
  }
}

// Failures after which the session's runner is taken to be gone: the next
// preview opens a new session.
function runnerGone(message: string): boolean {
  return message === 'Sandbox session not found' || message.startsWith('Sandbox runtime prepare request failed:')
}

/**
 * One studio's session: opened with the first preview, closed with the page.
 * Its status events are those of its session (and, while it opens, those of
 * a session not yet known by id).
 */
export class StudioSession {
  private id: string | null = null
  private opening: Promise<string> | null = null
  private readonly ended = new Set<string>()
  private unlisten: UnlistenFn | null = null

  constructor(
    private readonly call: Invoke = invoke,
    private readonly subscribe: typeof listen = listen,
  ) {}

  get sessionId(): string | null {
    return this.id
  }

  /** Calls `onStatus` with every status of this studio's session. */
  watch(onStatus: (status: StudioStatus) => void): void {
    this.unlisten?.()
    this.unlisten = this.subscribe(STUDIO_STATUS_EVENT, (payload) => {
      const status = readStudioStatus(payload)
      if (status && this.owns(status.sessionId)) onStatus(status)
    })
  }

  owns(sessionId: string): boolean {
    if (this.ended.has(sessionId)) return false
    if (this.id !== null) return sessionId === this.id
    return this.opening !== null
  }

  /** Builds `code` (the component) with `files` beside it and gives the address to show. */
  async preview(code: string, files: Record<string, string> = {}): Promise<PreviewOutcome> {
    let sessionId: string
    try {
      sessionId = await this.open()
    } catch (reason) {
      return { ok: false, message: errorMessage(reason) }
    }
    try {
      const result = await this.call('studio_prepare_preview', {
        args: { sessionId, code, files, deps: [], installOnly: false },
      })
      const address = previewFrameAddress(result?.previewUrl)
      if (address === null) {
        return { ok: false, message: `The runner returned a preview address the studio does not show: ${String(result?.previewUrl)}` }
      }
      return { ok: true, address, result }
    } catch (reason) {
      const message = errorMessage(reason)
      if (runnerGone(message)) await this.forget(sessionId)
      return { ok: false, message }
    }
  }

  /** Stops the session's runner and stops listening. */
  async close(): Promise<void> {
    this.unlisten?.()
    this.unlisten = null
    const pending = this.opening
    this.opening = null
    let sessionId = this.id
    if (sessionId === null && pending) sessionId = await pending.catch(() => null)
    if (sessionId !== null) await this.forget(sessionId)
  }

  private open(): Promise<string> {
    if (this.id !== null) return Promise.resolve(this.id)
    if (this.opening) return this.opening
    // Marked as opening before the call, for the runner's first status.
    let settle: (reply: { sessionId: string }) => void = () => {}
    let fail: (reason: unknown) => void = () => {}
    const answered = new Promise<{ sessionId: string }>((resolve, reject) => { settle = resolve; fail = reject })
    const opening: Promise<string> = answered.then((reply) => {
      if (!reply || typeof reply.sessionId !== 'string' || reply.sessionId === '') {
        throw new Error('The studio session did not open.')
      }
      // Closed while it opened: the new runner goes at once.
      if (this.opening !== opening) {
        void this.forget(reply.sessionId)
        throw new Error('The studio was closed.')
      }
      this.id = reply.sessionId
      return reply.sessionId
    }).finally(() => {
      if (this.opening === opening) this.opening = null
    })
    this.opening = opening
    this.call('studio_open_session').then(settle, fail)
    return opening
  }

  private async forget(sessionId: string): Promise<void> {
    this.ended.add(sessionId)
    if (this.id === sessionId) this.id = null
    try {
      await this.call('studio_close_session', { sessionId })
    } catch {
      // the runner ends with the program in any case
    }
  }
}
