// Static single-page application: `nuxt generate` pre-renders the routes below
// into .output/public, which the desktop build compresses into the program.
const routes = [
  '/',
  '/feeds/',
  '/pm-hub/',
  '/sports-matches/',
  '/site/',
  '/workspace-generator/',
  '/studio/',
  '/studio-tutorial/',
  '/sync/',
  '/assistant/',
  '/introduction/',
  '/game/',
  '/game-dev/map/',
  '/game-dev/system-flow/',
]

// KaTeX's style sheet names each of its fonts in three formats; the web view
// reads WOFF2, so the other two are left out of the site.
const katexWoff2Only = {
  name: 'katex-woff2-only',
  enforce: 'pre' as const,
  transform(code: string, id: string) {
    if (!/katex(\.min)?\.css($|\?)/.test(id)) return null
    return code.replace(/,\s*url\([^)]*\.(?:woff|ttf)\)\s*format\("(?:woff|truetype)"\)/g, '')
  },
}

export default defineNuxtConfig({
  compatibilityDate: '2025-07-15',
  ssr: true,
  devtools: { enabled: false },
  telemetry: false,
  app: {
    baseURL: '/',
    buildAssetsDir: '/_nuxt/',
    head: {
      title: 'vellumcraft',
      htmlAttrs: { lang: 'en' },
      meta: [
        { charset: 'utf-8' },
        { name: 'viewport', content: 'width=device-width, initial-scale=1' },
      ],
      link: [{ rel: 'icon', type: 'image/x-icon', href: '/favicon.ico' }],
    },
  },
  css: ['~/assets/main.css', '~/assets/preview.css'],
  router: { options: { strict: false } },
  nitro: {
    preset: 'static',
    prerender: { routes, crawlLinks: false, failOnError: true },
  },
  vite: { plugins: [katexWoff2Only] },
  sourcemap: { client: false, server: false },
  // vue-tsc checks the types before the build (scripts/build-web.sh).
  typescript: { strict: true, typeCheck: false },
})
