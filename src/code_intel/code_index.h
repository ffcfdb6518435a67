#pragma once

// The symbol definitions of the source files under one root folder, found
// by symbol extraction: built by one walk on first use, then kept current
// by re-reading only the files noted as changed, or by a new walk once the
// folder's events were lost. One index per folder in
// the process; the registry holds them weakly.
//
// A drive mounted below the folder is a part of its own: a walk from a
// thread that must never wait leaves it out and keeps it as due, and it is
// read on that drive's own thread (`read_drive_part`, through the door in
// index_where_it_lies.h), so that a held drive holds back only its own
// symbols.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "code_intel/symbols.h"
#include "runtime/app.h"

namespace code_intel {

// At most this many files are read by one build.
inline constexpr std::size_t index_file_cap = 20'000;
inline constexpr std::uintmax_t index_file_bytes = 524'288;

class CodeIndex {
public:
    using Files = std::unordered_map<std::string, std::vector<IndexedSymbol>>;

    explicit CodeIndex(std::filesystem::path root) : m_root(std::move(root)) {}

    // The folder's index, made (unbuilt) when none is alive.
    static std::shared_ptr<CodeIndex> for_root(const std::filesystem::path& root);
    // The folder's live index, never made.
    static std::shared_ptr<CodeIndex> existing(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return m_root; }

    // Exclusive access to the built and refreshed map; may read the whole
    // folder, so callers are background tasks.
    class Access {
    public:
        // The files read by this walk; a drive's part below the folder,
        // left out of it, aside.
        const Files& files() const { return *m_index.m_files; }
        // The folders of the drives' parts not read since the last walk, or
        // with changes noted: each one for `read_drive_part`.
        std::vector<std::filesystem::path> drive_parts_due() const;

    private:
        friend class CodeIndex;
        Access(CodeIndex& index) : m_index(index), m_lock(index.m_index_mutex) {}
        CodeIndex& m_index;
        std::unique_lock<std::mutex> m_lock;
    };
    Access lock_fresh();

    // Every symbol named exactly `name`: the current file's first, then
    // shallower paths, then by path and line.
    std::vector<IndexedSymbol> definitions(std::string_view name, std::optional<std::string_view> current_path);
    // Symbols whose lower-cased name holds the lower-cased, trimmed query:
    // prefixes first, then shorter names, by name and path.
    std::vector<IndexedSymbol> search(std::string_view query, std::size_t limit);
    // Notes changed files (absolute paths) for the next user to re-read.
    void note_changed(const std::vector<std::filesystem::path>& paths);
    // Marks the whole index out of date, as when the system dropped disk
    // events: the next user rebuilds it by a new walk.
    void note_rescan();

    // Blocking, on the thread of the drive `at` lies on: the part below
    // `at` (one of `drive_parts_due`) read, whole or its changes; false when
    // the last walk left no part there.
    base::Result<bool> read_drive_part(const std::filesystem::path& at);

private:
    struct DrivePart {
        std::filesystem::path at;
        // `at` from the root, "/" between the parts.
        std::string relative;
        // None until first read; replaced whole, so that a query holds the
        // index's lock only for as long as it reads the lists.
        std::shared_ptr<const Files> files;
        bool stale = true;
        std::unordered_set<std::string> changed;
    };

    void build();
    void refresh();
    DrivePart* drive_part(const std::filesystem::path& at);
    // Every file's symbols, the drives' parts as last read included; with
    // the index's lock held.
    template <class F>
    void each_file(F&& visit) const;

    std::filesystem::path m_root;
    std::mutex m_index_mutex;
    std::optional<Files> m_files;
    std::vector<DrivePart> m_drive_parts;
    std::mutex m_change_mutex;
    std::unordered_set<std::string> m_changed;
    bool m_stale = false;
};

// Builds or refreshes the index where each part of it lies
// (`read_where_it_lies`), so that the first query finds it ready.
runtime::Task<void> warm_up(runtime::App& app, std::shared_ptr<CodeIndex> index);

namespace code_index {
// One file's symbols, or none when it has no patterns, is too large, is no
// regular file or is not UTF-8.
std::optional<std::vector<IndexedSymbol>> index_file(const std::filesystem::path& absolute,
                                                     const std::string& relative);
// A path relative to the root with "/" separators; none outside it.
std::optional<std::string> relative_text(const std::filesystem::path& root, const std::filesystem::path& path);
}  // namespace code_index

}  // namespace code_intel
