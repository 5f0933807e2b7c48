import { describe, expect, it } from 'vitest'

import { captureScreenshot, saveScreenshot, screenshotFileName } from '../app/utils/screenshot'
import { fakeShell } from './support/shell'

describe('screenshots', () => {
  it('names the file by the local date and time', () => {
    expect(screenshotFileName(new Date(2026, 0, 5, 7, 8, 9))).toBe('screenshot-20260105-070809.png')
  })

  it('captures through the back end and saves the picture under its own name', async () => {
    const shell = fakeShell({
      capture_screen_to_base64: () => 'iVBORw0KGgo=',
      save_export_to_downloads: ({ filename }) => `/home/u/Downloads/${filename}`,
    })
    expect(await captureScreenshot(shell.invoke)).toEqual({ ok: true, value: 'iVBORw0KGgo=' })
    const saved = await saveScreenshot('iVBORw0KGgo=', shell.invoke, new Date(2026, 11, 17, 14, 6, 0))
    expect(saved).toEqual({ ok: true, value: '/home/u/Downloads/screenshot-20261217-140600.png' })
    expect(shell.calls[1]).toEqual([
      'save_export_to_downloads',
      { filename: 'screenshot-20261217-140600.png', bytesBase64: 'iVBORw0KGgo=' },
    ])
  })

  it('passes the back end\'s message on', async () => {
    const shell = fakeShell({
      capture_screen_to_base64: () => {
        throw new Error('Failed to list screens: No X display: DISPLAY is not set')
      },
      save_export_to_downloads: () => {
        throw new Error('Failed to create downloads folder: Permission denied (os error 13)')
      },
    })
    expect(await captureScreenshot(shell.invoke)).toEqual({
      ok: false,
      message: 'Failed to list screens: No X display: DISPLAY is not set',
    })
    expect(await saveScreenshot('AA==', shell.invoke)).toEqual({
      ok: false,
      message: 'Failed to create downloads folder: Permission denied (os error 13)',
    })
  })
})
