// Checks GraphQL documents against GitHub's published schema
// (@octokit/graphql-schema) with graphql-js's validate.
//
//   node testing/node/check-graphql.mjs <documents.json>
//
// documents.json: [{"name": "...", "query": "..."}]. Prints one line per
// problem ("<name>: <message>") and exits 1 when there is any.
import { readFileSync } from 'node:fs'
import { schema as published } from '@octokit/graphql-schema'
import { buildSchema, parse, validate } from 'graphql'

// The published SDL repeats two fields of one type; graphql-js would refuse
// the whole schema for that, so the SDL is taken as valid.
const schema = buildSchema(published.idl, { assumeValidSDL: true })

const documents = JSON.parse(readFileSync(process.argv[2], 'utf8'))
let problems = 0
for (const { name, query } of documents) {
  let ast
  try {
    ast = parse(query)
  } catch (error) {
    console.log(`${name}: ${error.message}`)
    problems++
    continue
  }
  for (const error of validate(schema, ast)) {
    console.log(`${name}: ${error.message}`)
    problems++
  }
}
process.exit(problems === 0 ? 0 : 1)
