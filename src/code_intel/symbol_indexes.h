#pragma once

// Symbol search over the code index: each folder's `search::SymbolIndex` is
// that folder's `CodeIndex`, so search and go to definition share one build.

#include <filesystem>
#include <memory>

#include "code_intel/code_index.h"
#include "runtime/app.h"
#include "search/symbols.h"

namespace code_intel {

class IndexSymbols final : public search::SymbolIndex {
public:
    explicit IndexSymbols(std::shared_ptr<CodeIndex> index) : m_index(std::move(index)) {}
    void refresh() override;
    std::vector<search::IndexedSymbol> search(std::string_view query, std::size_t limit) override;

private:
    std::shared_ptr<CodeIndex> m_index;
};

// Installs the `search::SymbolIndexes` global over the folders' code indexes.
void install_symbol_indexes(runtime::App& app);

// Tells the live index of the folder, if any, that these files changed.
void note_changed(const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths);

}  // namespace code_intel
