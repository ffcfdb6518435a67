#pragma once

// The commands an open document answers, in the key context "FileView"
// (the document's root element), after its focused children.

#include <vector>

#include "gui/keys/action.h"
#include "gui/keys/keymap.h"

namespace files {

QM_ACTION(files, SaveFile, "Save the file in the focused editor (Ctrl+S).");
QM_ACTION(files, ToggleBlame, "Show or hide who last changed each line.");
QM_ACTION(files, CopyFilePath, "Copy the open file's full path.");
QM_ACTION(files, CopyFileRelativePath, "Copy the open file's path within its folder.");
QM_ACTION(files, CopyReference, "Copy where the selected lines are (`src/app.rs:10-14`).");
QM_ACTION(files, CopyAsMarkdown, "Copy the selected code fenced as Markdown, with where it is from.");
QM_ACTION(files, CopyLinkToLines, "Copy a link to the selected lines on the repository's host.");
QM_ACTION(files, ExplainSelection, "Ask the agent to explain the selected code.");
QM_ACTION(files, FindBugsInSelection, "Ask the agent to look for bugs in the selected code.");
QM_ACTION(files, WriteTestsForSelection, "Ask the agent to write tests for the selected code.");
QM_ACTION(files, AskAboutSelection, "Send the selected code to the chat with a question (Ctrl+L).");
QM_ACTION(files, WhyIsThisHere,
          "Say why the line at the cursor is there: the explanation of the\nchange that wrote it.");
QM_ACTION(files, RevealInFiles, "Select the open file in the Files tree.");
QM_ACTION(files, DeleteWordLeft, "Delete the word before the cursor, never past the line's start\n(Ctrl+Backspace).");
QM_ACTION(files, DeleteWordRight, "Delete the word after the cursor, never past the line's end.");
QM_ACTION(files, ToggleComment, "Comment out the selected lines, or uncomment them (Ctrl+/).");
QM_ACTION(files, MoveLineUp, "Move the selected lines up (Alt+Up).");
QM_ACTION(files, MoveLineDown, "Move the selected lines down (Alt+Down).");
QM_ACTION(files, CopyLineUp, "Copy the selected lines above them (Shift+Alt+Up).");
QM_ACTION(files, CopyLineDown, "Copy the selected lines below them (Shift+Alt+Down).");
QM_ACTION(files, DeleteLine, "Delete the selected lines (Ctrl+Shift+K).");
QM_ACTION(files, InsertLineAbove, "Start a new line above the cursor's (Ctrl+Shift+Enter).");
QM_ACTION(files, InsertLineBelow, "Start a new line below the cursor's (Ctrl+Enter).");
QM_ACTION(files, RevealFile, "Show the open file in the system's file manager.");
QM_ACTION(files, GoToLine, "Jump to a line (Ctrl+G).");
QM_ACTION(files, RenameSymbol, "Rename the symbol at the cursor across the project (F2).");
QM_ACTION(files, ShowOutline, "The file's symbols (Ctrl+Shift+O).");
QM_ACTION(files, FindReferences, "Every use of the symbol at the cursor (Shift+F12).");
QM_ACTION(files, SelectNextOccurrence, "Select the word, then each next place it appears (Ctrl+D).");

}  // namespace files

namespace documents {

inline constexpr std::string_view key_context_name = "FileView";
// A rendering's own context, where Copy takes the window's selection.
inline constexpr std::string_view rendering_key_context_name = "RenderedText";

// Plain Enter in a Markdown document's editor, asked before the editor's own
// line break; anywhere else nothing answers it and the break happens.
QM_ACTION(documents, ContinueList, "Start the next item of a Markdown list, or end the list when the item is empty.");

// The default keys of the document's commands.
std::vector<gui::KeyBinding> key_bindings();

}  // namespace documents
