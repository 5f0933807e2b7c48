/**
 * The editor's text state: CodeMirror with the Markdown mode, an undo history
 * and the keys people expect (Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo,
 * Tab indents, Return continues a list or quote).
 *
 * Each open document keeps its own state, history included, in `openStates`
 * for the life of the page: switching documents, autosave and a visit to
 * another page leave the history alone. A document's state goes when the
 * document is closed (removed from the workspace).
 */
import { history, historyKeymap, defaultKeymap, indentWithTab } from '@codemirror/commands'
import { markdown, markdownKeymap } from '@codemirror/lang-markdown'
import { HighlightStyle, indentUnit, syntaxHighlighting } from '@codemirror/language'
import { EditorState, type Extension } from '@codemirror/state'
import { keymap } from '@codemirror/view'
import { tags } from '@lezer/highlight'

const highlight = HighlightStyle.define([
  { tag: tags.heading, fontWeight: '700', color: 'var(--vc-heading)' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strong, fontWeight: '700' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: [tags.link, tags.url], color: 'var(--vc-link)' },
  { tag: [tags.monospace, tags.processingInstruction], color: 'var(--vc-code)' },
  { tag: [tags.quote, tags.comment, tags.meta, tags.contentSeparator], color: 'var(--vc-muted)' },
])

/** The editing behaviour shared by every document's state. */
export function editorExtensions(): Extension[] {
  return [
    history(),
    markdown(),
    indentUnit.of('  '),
    syntaxHighlighting(highlight),
    // Return and Backspace of the Markdown mode first, then Tab, then the
    // history keys (Mod-z, Mod-y, Mod-Shift-z), then the rest.
    keymap.of([...markdownKeymap, indentWithTab, ...historyKeymap, ...defaultKeymap]),
  ]
}

/** A fresh state for a document's text, with an empty history. */
export function newEditorState(text: string, extensions: Extension[] = editorExtensions()): EditorState {
  return EditorState.create({ doc: text, extensions })
}

/** Editor states of the documents opened in this page, by document id. */
const openStates = new Map<string, EditorState>()

/**
 * The state to show for a document: the one kept from before when it still
 * holds the document's text (so its history goes on), else a fresh one.
 */
export function stateFor(id: string, text: string, extensions: () => Extension[]): EditorState {
  const kept = openStates.get(id)
  if (kept && kept.doc.toString() === text) return kept
  const fresh = newEditorState(text, extensions())
  openStates.set(id, fresh)
  return fresh
}

export function keepState(id: string, state: EditorState): void {
  openStates.set(id, state)
}

/** Forgets the states of documents that are no longer open. */
export function closeStates(openIds: Iterable<string>): void {
  const keep = new Set(openIds)
  for (const id of [...openStates.keys()]) if (!keep.has(id)) openStates.delete(id)
}
