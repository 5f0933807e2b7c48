/**
 * Screenshots of the display: the back end captures the screen and answers
 * with the PNG as Base64 text; the page shows it and saves it to the user's
 * Downloads folder through the export command, under a name of its own.
 */
import { errorMessage, invoke } from './ipc'

type Call = typeof invoke

export type ScreenshotResult = { ok: true, value: string } | { ok: false, message: string }

/** "screenshot-20261217-140600.png", in local time. */
export function screenshotFileName(now: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0')
  const day = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`
  return `screenshot-${day}-${time}.png`
}

/** The picture of the screen as PNG Base64 text. */
export async function captureScreenshot(call: Call = invoke): Promise<ScreenshotResult> {
  try {
    const value = await call('capture_screen_to_base64')
    if (typeof value !== 'string' || value === '') return { ok: false, message: 'The capture returned no picture.' }
    return { ok: true, value }
  } catch (reason) {
    return { ok: false, message: errorMessage(reason) }
  }
}

/** Saves the picture in Downloads; the value is the path of the new file. */
export async function saveScreenshot(
  base64: string,
  call: Call = invoke,
  now: Date = new Date(),
): Promise<ScreenshotResult> {
  try {
    const value = await call('save_export_to_downloads', {
      filename: screenshotFileName(now),
      bytesBase64: base64,
    })
    if (typeof value !== 'string') return { ok: false, message: 'The export returned no path.' }
    return { ok: true, value }
  } catch (reason) {
    return { ok: false, message: errorMessage(reason) }
  }
}
