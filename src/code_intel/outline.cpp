/*
 * Builds the rows of a file's outline from one of two sources. A language server's answer is
 * either a tree, walked recursively with a depth for each level, or a flat list, where each row
 * has depth 0. Without a server, the regular-expression symbols of the text are used, and their
 * kind words are turned into protocol numbers.
 */
#include "code_intel/outline.h"

#include <memory>

#include "code_intel/symbols.h"

namespace code_intel {

using base::Json;

namespace {

// A missing range, start or line gives 0, so an incomplete symbol still gets a row, on the first
// line.
std::uint32_t start_line(const Json* range) {
    if (!range) return 0;
    const Json* start = base::json_object(*range, "start");
    return start ? static_cast<std::uint32_t>(base::json_u64(*start, "line").value_or(0)) : 0;
}

void walk(const Json& symbols, std::uint64_t depth, std::vector<OutlineRow>& rows) {
    for (const Json& symbol : symbols) {
        if (!symbol.is_object()) continue;
        // The parent's row goes in before its children's, so a row's children follow it at depth +
        // 1.
        rows.push_back({base::json_string(symbol, "name").value_or(""),
                        base::json_string(symbol, "detail").value_or(""), depth,
                        static_cast<std::uint32_t>(base::json_u64(symbol, "kind").value_or(0)),
                        start_line(base::json_object(symbol, "selectionRange"))});
        if (const Json* children = base::json_array(symbol, "children")) walk(*children, depth + 1, rows);
    }
}

}  // namespace

std::uint32_t kind_number(std::string_view kind) {
    struct Pair {
        std::string_view kind;
        std::uint32_t number;
    };
    static constexpr Pair table[] = {{"enum", 10},   {"type", 26},  {"class", 5},  {"trait", 11}, {"const", 14},
                                     {"struct", 23}, {"object", 5}, {"record", 5}, {"method", 6}, {"interface", 11}};
    for (const Pair& pair : table) {
        if (pair.kind == kind) return pair.number;
    }
    // 12 is the protocol's Function: "fn", "func", "fun", "def" and "function" rely on this
    // default, and "macro" lands here too.
    return 12;
}

std::vector<OutlineRow> outline_from_server(const Json& answer) {
    std::vector<OutlineRow> rows;
    if (!answer.is_array()) return rows;
    // The first element decides for the whole answer: only the flat form has "location" in its
    // symbols. An empty array goes to walk and gives no rows.
    bool flat = !answer.empty() && answer.front().is_object() && answer.front().contains("location");
    if (!flat) {
        walk(answer, 0, rows);
        return rows;
    }
    for (const Json& symbol : answer) {
        if (!symbol.is_object()) continue;
        const Json* location = base::json_object(symbol, "location");
        rows.push_back({base::json_string(symbol, "name").value_or(""),
                        base::json_string(symbol, "containerName").value_or(""), 0,
                        static_cast<std::uint32_t>(base::json_u64(symbol, "kind").value_or(0)),
                        start_line(location ? base::json_object(*location, "range") : nullptr)});
    }
    return rows;
}

std::vector<OutlineRow> outline_from_text(std::string_view path, std::string_view text) {
    std::vector<OutlineRow> rows;
    auto shared = std::make_shared<const std::string>(path);
    for (const IndexedSymbol& symbol : symbols::extract(shared, symbols::extension_of(path), text)) {
        rows.push_back({symbol.name, symbol.kind, 0, kind_number(symbol.kind), symbol.line - 1});
    }
    return rows;
}

}  // namespace code_intel
