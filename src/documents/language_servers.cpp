#include "documents/language_servers.h"

#include <fmt/format.h>

#include "documents/error.h"

namespace documents {

base::Error no_language_server() {
    return base::Error(DocumentsErrorKind::NoLanguageServer, "no language server for this file");
}

base::Result<std::string> file_uri(const std::filesystem::path& path) {
    if (!path.is_absolute())
        return base::fail(base::Error(
            DocumentsErrorKind::Io, fmt::format("The path {} is not absolute, so it has no address.", path.string())));
    std::string out = "file://";
    for (unsigned char c : path.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::uint32_t utf16_column(const editor::Rope& text, std::size_t line, std::size_t column) {
    const std::size_t start = text.line_start(line);
    const std::size_t at = text.offset_of_char_column(line, column);
    return static_cast<std::uint32_t>(text.utf16_of(at) - text.utf16_of(start));
}

TextDocumentPosition position_of(const std::filesystem::path& path, const editor::Rope& text, std::size_t offset) {
    const editor::Point point = text.point_of(offset);
    const std::size_t column = text.char_column(offset);
    auto uri = file_uri(path);
    return TextDocumentPosition{.uri = uri ? *uri : std::string("file:///"),
                                .line = static_cast<std::uint32_t>(point.line),
                                .character = utf16_column(text, point.line, column)};
}

}  // namespace documents
