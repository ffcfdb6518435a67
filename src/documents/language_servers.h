#pragma once

// What a document asks of the language servers, as the least interface the
// language-server client will fill: change, save and close notices, and the
// position and address a request needs. Until a client is installed the
// null servers answer every request with "no language server for this
// file" and send nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "editor/rope.h"

namespace runtime {
class App;
}

namespace documents {

// The protocol's text-document position: the line from 0 and the UTF-16
// code units before the cursor on it.
struct TextDocumentPosition {
    std::string uri;
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    friend bool operator==(const TextDocumentPosition&, const TextDocumentPosition&) = default;
};

class LanguageServers {
public:
    virtual ~LanguageServers() = default;
    // Whether a server holds the path open; the document sends notices only then.
    virtual bool is_open(const std::filesystem::path& path) const = 0;
    // The document's text, on every load from disk.
    virtual void did_open(const std::filesystem::path& path, std::string_view text) = 0;
    // The whole current text after a pause in typing.
    virtual void did_change(const std::filesystem::path& path, std::string_view text) = 0;
    virtual void did_save(const std::filesystem::path& path) = 0;
    virtual void did_close(const std::filesystem::path& path) = 0;
    // Files the document's own work rewrote on disk, such as a rename's.
    virtual void files_changed(const std::vector<std::filesystem::path>& paths) = 0;
};

// Answers that no server knows the file.
class NoLanguageServers final : public LanguageServers {
public:
    bool is_open(const std::filesystem::path&) const override { return false; }
    void did_open(const std::filesystem::path&, std::string_view) override {}
    void did_change(const std::filesystem::path&, std::string_view) override {}
    void did_save(const std::filesystem::path&) override {}
    void did_close(const std::filesystem::path&) override {}
    void files_changed(const std::vector<std::filesystem::path>&) override {}
};

// The failure of a request that no server could take.
base::Error no_language_server();

// The UTF-16 code units of the first `column` characters of `line`
// (characters above U+FFFF count two; a "\r" of a "\r\n" is not part of the line).
std::uint32_t utf16_column(const editor::Rope& text, std::size_t line, std::size_t column);

// The position of a byte offset: its line, and the UTF-16 units before it on
// that line. An address that cannot be formed is "file:///".
TextDocumentPosition position_of(const std::filesystem::path& path, const editor::Rope& text, std::size_t offset);

}  // namespace documents
