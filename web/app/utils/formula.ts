/**
 * The `formula` smart fence's calculator: one "name = expression" per line,
 * each value computed from numbers, + − × ÷ (or - * /), parentheses, unary
 * signs and the names of earlier lines. Nothing else is understood: no
 * functions, no property access, nothing that runs code. A line that cannot
 * be computed keeps its error and its name stays unknown to later lines.
 */

export type FormulaLine =
  | { name: string, expression: string, value: number }
  | { name: string | null, expression: string, error: string }

/** The deepest nesting of parentheses and signs a line may have. */
export const MAX_NESTING = 64
/** The longest line that is computed. */
export const MAX_LINE = 1000

type Token = { kind: 'number', value: number } | { kind: 'name', name: string } | { kind: 'op', op: string }

const NAME = /^[\p{L}_][\p{L}\p{N}_]*$/u

function tokenize(text: string): Token[] {
  const tokens: Token[] = []
  let i = 0
  while (i < text.length) {
    const c = text[i]!
    if (/\s/.test(c)) {
      i++
      continue
    }
    const number = /^(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/.exec(text.slice(i, i + 64))
    if (number) {
      tokens.push({ kind: 'number', value: Number(number[0]) })
      i += number[0].length
      continue
    }
    const name = /^[\p{L}_][\p{L}\p{N}_]*/u.exec(text.slice(i, i + 128))
    if (name) {
      tokens.push({ kind: 'name', name: name[0] })
      i += name[0].length
      continue
    }
    const op = ({ '+': '+', '-': '-', '−': '-', '*': '*', '×': '*', '·': '*', '/': '/', '÷': '/', '(': '(', ')': ')' } as Record<string, string>)[c]
    if (!op) throw new Error(`Unexpected “${c}”`)
    tokens.push({ kind: 'op', op })
    i++
  }
  return tokens
}

/** Computes one expression with the values known so far. */
export function evaluate(expression: string, names: ReadonlyMap<string, number>): number {
  if (expression.length > MAX_LINE) throw new Error('Expression too long')
  const tokens = tokenize(expression)
  let at = 0
  const peek = () => tokens[at]
  const isOp = (op: string) => peek()?.kind === 'op' && (peek() as { op: string }).op === op

  // expression := term (("+" | "-") term)*
  // term       := factor (("*" | "/") factor)*
  // factor     := ("+" | "-") factor | number | name | "(" expression ")"
  function expr(depth: number): number {
    let value = term(depth)
    while (isOp('+') || isOp('-')) {
      const op = (tokens[at++] as { op: string }).op
      const right = term(depth)
      value = op === '+' ? value + right : value - right
    }
    return value
  }
  function term(depth: number): number {
    let value = factor(depth)
    while (isOp('*') || isOp('/')) {
      const op = (tokens[at++] as { op: string }).op
      const right = factor(depth)
      if (op === '/' && right === 0) throw new Error('Division by zero')
      value = op === '*' ? value * right : value / right
    }
    return value
  }
  function factor(depth: number): number {
    if (depth > MAX_NESTING) throw new Error('Too deeply nested')
    const token = tokens[at++]
    if (!token) throw new Error('Expression ends too soon')
    if (token.kind === 'number') return token.value
    if (token.kind === 'name') {
      const value = names.get(token.name)
      if (value === undefined) throw new Error(`Unknown name “${token.name}”`)
      return value
    }
    if (token.op === '-') return -factor(depth + 1)
    if (token.op === '+') return factor(depth + 1)
    if (token.op === '(') {
      const value = expr(depth + 1)
      if (!isOp(')')) throw new Error('Missing “)”')
      at++
      return value
    }
    throw new Error(`Unexpected “${token.op}”`)
  }

  if (tokens.length === 0) throw new Error('Empty expression')
  const value = expr(0)
  const extra = tokens[at]
  if (extra) throw new Error(`Unexpected “${extra.kind === 'op' ? extra.op : extra.kind === 'name' ? extra.name : String(extra.value)}”`)
  if (!Number.isFinite(value)) throw new Error('The result is too large')
  return value
}

/** Computes every line of a formula block in order. Blank lines are left out. */
export function computeFormulas(body: string): FormulaLine[] {
  const names = new Map<string, number>()
  const out: FormulaLine[] = []
  for (const raw of body.split('\n')) {
    const line = raw.trim()
    if (line === '') continue
    const eq = line.indexOf('=')
    if (eq < 0) {
      out.push({ name: null, expression: line, error: 'Expected “name = expression”' })
      continue
    }
    const name = line.slice(0, eq).trim()
    const expression = line.slice(eq + 1).trim()
    if (!NAME.test(name)) {
      out.push({ name: name || null, expression, error: 'A name is letters, digits and “_”, starting with a letter' })
      continue
    }
    try {
      const value = evaluate(expression, names)
      names.set(name, value)
      out.push({ name, expression, value })
    } catch (e) {
      names.delete(name)
      out.push({ name, expression, error: e instanceof Error ? e.message : String(e) })
    }
  }
  return out
}

/** A value as the block shows it: at most 12 significant digits, no trailing zeros. */
export function formatValue(value: number): string {
  if (Number.isInteger(value) && Math.abs(value) < 1e15) return String(value)
  const text = Number(value.toPrecision(12)).toString()
  return text === '-0' ? '0' : text
}
