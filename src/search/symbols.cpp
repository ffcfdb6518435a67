/*
 * Merges symbols found in several folders into one list, each paired with the position of its
 * folder. search_folders asks the indexes in turn and hands what they found to rank_symbols, which
 * orders it anew across folders. join_symbols instead adds late finds below the rows already
 * shown, without ranking them again.
 */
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
        // A folder without an index is skipped but keeps its position, so later pairs still name
        // the right folder.
        if (!indexes[i]) continue;
        // Each index may fill the whole list, since the best rows may all lie in one folder.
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
    // Lower-casing happens once per symbol here, not in each comparison. For "get", the names
    // "widget", "getUser" and "get" end up as "get", "getUser", "widget".
    std::vector<Keyed> keys;
    keys.reserve(found.size());
    for (const auto& [folder, symbol] : found) {
        auto lower = unicode_lower(symbol.name);
        keys.push_back({lower.starts_with(lower_query), lower.size()});
    }
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so symbols with equal keys keep the order they came in.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].starts != keys[b].starts) return keys[a].starts;
        return keys[a].length < keys[b].length;
    });
    std::vector<std::pair<std::size_t, IndexedSymbol>> out;
    for (std::size_t i = 0; i < order.size() && out.size() < MAX_SYMBOLS; ++i)
        out.push_back(std::move(found[order[i]]));
    return out;
}

std::vector<std::pair<std::size_t, IndexedSymbol>> join_symbols(
    std::vector<std::pair<std::size_t, IndexedSymbol>> shown,
    std::vector<std::pair<std::size_t, IndexedSymbol>> fresh) {
    const auto same = [](const std::pair<std::size_t, IndexedSymbol>& a,
                         const std::pair<std::size_t, IndexedSymbol>& b) {
        const auto path = [](const IndexedSymbol& s) {
            return s.path ? std::string_view(*s.path) : std::string_view();
        };
        return a.first == b.first && a.second.line == b.second.line && a.second.name == b.second.name &&
               a.second.kind == b.second.kind && path(a.second) == path(b.second);
    };
    // Marks where the rows given as shown end; those added below are not compared against.
    const std::size_t kept = shown.size();
    for (auto& symbol : fresh) {
        if (shown.size() >= MAX_SYMBOLS) break;
        // Taken anew each round, as push_back may move the rows and invalidate iterators.
        const auto first_shown = shown.begin();
        const auto last_shown = shown.begin() + static_cast<std::ptrdiff_t>(kept);
        if (std::none_of(first_shown, last_shown, [&](const auto& row) { return same(row, symbol); }))
            shown.push_back(std::move(symbol));
    }
    return shown;
}

}  // namespace search
