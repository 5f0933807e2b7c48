import { listenForDeepLinks } from '~/utils/deepLink'

// Sign-in redirects come back to the main window, which started the sign-in;
// the game window does not listen for them.
export default defineNuxtPlugin(() => {
  if (/^\/game\/?$/.test(window.location.pathname)) return
  const notice = useState<{ kind: string, message: string } | null>('sign-in-notice', () => null)
  listenForDeepLinks((outcome) => {
    notice.value = outcome
  })
})
