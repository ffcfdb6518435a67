#pragma once

// What symbol search needs of the code index: one index per folder, each
// searched for definitions whose name holds the query. The code index
// installs its own `SymbolIndexes` global; until then every folder's index is
// empty.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/app.h"
#include "runtime/hooks.h"

namespace search {

inline constexpr std::size_t MAX_SYMBOLS = 200;

struct IndexedSymbol {
    std::string name;
    std::string kind;                         // a short label: "fn", "class", "struct" ...
    std::shared_ptr<const std::string> path;  // relative to its folder, "/" between the parts
    std::uint32_t line = 1;                   // from 1
};

// What reading the parts of a folder that lie on drives below it did.
struct DrivesRead {
    // A part was read, so a search may find more than before.
    bool read = false;
    // The sentence of each drive that did not answer by its deadline.
    std::vector<std::string> unanswered;
    // Each such drive's lane (`platform::Drive::lane`), to ask again once
    // it answers.
    std::vector<std::string> unanswered_lanes;
};

// One folder's definitions. Both blocking calls may block (the first builds
// the index) and run where a look at the folder belongs; the index
// serialises them. They read what lies on this computer (or on the drive
// the folder itself lies on): a drive mounted below the folder is read by
// `read_drives_below` on that drive's own thread.
class SymbolIndex {
public:
    virtual ~SymbolIndex() = default;
    // Brings the index up to date.
    virtual void refresh() = 0;
    // At most `limit` symbols whose lower-cased name holds the lower-cased
    // trimmed query, names that start with it first, then shorter ones.
    virtual std::vector<IndexedSymbol> search(std::string_view query, std::size_t limit) = 0;
    // Foreground: the parts on drives below the folder brought up to date,
    // each on its drive's own thread with that drive's deadline; a drive's
    // sentence says the list fills in, as symbol search asks again once it
    // answers.
    virtual runtime::Task<DrivesRead> read_drives_below(runtime::App&) { return runtime::Task<DrivesRead>::ready(); }
};

class EmptySymbolIndex final : public SymbolIndex {
public:
    void refresh() override {}
    std::vector<IndexedSymbol> search(std::string_view, std::size_t) override { return {}; }
};

// The program's indexes, one per folder path; a global of the application.
struct SymbolIndexes {
    std::function<std::shared_ptr<SymbolIndex>(const std::filesystem::path& folder)> for_root;
};
QM_HOOK(search, SymbolIndexes);

// The merged result over the folders in their order: pairs of (folder
// position, symbol), names that start with the query first, then shorter
// names, otherwise in folder and index order; at most 200. An empty query
// finds nothing.
// Symbols found in folders (each with its folder's index), ranked as the
// list shows them: names that start with the query first, then shorter
// ones, at most MAX_SYMBOLS.
std::vector<std::pair<std::size_t, IndexedSymbol>> rank_symbols(
    std::string_view query, std::vector<std::pair<std::size_t, IndexedSymbol>> found);
// The rows `shown` with those of `fresh` they lack after them, at most
// MAX_SYMBOLS: symbols that arrive while the list is open go below its rows,
// so that none moves under the pointer.
std::vector<std::pair<std::size_t, IndexedSymbol>> join_symbols(
    std::vector<std::pair<std::size_t, IndexedSymbol>> shown, std::vector<std::pair<std::size_t, IndexedSymbol>> fresh);
std::vector<std::pair<std::size_t, IndexedSymbol>> search_folders(
    std::string_view query, const std::vector<std::shared_ptr<SymbolIndex>>& indexes);

}  // namespace search
