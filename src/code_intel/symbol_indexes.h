#pragma once

// Symbol search over the code index: each folder's `search::SymbolIndex` is
// that folder's `CodeIndex`, so search and go to definition share one build.

#include <filesystem>
#include <memory>

#include "code_intel/code_index.h"
#include "files/project_watcher.h"
#include "runtime/app.h"
#include "search/symbols.h"

namespace code_intel {

class IndexSymbols final : public search::SymbolIndex {
public:
    explicit IndexSymbols(std::shared_ptr<CodeIndex> index) : m_index(std::move(index)) {}
    void refresh() override;
    std::vector<search::IndexedSymbol> search(std::string_view query, std::size_t limit) override;
    runtime::Task<search::DrivesRead> read_drives_below(runtime::App& app) override;

private:
    std::shared_ptr<CodeIndex> m_index;
};

// Installs the `search::SymbolIndexes` global over the folders' code indexes.
void install_symbol_indexes(runtime::App& app);

// Tells the live index of the folder, if any, that these files changed.
void note_changed(const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths);
// The folder watcher's news for the folder's live index, if any: changed
// files are re-read by the next user; a rescan marks the whole index for a
// rebuild, started now in the background. The task is that rebuild (empty
// otherwise); dropping it leaves a build that runs to finish alone.
[[nodiscard]] runtime::Task<void> note_files_changed(runtime::App& app, const std::filesystem::path& root,
                                                     const files::FilesChanged& event);

}  // namespace code_intel
