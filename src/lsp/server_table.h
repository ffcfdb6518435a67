#pragma once

// The built-in table of language servers, in the order a file's server is
// looked for; rows that share a name share one server.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

struct ServerRow {
    std::string_view name;
    std::string_view command;
    std::vector<std::string_view> args;
    std::string_view language_id;
    std::vector<std::string_view> extensions;
    // Shown to the user, never run by the program.
    std::string_view install_hint;
    // The server may start in a folder whose manager starts only these.
    bool any_folder = false;

    bool serves(std::string_view extension) const;
};

std::span<const ServerRow> server_table();

// The command that installs the row's server, when its hint is one that a
// package tool runs ("npm i -g ..."); none for hints meant for reading only.
std::optional<std::string> install_command(const ServerRow& row);

}  // namespace lsp
