/*
 * Connects symbol search and the file watcher to the folders' code indexes. Searches go through
 * query_here and are copied into the search module's own symbol type, while change notes reach an
 * index only if one is already live.
 */
#include "code_intel/symbol_indexes.h"

#include "code_intel/index_where_it_lies.h"

namespace code_intel {

void IndexSymbols::refresh() {
    // The access is dropped at once; the call is made only to bring the index up to date.
    query_here(*m_index, [](CodeIndex& index) { (void)index.lock_fresh(); });
}

std::vector<search::IndexedSymbol> IndexSymbols::search(std::string_view query, std::size_t limit) {
    std::vector<search::IndexedSymbol> out;
    auto found = query_here(*m_index, [&](CodeIndex& index) { return index.search(query, limit); });
    for (IndexedSymbol& symbol : found) {
        out.push_back(search::IndexedSymbol{
            .name = std::move(symbol.name), .kind = std::move(symbol.kind), .path = symbol.path, .line = symbol.line});
    }
    return out;
}

runtime::Task<search::DrivesRead> IndexSymbols::read_drives_below(runtime::App& app) {
    return read_where_it_lies(app, m_index, remote::Late::FillsIn);
}

void install_symbol_indexes(runtime::App& app) {
    app.set_global(search::SymbolIndexes{.for_root = [](const std::filesystem::path& root) {
        return std::shared_ptr<search::SymbolIndex>(std::make_shared<IndexSymbols>(CodeIndex::for_root(root)));
    }});
}

void note_changed(const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths) {
    // Uses existing, not for_root, so news about a folder nobody has asked about builds nothing.
    if (auto index = CodeIndex::existing(root)) index->note_changed(paths);
}

runtime::Task<void> note_files_changed(runtime::App& app, const std::filesystem::path& root,
                                       const files::FilesChanged& event) {
    auto index = CodeIndex::existing(root);
    if (!index) return {};
    index->note_changed(event.paths);
    if (!event.rescan) return {};
    // The rescan is marked before warm_up is spawned, so the background build finds the mark
    // already set.
    index->note_rescan();
    return app.spawn(warm_up(app, std::move(index)));
}

}  // namespace code_intel
