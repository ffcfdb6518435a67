/*
 * Turns a byte offset in a rope into the line and UTF-16 column of a protocol position, and makes
 * the error for a file without a server.
 */
#include "documents/language_servers.h"

#include <fmt/format.h>

#include "documents/error.h"
#include "lsp/paths.h"

namespace documents {

base::Error no_language_server() {
    return base::Error(DocumentsErrorKind::NoLanguageServer, "no language server for this file");
}

std::uint32_t utf16_column(const editor::Rope& text, std::size_t line, std::size_t column) {
    // Both offsets count from the start of the text, so their difference is the column: after "a"
    // and one character above U+FFFF, column 2 gives 1 + 2 = 3.
    const std::size_t start = text.line_start(line);
    const std::size_t at = text.offset_of_char_column(line, column);
    return static_cast<std::uint32_t>(text.utf16_of(at) - text.utf16_of(start));
}

TextDocumentPosition position_of(const std::filesystem::path& path, const editor::Rope& text, std::size_t offset) {
    const editor::Point point = text.point_of(offset);
    const std::size_t column = text.char_column(offset);
    auto uri = lsp::file_uri(path);
    return TextDocumentPosition{.uri = uri ? *uri : std::string("file:///"),
                                .line = static_cast<std::uint32_t>(point.line),
                                .character = utf16_column(text, point.line, column)};
}

}  // namespace documents
