#pragma once

// Go to definition from the language server of a file, with the code index
// of its root folder (and the document's own unsaved symbols) when the
// server names no place; and the word under the cursor that both ask about.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "code_intel/code_index.h"
#include "lsp/providers.h"
#include "runtime/app.h"

namespace code_intel {

struct CursorWord {
    std::string name;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const CursorWord&, const CursorWord&) = default;
};

// The run of Unicode letters, digits and "_" around the offset, on its
// line; none when empty or starting with an ASCII digit.
std::optional<CursorWord> word_at(std::string_view text, std::size_t offset);

// At most this many places come from the index.
inline constexpr std::size_t index_places = 10;

struct IndexLookup {
    std::string text;
    std::filesystem::path path;
    std::filesystem::path root;
    std::string word;
    // The word's range as the answer's origin, in editor columns.
    base::Json word_range;
    // Counted from 1.
    std::uint32_t cursor_line = 1;
    std::shared_ptr<CodeIndex> index;
};
// The places that define the word: the document's own first (from its
// current text), then the index's; never the place the cursor is on.
std::vector<base::Json> index_definitions(const IndexLookup& lookup);

// The editor's definition hook: the server first, the index when it fails
// or names nothing.
class CodeIntelProvider {
public:
    CodeIntelProvider(std::filesystem::path root, std::filesystem::path path, std::optional<lsp::LspProvider> server,
                      std::shared_ptr<CodeIndex> index)
        : m_root(std::move(root)), m_path(std::move(path)), m_server(std::move(server)), m_index(std::move(index)) {}

    // Location links in editor columns.
    runtime::Task<base::Result<std::vector<base::Json>>> definitions(runtime::App& app, lsp::Snapshot text,
                                                                     std::size_t offset) const;

private:
    std::filesystem::path m_root;
    std::filesystem::path m_path;
    std::optional<lsp::LspProvider> m_server;
    std::shared_ptr<CodeIndex> m_index;
};

}  // namespace code_intel
