#pragma once

// The offer to install the language server a file's kind lacks: made once a
// run for each server, when no server for the file's extension can be
// found and the first that serves it installs with a package tool's command.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/paths.h"

namespace documents {

struct ServerOffer {
    std::string name;
    std::string command;
    friend bool operator==(const ServerOffer&, const ServerOffer&) = default;
};

// None when a server for the file is found, when none serves its extension,
// or when the first that does installs by hand only. Looks programs up
// through `find`, which may block.
std::optional<ServerOffer> server_offer_for(const std::filesystem::path& path, const lsp::ProgramFinder& find);

// The servers offered in this run, whatever the user answered.
bool server_offered(std::string_view name);
void mark_server_offered(std::string_view name);
// Forgets every offer, as a restart does; for tests.
void forget_server_offers();

std::string server_offer_text(const ServerOffer& offer);

}  // namespace documents
