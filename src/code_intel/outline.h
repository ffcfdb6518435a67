#pragma once

// The rows of a file's outline: from the server's document symbols (a tree
// walked in pre-order, or a flat list), or, without a server, from the
// file's own symbols.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace code_intel {

struct OutlineRow {
    std::string name;
    std::string detail;
    std::uint64_t depth = 0;
    // The protocol's SymbolKind number.
    std::uint32_t kind = 0;
    // Counted from 0.
    std::uint32_t line = 0;
    friend bool operator==(const OutlineRow&, const OutlineRow&) = default;
};

// A "textDocument/documentSymbol" answer (DocumentSymbol tree or
// SymbolInformation list) as rows; null gives none.
std::vector<OutlineRow> outline_from_server(const base::Json& answer);
// The file's own symbols as rows, one a symbol in line order.
std::vector<OutlineRow> outline_from_text(std::string_view path, std::string_view text);
// The SymbolKind number of a symbol-extraction kind text.
std::uint32_t kind_number(std::string_view kind);

}  // namespace code_intel
