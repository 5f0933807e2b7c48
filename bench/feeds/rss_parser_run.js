// Parses every file of a folder with rss-parser; prints seconds, items, the
// peak resident memory and the part of it above the loaded corpus.
const fs = require('fs')
const path = require('path')
const Parser = require('rss-parser')

async function main() {
  const dir = process.argv[2]
  const files = fs.readdirSync(dir).sort().map(f => fs.readFileSync(path.join(dir, f), 'utf8'))
  const loaded = process.memoryUsage().rss
  const parser = new Parser()
  const start = process.hrtime.bigint()
  let items = 0
  for (const text of files) items += (await parser.parseString(text)).items.length
  const seconds = Number(process.hrtime.bigint() - start) / 1e9
  const maxRss = process.resourceUsage().maxRSS * 1024
  console.log(JSON.stringify({ seconds, items, maxRssMiB: maxRss / 1048576, parseMiB: (maxRss - loaded) / 1048576 }))
}
main().catch(e => { console.error(e); process.exit(1) })
