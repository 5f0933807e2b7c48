import { defineConfig } from 'vitest/config'

// Unit tests of the page-side modules that need no Nuxt runtime.
export default defineConfig({
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
  },
})
