import { indentMore, redo, undo, undoDepth } from '@codemirror/commands'
import { insertNewlineContinueMarkup } from '@codemirror/lang-markdown'
import { EditorSelection, type EditorState, type StateCommand, type TransactionSpec } from '@codemirror/state'
import { describe, expect, it } from 'vitest'

import { closeStates, editorExtensions, keepState, newEditorState, stateFor } from '../app/utils/markdownEditor'

// Runs a command on a state and returns the state after it.
function run(state: EditorState, command: StateCommand): EditorState {
  let next = state
  command({ state, dispatch: (tr) => { next = tr.state } })
  return next
}

function edit(state: EditorState, change: TransactionSpec): EditorState {
  return state.update(change).state
}

function at(text: string, caret = text.length): EditorState {
  return edit(newEditorState(text), { selection: EditorSelection.cursor(caret) })
}

describe('editor state', () => {
  it('Return continues lists and quotes', () => {
    const cases: Array<[string, string]> = [
      ['- first', '- first\n- '],
      ['1. one', '1. one\n2. '],
      ['- [ ] task', '- [ ] task\n- [ ] '],
      ['> quoted', '> quoted\n> '],
    ]
    for (const [text, after] of cases) {
      expect(run(at(text), insertNewlineContinueMarkup).doc.toString()).toBe(after)
    }
  })

  it('Tab indents the line', () => {
    expect(run(at('- item'), indentMore).doc.toString()).toBe('  - item')
  })

  it('undoes and redoes each edit in turn', () => {
    let state = newEditorState('start')
    state = edit(state, { changes: { from: 5, insert: ' one' }, userEvent: 'input.type' })
    state = edit(state, { changes: { from: 0, to: state.doc.length, insert: 'pasted over' }, userEvent: 'input.paste' })
    expect(undoDepth(state)).toBe(2)
    state = run(state, undo)
    expect(state.doc.toString()).toBe('start one')
    state = run(state, undo)
    expect(state.doc.toString()).toBe('start')
    state = run(state, redo)
    expect(state.doc.toString()).toBe('start one')
  })

  it('keeps a document history until the document is closed', () => {
    const first = stateFor('doc-a', 'text', editorExtensions)
    const edited = edit(first, { changes: { from: 4, insert: '!' }, userEvent: 'input.type' })
    keepState('doc-a', edited)
    // Shown again with the same text (another page visited, the list
    // switched): the same state, history and all.
    expect(undoDepth(stateFor('doc-a', 'text!', editorExtensions))).toBe(1)
    // Text from elsewhere starts afresh.
    expect(undoDepth(stateFor('doc-a', 'replaced', editorExtensions))).toBe(0)
    keepState('doc-a', edited)
    closeStates(['doc-b'])
    expect(undoDepth(stateFor('doc-a', 'text!', editorExtensions))).toBe(0)
  })
})
