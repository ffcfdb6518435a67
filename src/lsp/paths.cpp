/*
 * Maps a file path to what talking to a language server needs: a URI and back again, a key for
 * comparing paths, and the server and language id chosen by extension. The work is done on the
 * path's native bytes, so names that are not valid UTF-8 survive the trip through a URI. Both
 * server choice and language id start from path_extension, so a file without an extension gets no
 * server. The path functions work on the text alone and do not ask the file system, so a link and
 * its target count as two paths.
 */
#include "lsp/paths.h"

#include "base/text.h"
#include "base/utf8.h"
#include "env/program_lookup.h"

namespace lsp {

namespace {

// "%" is not in this set, so a literal percent sign is written as "%25" and uri_to_path can tell
// it from the start of an escape. "/" and ":" are in it, which keeps the separators readable in
// the result.
bool copied_in_uri(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == ':';
}

// Both letter cases are accepted because a server may write its escapes in either. The -1 sets a
// wrong digit apart from the valid value 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What every encoded path is checked against: a scheme and then only bytes
// that a URI may hold.
bool parses_as_uri(std::string_view text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    return text.starts_with("file:");
}

}  // namespace

std::optional<std::string> file_uri(const std::filesystem::path& path) {
    // The path's own bytes: on this system "\\" and bytes that are not
    // UTF-8 belong to file names, and a server must get them back unchanged.
    const std::string& text = path.native();
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() + 16);
    // The byte must be unsigned here: a negative char shifted right would index before the digit
    // table. A space (0x20) becomes "%20", and the two UTF-8 bytes of "é" become "%C3%A9".
    for (unsigned char c : text) {
        if (copied_in_uri(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[c >> 4]);
            encoded.push_back(digits[c & 15]);
        }
    }
    // An absolute path brings the third slash itself. A relative one is given it, so "a/b" and
    // "/a/b" produce the same URI.
    std::string uri = encoded.starts_with('/') ? "file://" + encoded : "file:///" + encoded;
    if (!parses_as_uri(uri)) return std::nullopt;
    return uri;
}

std::optional<std::filesystem::path> uri_to_path(std::string_view uri) {
    if (!uri.starts_with("file://")) return std::nullopt;
    std::string_view rest = uri.substr(7);
    std::string bytes;
    bytes.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must exist before they are read. A cut-off or non-hex escape such as "%zz"
        // falls through to the plain copy below and stays in the path as written.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            int high = hex_value(rest[i + 1]);
            int low = hex_value(rest[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%5C" this is 5 * 16 + 12 = 92, the backslash. Skipping two more, with the
                // loop's own step, passes the whole escape.
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(rest[i]);
    }
    return std::filesystem::path(std::move(bytes));
}

// Splits at "/" and joins what remains, so "/a//./b/" gives "/a/b". A ".." is kept as an ordinary
// component, so "/a/../b" and "/b" have different keys. The empty path and "." both give an empty
// key.
std::string path_key(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::string key;
    key.reserve(text.size());
    // A backslash is a byte of a file name here, not a separator.
    if (!text.empty() && text[0] == '/') key.push_back('/');
    std::size_t at = 0;
    // The root slash is already written by now, so the first component must not add another, or
    // "/a" would become "//a".
    bool first = true;
    while (at <= text.size()) {
        std::size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        std::string_view part(text.data() + at, end - at);
        if (!part.empty() && part != ".") {
            if (!first) key.push_back('/');
            key.append(part);
            first = false;
        }
        // When no slash is left, end is the text's size, so this moves past it and ends the loop.
        at = end + 1;
    }
    return key;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return path_key(a) == path_key(b); }

std::string path_extension(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::size_t slash = text.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
    if (name == "..") return {};
    std::size_t dot = name.rfind('.');
    // ".bashrc" has no extension, while "a.tar.GZ" has "gz". A name ending in a dot yields an
    // empty extension, which callers treat the same as none.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string_view extension = name.substr(dot + 1);
    if (!base::is_valid_utf8(extension)) return {};
    return base::ascii_lower(extension);
}

ProgramFinder login_program_finder() {
    return [](std::string_view name) { return env::find_program(name); };
}

// Rows sharing an extension act as alternatives: for "py" the second row is tried when the first
// one's program is not found. The finder runs just for rows that serve the extension.
std::optional<FoundServer> find_server(const std::filesystem::path& path, const ProgramFinder& find) {
    std::string extension = path_extension(path);
    if (extension.empty()) return std::nullopt;
    for (const ServerRow& row : server_table()) {
        if (!row.serves(extension)) continue;
        // The row pointer refers into the static table, so it stays valid after this returns.
        if (auto program = find(row.command)) return FoundServer{&row, std::move(*program)};
    }
    return std::nullopt;
}

// One row can cover several languages. The clangd row's id is "cpp", so "x.c" is announced as "c"
// through this list, while "x.h" is not listed and falls back to "cpp".
std::string language_id(const std::filesystem::path& path, const ServerRow& row) {
    std::string extension = path_extension(path);
    struct Pair {
        std::string_view extension;
        std::string_view id;
    };
    static constexpr Pair ids[] = {
        {"c", "c"},
        {"m", "objective-c"},
        {"mm", "objective-cpp"},
        {"ts", "typescript"},
        {"mts", "typescript"},
        {"cts", "typescript"},
        {"tsx", "typescriptreact"},
        {"js", "javascript"},
        {"mjs", "javascript"},
        {"cjs", "javascript"},
        {"jsx", "javascriptreact"},
        {"scss", "scss"},
        {"less", "less"},
        {"jsonc", "jsonc"},
    };
    for (const Pair& pair : ids) {
        if (pair.extension == extension) return std::string(pair.id);
    }
    return std::string(row.language_id);
}

}  // namespace lsp
