#include "search/symbols.h"

#include <algorithm>

#include "base/text.h"
#include "search/find_in_project.h"

namespace search {

std::vector<std::pair<std::size_t, IndexedSymbol>> search_folders(
    std::string_view query, const std::vector<std::shared_ptr<SymbolIndex>>& indexes) {
    std::vector<std::pair<std::size_t, IndexedSymbol>> found;
    auto trimmed = base::trim_unicode_space(query);
    if (trimmed.empty()) return found;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (!indexes[i]) continue;
        for (auto& symbol : indexes[i]->search(trimmed, MAX_SYMBOLS)) found.emplace_back(i, std::move(symbol));
    }
    return rank_symbols(trimmed, std::move(found));
}

std::vector<std::pair<std::size_t, IndexedSymbol>> rank_symbols(
    std::string_view query, std::vector<std::pair<std::size_t, IndexedSymbol>> found) {
    const auto trimmed = base::trim_unicode_space(query);
    auto lower_query = unicode_lower(trimmed);
    struct Keyed {
        bool starts;
        std::size_t length;
    };
    std::vector<Keyed> keys;
    keys.reserve(found.size());
    for (const auto& [folder, symbol] : found) {
        auto lower = unicode_lower(symbol.name);
        keys.push_back({lower.starts_with(lower_query), lower.size()});
    }
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].starts != keys[b].starts) return keys[a].starts;
        return keys[a].length < keys[b].length;
    });
    std::vector<std::pair<std::size_t, IndexedSymbol>> out;
    for (std::size_t i = 0; i < order.size() && out.size() < MAX_SYMBOLS; ++i)
        out.push_back(std::move(found[order[i]]));
    return out;
}

}  // namespace search
