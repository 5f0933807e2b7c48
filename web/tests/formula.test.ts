import { describe, expect, it } from 'vitest'

import { computeFormulas, evaluate, formatValue, MAX_NESTING } from '../app/utils/formula'

describe('formula blocks', () => {
  it('computes each line from numbers, operators and earlier names', () => {
    const cases: Array<[string, number]> = [
      ['1 + 2 * 3', 7],
      ['(1 + 2) * 3', 9],
      ['10 − 4 − 3', 3],
      ['2 × 3 ÷ 4', 1.5],
      ['-(2 + 3) * -2', 10],
      ['1.5e3 / .5', 3000],
      ['price * qty', 12],
    ]
    const names = new Map([['price', 4], ['qty', 3]])
    for (const [expression, value] of cases) expect(evaluate(expression, names)).toBe(value)
  })

  it('shows each error in place and keeps computing the other lines', () => {
    const lines = computeFormulas('a = 2\nb = a / (a - 2)\nc = b + 1\nd = x\nnot a formula\ne = 2 +\nf = alert(1)\n\ng = a * 3')
    expect(lines.map(l => ('value' in l ? l.value : l.error))).toEqual([
      2,
      'Division by zero',
      'Unknown name “b”',
      'Unknown name “x”',
      'Expected “name = expression”',
      'Expression ends too soon',
      'Unknown name “alert”',
      6,
    ])
  })

  it('refuses nesting past its limit without exhausting the stack', () => {
    const deep = `${'('.repeat(100_000)}1${')'.repeat(100_000)}`
    expect(() => evaluate(deep, new Map())).toThrow('Expression too long')
    expect(() => evaluate(`${'('.repeat(MAX_NESTING + 2)}1${')'.repeat(MAX_NESTING + 2)}`, new Map())).toThrow('Too deeply nested')
    expect(() => evaluate('-'.repeat(900) + '1', new Map())).toThrow('Too deeply nested')
  })

  it('shows values without float noise', () => {
    expect([0.1 + 0.2, 1 / 3, 42, -0.5, 1e21].map(formatValue)).toEqual(['0.3', '0.333333333333', '42', '-0.5', '1e+21'])
  })
})
