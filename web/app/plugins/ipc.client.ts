// Loads the IPC module first, so that the event entry point exists before any
// other code of the page runs.
import '~/utils/ipc'

export default defineNuxtPlugin({ name: 'vc-ipc', enforce: 'pre', setup() {} })
