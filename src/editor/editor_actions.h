#pragma once

// The editor's commands as actions of the framework, in the key context
// "Input" (the code editor), and their default keys, which the program adds
// to its keymap beside the framework's and the kit's own.

#include <vector>

#include "gui/keys/action.h"
#include "gui/keys/keys.h"

namespace editor {

// The key context of the code editor element.
inline constexpr std::string_view key_context_name = "Input";

// Answered by what holds the editor: its find bar, with or without the
// replace row.
QM_ACTION(editor, Search, "Find in this file (Ctrl+F).");
QM_ACTION(editor, Replace, "Find and replace in this file (Ctrl+H).");
QM_ACTION(editor, MoveLeft, "Move the cursor one character left.");
QM_ACTION(editor, MoveRight, "Move the cursor one character right.");
QM_ACTION(editor, MoveUp, "Move the cursor up a line.");
QM_ACTION(editor, MoveDown, "Move the cursor down a line.");
QM_ACTION(editor, WordLeft, "Move the cursor to the start of the word.");
QM_ACTION(editor, WordRight, "Move the cursor to the end of the word.");
QM_ACTION(editor, LineStart, "Move the cursor to the start of the line.");
QM_ACTION(editor, LineEnd, "Move the cursor to the end of the line.");
QM_ACTION(editor, PageUp, "Move the cursor up a page.");
QM_ACTION(editor, PageDown, "Move the cursor down a page.");
QM_ACTION(editor, DocumentStart, "Move the cursor to the start of the text.");
QM_ACTION(editor, DocumentEnd, "Move the cursor to the end of the text.");
QM_ACTION(editor, SelectLeft, "Extend the selection one character left.");
QM_ACTION(editor, SelectRight, "Extend the selection one character right.");
QM_ACTION(editor, SelectUp, "Extend the selection up a line.");
QM_ACTION(editor, SelectDown, "Extend the selection down a line.");
QM_ACTION(editor, SelectWordLeft, "Extend the selection to the start of the word.");
QM_ACTION(editor, SelectWordRight, "Extend the selection to the end of the word.");
QM_ACTION(editor, SelectLineStart, "Extend the selection to the start of the line.");
QM_ACTION(editor, SelectLineEnd, "Extend the selection to the end of the line.");
QM_ACTION(editor, SelectPageUp, "Extend the selection up a page.");
QM_ACTION(editor, SelectPageDown, "Extend the selection down a page.");
QM_ACTION(editor, SelectDocumentStart, "Extend the selection to the start of the text.");
QM_ACTION(editor, SelectDocumentEnd, "Extend the selection to the end of the text.");
QM_ACTION(editor, SelectAll, "Select the whole text.");
QM_ACTION(editor, Backspace, "Delete the character before the cursor.");
QM_ACTION(editor, Delete, "Delete the character after the cursor.");
QM_ACTION(editor, Newline, "Start a new line, or accept the completion shown.");
QM_ACTION(editor, Tab, "Indent, or accept the completion shown.");
QM_ACTION(editor, Escape, "Close the completion or hover shown, or keep only the main selection.");
QM_ACTION(editor, Copy, "Copy the selected text.");
QM_ACTION(editor, Cut, "Cut the selected text.");
QM_ACTION(editor, Paste, "Paste the clipboard's text.");
QM_ACTION(editor, Undo, "Undo the last edit.");
QM_ACTION(editor, Redo, "Redo the edit last undone.");
QM_ACTION(editor, ToggleFold, "Fold the block at the cursor, or unfold it.");
QM_ACTION(editor, ShowCompletions, "Show the completions at the cursor.");
QM_ACTION(editor, GoToDefinition, "Go to the definition of the symbol at the cursor.");
QM_ACTION(editor, ShowCodeActions, "Show the code actions at the cursor.");
QM_ACTION(editor, Rename, "Rename the symbol at the cursor.");

// The default keys of the editor's actions.
std::vector<gui::KeyBinding> key_bindings();

}  // namespace editor
