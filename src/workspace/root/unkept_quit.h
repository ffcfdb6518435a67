#pragma once

// Quitting while unsaved changes have no kept copy: those changes would not
// come back at the next start, so the user is asked first, as for any
// unsaved change.

#include <string_view>

#include "runtime/app.h"
#include "store/handle.h"
#include "store/kept_typing.h"

namespace workspace {

// True when no open document would lose its changes; else asks in the
// main window ("quit-unkept") and answers false, the quit going ahead once
// the user confirms.
bool may_quit_losing_unkept(runtime::App& app);
// Its id: a question that named those changes already answers it.
inline constexpr std::string_view unkept_quit_question = "quit-unkept";

// Wraps the installed quit check (the studio windows') so that it asks
// this too, after it, and keeps those changes as every ending's keeping
// starts, unless the user chose to lose them.
void install_unkept_quit_question(runtime::App& app);

// Where the question is not asked, each document whose kept copy does not
// hold its text (refused, or not written yet) has that text go to the
// typed-text keeper instead (stored, or beside
// the database when the store refuses), under a key of its own made of this
// prefix and a hash of its file and the folder of its copies, in one field
// with both. A keep touches only the keys of the documents it keeps and of
// those this run kept before: a text an earlier start could not put back
// stays until its own document is kept again.
inline constexpr std::string_view unkept_document_prefix = "documents.unkept.";
inline constexpr std::string_view unkept_document_field = "document";
void keep_unkept_documents(runtime::App& app);
// Every kept document's field by its key. Blocking.
store::TypedFields kept_unkept_documents(const store::StoreHandle& store);
// Where an earlier version kept every document's text together, one field a
// document; the next start still puts those back.
inline constexpr std::string_view unkept_documents_key = "documents.unkept";
// At the next start, before any window opens a file: each kept text is made
// its file's kept copy, which the file shows again when it opens as after
// any other ending. A copy that still cannot be written stays kept for the
// start after; one that does not read is let go. Blocking: the start's own.
void put_back_unkept_documents(const store::StoreHandle& store);

}  // namespace workspace
