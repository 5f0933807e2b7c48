// Loads the IPC module before the rest of the page's code, so that replies and
// events find their listeners from the start.
import '~/utils/ipc'

export default defineNuxtPlugin({ name: 'vc-ipc', enforce: 'pre', setup() {} })
