import { checkForUpdate } from '~/utils/updater'

// Once the application has mounted, in every window, ask the back end whether
// an update is available.
export default defineNuxtPlugin((nuxtApp) => {
  const notice = useState<string | null>('update-notice', () => null)
  nuxtApp.hook('app:mounted', () => {
    void checkForUpdate().then((text) => {
      if (text) notice.value = text
    })
  })
})
