/*
 * Keeps the symbols of a folder's source files in memory and answers lookups by exact name
 * (definitions) or part of a name (search). A registry shares one CodeIndex per root. File changes
 * are merely noted, under m_change_mutex, and worked in when a query calls lock_fresh, which walks
 * the whole tree or rereads the noted files. Files on drives inside the folder form separate
 * parts: build lists them, Access::drive_parts_due names those to read, and read_drive_part reads
 * one without holding the index lock. Queries see a part's files once they have been read.
 */
#include "code_intel/code_index.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/cores.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "files/ignore_rules.h"
#include "lsp/paths.h"
#include "platform/beneath.h"
#include "platform/environment.h"
#include "platform/folder_below.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"

namespace code_intel {

namespace fs = std::filesystem;

namespace {

constexpr const char* log_target = "qm_files::code_index";

// The map holds weak pointers, so the registry does not keep an index alive; it goes when its last
// user lets go. The mutex guards the map and not the indexes in it.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<CodeIndex>> indexes;
};
Registry& registry() {
    static Registry instance;
    return instance;
}

std::string lower(std::string_view text) {
    // Names are nearly always ASCII, which needs no case tables.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return base::ascii_lower(text);
    }
    // Beyond ASCII a letter takes several bytes, so the text is decoded and lowered by ICU;
    // lowering single bytes would leave such letters as they are.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    unicode.toLower().toUTF8String(out);
    return out;
}

// Where the lower-case ASCII needle stands in the name, compared without
// case; ascii_unknown when the name holds other characters, whose case the
// full lower-casing must settle.
constexpr std::size_t ascii_unknown = std::string::npos - 1;
// The needle must already be lower case, since just the name's side is folded: file is found in
// parseFile at 5. An empty needle is found at 0 in an ASCII name.
std::size_t ascii_find_folded(std::string_view name, std::string_view needle) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return ascii_unknown;
    }
    if (needle.size() > name.size()) return std::string::npos;
    for (std::size_t at = 0; at + needle.size() <= name.size(); ++at) {
        std::size_t i = 0;
        while (i < needle.size() && base::ascii_lower(name[at + i]) == needle[i]) ++i;
        if (i == needle.size()) return at;
    }
    return std::string::npos;
}

std::size_t slashes(const std::string& path) { return static_cast<std::size_t>(std::ranges::count(path, '/')); }

}  // namespace

namespace code_index {

// Keyed as the language servers key paths, so that the index and the
// servers agree on which spellings name one file.
std::optional<std::string> relative_text(const fs::path& root, const fs::path& path) {
    std::string base = lsp::path_key(root);
    std::string full = lsp::path_key(path);
    // The root itself gives nothing, as a path must be longer than the root to lie below it.
    if (base.empty() || full.size() <= base.size() || !full.starts_with(base)) return std::nullopt;
    // The character after the root must be a slash, or /work/apple/x would pass as lying below
    // /work/app.
    if (base != "/" && full[base.size()] != '/') return std::nullopt;
    // One more character is skipped for the slash after the root: /work/app/src/a.cpp gives
    // src/a.cpp. The root / already ends in its slash, so there just that one is skipped.
    std::string relative = full.substr(base == "/" ? 1 : base.size() + 1);
    return base::lossy_utf8(relative);
}

// No value means the file has no place in the index: no patterns for its extension, not readable
// within the size limit, or not valid UTF-8. The extension is checked first, so other files are
// not opened. A file without symbols may still return an empty list, which is not the same.
std::optional<std::vector<IndexedSymbol>> index_file(const fs::path& absolute, const std::string& relative) {
    std::string extension = symbols::extension_of(relative);
    if (!symbols::has_patterns(extension)) return std::nullopt;
    auto text = platform::read_regular_file(absolute, index_file_bytes);
    if (!text) return std::nullopt;
    if (!base::is_valid_utf8(*text)) return std::nullopt;
    return symbols::extract(std::make_shared<const std::string>(relative), extension, *text);
}

}  // namespace code_index

std::shared_ptr<CodeIndex> CodeIndex::for_root(const fs::path& root) {
    auto& r = registry();
    // The lock is held from the lookup to the insertion, so two callers asking for the same root
    // at once get the same index.
    std::lock_guard lock(r.mutex);
    std::string key = lsp::path_key(root);
    if (auto it = r.indexes.find(key); it != r.indexes.end()) {
        if (auto alive = it->second.lock()) return alive;
    }
    // Entries whose index is gone are cleared out when a new one is made, so the map does not grow
    // with each folder ever opened.
    std::erase_if(r.indexes, [](const auto& entry) { return entry.second.expired(); });
    auto index = std::make_shared<CodeIndex>(root);
    r.indexes.insert_or_assign(key, index);
    return index;
}

std::shared_ptr<CodeIndex> CodeIndex::existing(const fs::path& root) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.indexes.find(lsp::path_key(root));
    // Creates nothing: the result is null when the root was never indexed or its index has been
    // released.
    return it == r.indexes.end() ? nullptr : it->second.lock();
}

// Access is set up before the update and handed to the caller after it. The first query, or one
// after note_rescan, pays for a full walk; later ones read just the files noted as changed.
CodeIndex::Access CodeIndex::lock_fresh() {
    Access access(*this);
    bool stale = false;
    {
        // The change mutex is held just long enough to copy the flag, as build and refresh lock it
        // themselves.
        std::lock_guard lock(m_change_mutex);
        stale = m_stale;
    }
    if (!m_files || stale) {
        build();
    } else {
        refresh();
    }
    return access;
}

namespace {

struct Candidate {
    fs::path absolute;
    std::string relative;
};

struct Listed {
    std::vector<Candidate> candidates;
    bool capped = false;
    std::vector<platform::DriveLeftOut> drives;
};

// The files to read below `from` (the root or a drive's part in it), at most
// `room`, keyed from `root`.
Listed list_sources(const fs::path& root, const fs::path& from, std::size_t room) {
    // The rules are built from the root even when the walk starts at a drive's part, so the ignore
    // files further up apply there too.
    auto rules = files::IgnoreRules::for_tree(root, files::global_excludes_file(platform::current_environment()));
    Listed listed;
    std::size_t counted = 0;
    auto walked = platform::walk_tree(from, [&](const platform::TreeEntry& entry) {
        const std::string_view name = entry.name;
        auto relative = code_index::relative_text(root, entry.path);
        if (!relative) return platform::WalkStep::Enter;
        if (entry.kind == platform::PathKind::Folder) {
            const bool passed = name == ".git" || rules->is_ignored(*relative, files::EntryKind::Folder);
            // Passing a folder skips everything below it, so ignored trees cost no walking.
            return passed ? platform::WalkStep::Pass : platform::WalkStep::Enter;
        }
        if (entry.kind != platform::PathKind::File || name == ".git") return platform::WalkStep::Enter;
        if (!symbols::has_patterns(symbols::extension_of(*relative))) return platform::WalkStep::Enter;
        if (rules->is_ignored(*relative, files::EntryKind::File)) return platform::WalkStep::Enter;
        // The count is compared before it goes up. With room for 3, the first three sources see 0,
        // 1 and 2 and are kept; the fourth sees 3 and ends the walk.
        if (counted++ >= room) {
            listed.capped = true;
            return platform::WalkStep::Stop;
        }
        listed.candidates.push_back(Candidate{entry.path, std::move(*relative)});
        return platform::WalkStep::Enter;
    });
    if (counted >= room) listed.capped = true;
    // Inside the door the walk also noted its drives for a hand-over of the
    // whole job; this index hands each one over as a part of its own.
    (void)platform::take_drive_below();
    if (walked) listed.drives = std::move(*walked);
    return listed;
}

// Each worker keeps what it read; the lists are put together at the end.
CodeIndex::Files read_sources(std::vector<Candidate>& candidates, std::size_t threads) {
    // A thread is started for about 64 files and no fewer: 200 files allow 3 threads, and 50 files
    // come to 0, which is raised to 1.
    threads = std::min(threads, std::max<std::size_t>(1, candidates.size() / 64));
    std::vector<std::vector<std::pair<std::string, std::vector<IndexedSymbol>>>> read(threads);
    // Workers draw indexes from this counter, so no two get the same candidate. That is why one
    // may move a path out of the shared list without a lock.
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t worker) {
        for (std::size_t i = next++; i < candidates.size(); i = next++) {
            auto symbols = code_index::index_file(candidates[i].absolute, candidates[i].relative);
            if (symbols) read[worker].emplace_back(std::move(candidates[i].relative), std::move(*symbols));
        }
    };
    {
        // The threads are joined when this block ends, which has to come before the lists are
        // merged. The calling thread is worker 0, so with one thread none is started.
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work, t);
        work(0);
    }
    CodeIndex::Files built;
    built.reserve(candidates.size());
    for (auto& lists : read) {
        for (auto& [relative, symbols] : lists) built.insert_or_assign(std::move(relative), std::move(symbols));
    }
    return built;
}

void warn_capped(const fs::path& root) {
    QM_LOG_TO(log_target, base::log::Level::Warn, "code index capped at {} files for {}", index_file_cap,
              root.string());
}

// The slash check keeps data2/x from counting as below data. The folder itself is not below
// itself.
bool below(const std::string& relative, const std::string& folder) {
    return relative.size() > folder.size() && relative.starts_with(folder) && relative[folder.size()] == '/';
}

}  // namespace

void CodeIndex::build() {
    {
        // The notes are cleared before the walk, not after: a change reported while the walk runs
        // is then kept for the next query instead of being wiped unread.
        std::lock_guard lock(m_change_mutex);
        m_changed.clear();
        m_stale = false;
    }
    // The listing decides what is read; the reading runs on every core.
    Listed listed = list_sources(m_root, m_root, index_file_cap);
    Files built = read_sources(listed.candidates, std::clamp<std::size_t>(base::usable_cores(), 1, 8));
    if (listed.capped) warn_capped(m_root);
    m_files = std::move(built);
    // A drive's part read before stays shown until its drive answers again.
    std::vector<DrivePart> parts;
    // The parts are made anew from the drives this walk met, so one that is no longer met drops
    // out. The new parts are marked stale, which makes them due for reading.
    for (platform::DriveLeftOut& met : listed.drives) {
        auto relative = code_index::relative_text(m_root, met.at);
        if (!relative) continue;
        DrivePart part{.at = met.at, .relative = std::move(*relative), .files = {}, .stale = true, .changed = {}};
        // This looks in the old list of parts, which is why m_drive_parts is replaced after the
        // loop.
        if (const DrivePart* before = drive_part(met.at)) part.files = before->files;
        parts.push_back(std::move(part));
    }
    m_drive_parts = std::move(parts);
}

void CodeIndex::refresh() {
    std::unordered_set<std::string> changed;
    {
        std::lock_guard lock(m_change_mutex);
        // The swap takes the noted paths and leaves an empty set, so the files are read without
        // the lock and new notes can come in meanwhile.
        changed.swap(m_changed);
    }
    for (const std::string& relative : changed) {
        auto part =
            std::ranges::find_if(m_drive_parts, [&](const DrivePart& p) { return below(relative, p.relative); });
        if (part != m_drive_parts.end()) {
            // A file on a drive is not read here; it is queued with its part, so that the query
            // does not wait for the drive.
            part->changed.insert(relative);
            continue;
        }
        auto symbols = code_index::index_file(m_root / relative, relative);
        if (symbols) {
            m_files->insert_or_assign(relative, std::move(*symbols));
        } else {
            // A file that was deleted, or that index_file no longer accepts, loses its old
            // symbols.
            m_files->erase(relative);
        }
    }
    // A file that now lies on a drive mounted inside the folder since the
    // walk: the next walk finds the drive and hands its part over. One
    // reached through a link is no part of the folder's, and stays out.
    if (std::optional<platform::Drive> met = platform::take_drive_below())
        if (code_index::relative_text(m_root, met->root)) note_rescan();
}

// The pointer leads into m_drive_parts and is good until build replaces that list.
CodeIndex::DrivePart* CodeIndex::drive_part(const fs::path& at) {
    auto part = std::ranges::find(m_drive_parts, at, &DrivePart::at);
    return part == m_drive_parts.end() ? nullptr : &*part;
}

// A part is due when it was never read, was marked stale by a walk or has changed files queued.
// The caller passes these paths to read_drive_part.
std::vector<fs::path> CodeIndex::Access::drive_parts_due() const {
    std::vector<fs::path> due;
    for (const DrivePart& part : m_index.m_drive_parts)
        if (!part.files || part.stale || !part.changed.empty()) due.push_back(part.at);
    return due;
}

// Works in three stages: take what is due under the lock, read the drive without it, then lock
// again to store the result. False means the part was no longer listed at one of the two lookups,
// and nothing was stored.
base::Result<bool> CodeIndex::read_drive_part(const fs::path& at) {
    bool whole = false;
    std::unordered_set<std::string> changed;
    std::shared_ptr<const Files> before;
    std::size_t room = index_file_cap;
    {
        // Held only to take what is due: the drive is read without it, so
        // that a query of the files here never waits on the drive.
        std::lock_guard lock(m_index_mutex);
        DrivePart* part = drive_part(at);
        if (!part) return false;
        whole = !part->files || part->stale;
        // The flag and the queue are emptied before the reading, so what is marked meanwhile stays
        // due. If the whole part is read, the queued paths are not needed.
        part->stale = false;
        changed.swap(part->changed);
        // The shared pointer keeps the old files alive during the unlocked reading, even if the
        // part is replaced.
        before = part->files;
        std::size_t taken = m_files ? m_files->size() : 0;
        for (const DrivePart& other : m_drive_parts)
            if (&other != part && other.files) taken += other.files->size();
        // The file cap is shared by the folder and its drives. With a cap of 100, 70 files here
        // and 40 on other drives, the smaller of 110 and 100 is taken off, leaving 0 and not a
        // wrapped-around number.
        room -= std::min(taken, room);
    }
    Files read;
    if (whole) {
        Listed listed = list_sources(m_root, at, room);
        // One drive answers one look at a time: its own thread reads it.
        read = read_sources(listed.candidates, 1);
        if (listed.capped) warn_capped(m_root);
    } else {
        // The stored files are shared and const, so the changes go into a copy. `before` is set
        // here, because a part without files is read whole.
        read = *before;
        for (const std::string& relative : changed) {
            auto symbols = code_index::index_file(m_root / relative, relative);
            if (symbols) {
                read.insert_or_assign(relative, std::move(*symbols));
            } else {
                read.erase(relative);
            }
        }
    }
    std::lock_guard lock(m_index_mutex);
    // The part is looked up again because a walk may have replaced the list while the drive was
    // read, leaving the earlier pointer dangling.
    DrivePart* part = drive_part(at);
    if (!part) return false;
    part->files = std::make_shared<const Files>(std::move(read));
    return true;
}

// Needs m_files to be set, which lock_fresh sees to. Drive parts not read yet are passed over, so
// a query can answer before its drives do.
template <class F>
void CodeIndex::each_file(F&& visit) const {
    for (const auto& [path, list] : *m_files) visit(list);
    for (const DrivePart& part : m_drive_parts)
        if (part.files)
            for (const auto& [path, list] : *part.files) visit(list);
}

void CodeIndex::note_rescan() {
    std::lock_guard lock(m_change_mutex);
    // Just sets the flag; the walk itself happens in the next lock_fresh.
    m_stale = true;
}

void CodeIndex::note_changed(const std::vector<fs::path>& paths) {
    std::lock_guard lock(m_change_mutex);
    for (const fs::path& path : paths) {
        auto relative = code_index::relative_text(m_root, path);
        if (!relative) continue;
        bool in_git = false;
        std::size_t at = 0;
        // Compares whole path components, so a/.git/config is dropped while .gitignore is kept.
        // The last component has no slash after it and ends at the text's end, which also ends the
        // loop.
        while (at <= relative->size()) {
            std::size_t end = relative->find('/', at);
            if (end == std::string::npos) end = relative->size();
            if (std::string_view(*relative).substr(at, end - at) == ".git") in_git = true;
            at = end + 1;
        }
        // The set keeps one entry however often a file is reported, so ten saves between two
        // queries cost one reading.
        if (!in_git) m_changed.insert(std::move(*relative));
    }
}

std::vector<IndexedSymbol> CodeIndex::definitions(std::string_view name, std::optional<std::string_view> current) {
    std::vector<IndexedSymbol> found;
    {
        auto access = lock_fresh();
        each_file([&](const std::vector<IndexedSymbol>& list) {
            for (const IndexedSymbol& symbol : list) {
                // The symbols are copied, since the sort below and the caller use them after
                // access has ended.
                if (symbol.name == name) found.push_back(symbol);
            }
        });
    }
    // The current file comes first, then paths with fewer slashes, so src/a.cpp (1) stands before
    // src/lib/a.cpp (2). Path and line settle the rest, which keeps the order independent of the
    // hash map's.
    std::ranges::stable_sort(found, [&](const IndexedSymbol& a, const IndexedSymbol& b) {
        if (current) {
            bool a_here = *a.path == *current;
            bool b_here = *b.path == *current;
            if (a_here != b_here) return a_here;
        }
        std::size_t a_depth = slashes(*a.path);
        std::size_t b_depth = slashes(*b.path);
        if (a_depth != b_depth) return a_depth < b_depth;
        if (*a.path != *b.path) return *a.path < *b.path;
        return a.line < b.line;
    });
    return found;
}

std::vector<IndexedSymbol> CodeIndex::search(std::string_view query, std::size_t limit) {
    std::string needle = lower(base::trim_unicode_space(query));
    bool ascii_needle = std::ranges::all_of(needle, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Points at symbols inside the index, so a broad query copies just what it returns. The
    // pointers hold while access does, which is why access lives to the end of the function.
    struct Match {
        int rank;
        const IndexedSymbol* symbol;
    };
    std::vector<Match> matches;
    std::vector<IndexedSymbol> out;
    auto access = lock_fresh();
    each_file([&](const std::vector<IndexedSymbol>& list) {
        for (const IndexedSymbol& symbol : list) {
            // An ASCII needle is compared in place, without a new string. The full lower-casing
            // runs when the needle or the name holds other characters.
            std::size_t at = ascii_needle ? ascii_find_folded(symbol.name, needle) : ascii_unknown;
            if (at == ascii_unknown) at = lower(symbol.name).find(needle);
            if (at == std::string::npos) continue;
            matches.push_back(Match{at == 0 ? 0 : 1, &symbol});
        }
    });
    // Names that begin with the query come first, then shorter names: for open, openFile stands
    // before reopen although it is longer. Name, path and line break the remaining ties.
    std::ranges::stable_sort(matches, [](const Match& a, const Match& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.symbol->name.size() != b.symbol->name.size()) return a.symbol->name.size() < b.symbol->name.size();
        if (a.symbol->name != b.symbol->name) return a.symbol->name < b.symbol->name;
        if (*a.symbol->path != *b.symbol->path) return *a.symbol->path < *b.symbol->path;
        return a.symbol->line < b.symbol->line;
    });
    // The limit applies after the sort, so it keeps the best matches and not the first ones met.
    for (std::size_t i = 0; i < matches.size() && i < limit; ++i) out.push_back(*matches[i].symbol);
    return out;
}

}  // namespace code_intel
