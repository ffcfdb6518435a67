#pragma once

// File URIs, path keys, extensions and the lookup of a file's server.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/server_table.h"

namespace lsp {

// "file://" and the path's bytes, every byte but ASCII letters, digits and
// "-._~/:" percent-encoded ("\" is "%5C"); none when that is no URI.
std::optional<std::string> file_uri(const std::filesystem::path& path);
// The path of a "file://" URI, percent escapes decoded to the bytes they
// name; none for every other scheme.
std::optional<std::filesystem::path> uri_to_path(std::string_view uri);

// A path as the component compares and hashes it: "/" separates, "\" is a
// byte of a name, empty and "." components are dropped. Two spellings of
// one file get one key.
std::string path_key(const std::filesystem::path& path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The text after the last component's last "." when that dot is not its
// first character, ASCII lower-cased; empty when there is none.
std::string path_extension(const std::filesystem::path& path);

// A program name in, its full path out (the login PATH's lookup by default).
using ProgramFinder = std::function<std::optional<std::filesystem::path>(std::string_view)>;
ProgramFinder login_program_finder();

struct FoundServer {
    const ServerRow* row = nullptr;
    std::filesystem::path program;
};
// The first row in table order that lists the path's extension and whose
// program is found.
std::optional<FoundServer> find_server(const std::filesystem::path& path, const ProgramFinder& find);

// The language id that opening the file announces: by extension for the
// few that differ from their row's own id, else the row's.
std::string language_id(const std::filesystem::path& path, const ServerRow& row);

}  // namespace lsp
