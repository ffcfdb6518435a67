#pragma once

// Quitting while unsaved changes have no kept copy: those changes would not
// come back at the next start, so the user is asked first, as for any
// unsaved change.

#include <string_view>

#include "runtime/app.h"
#include "store/handle.h"

namespace workspace {

// True when no open document would lose its changes; else asks in the
// main window ("quit-unkept") and answers false, the quit going ahead once
// the user confirms.
bool may_quit_losing_unkept(runtime::App& app);
// Its id: a question that named those changes already answers it.
inline constexpr std::string_view unkept_quit_question = "quit-unkept";

// Wraps the installed quit check (the studio windows') so that it asks
// this too, after it, and keeps those changes at an ending nobody answers.
void install_unkept_quit_question(runtime::App& app);

// At an ending nobody answers the question cannot be asked: each such
// document's text goes to the typed-text keeper under this key instead
// (stored, or beside the database when the store refuses), one field a
// document with its file and the folder of its copies.
inline constexpr std::string_view unkept_documents_key = "documents.unkept";
void keep_unkept_documents(runtime::App& app);
// At the next start, before any window opens a file: each kept text is made
// its file's kept copy, which the file shows again when it opens as after
// any other ending. A copy that still cannot be written stays kept for the
// start after; one that does not read is let go. Blocking: the start's own.
void put_back_unkept_documents(const store::StoreHandle& store);

}  // namespace workspace
