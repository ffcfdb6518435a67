#pragma once

// What joins an open document to the language servers and the code index of
// its folder: its notices, the editor's completion, hover, definition and
// rename, and the server's diagnostics drawn on its text.

#include <filesystem>
#include <memory>

#include "documents/file_view/file_view.h"
#include "lsp/paths.h"
#include "runtime/app.h"

namespace workspace {

// None while the program runs no language servers.
std::shared_ptr<documents::LanguageServers> document_notices(runtime::App& app, const std::filesystem::path& root);

// Where documents look for the programs of missing servers, to offer their
// installation; none while the program runs no language servers.
std::shared_ptr<const lsp::ProgramFinder> server_program_finder(runtime::App& app);

// Installs the editor's language features on the document (without language
// servers, go to definition from the code index alone); the subscription
// keeps its diagnostics in step for as long as it is held (empty while the
// program runs no language servers).
runtime::Subscription attach_language_features(runtime::App& app, const runtime::Entity<documents::FileView>& document,
                                               const std::filesystem::path& root);

}  // namespace workspace
