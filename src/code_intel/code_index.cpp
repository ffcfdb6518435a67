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
#include "platform/environment.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"
#include "remote/drive_looks.h"

namespace code_intel {

namespace fs = std::filesystem;

namespace {

constexpr const char* log_target = "qm_files::code_index";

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
    if (base.empty() || full.size() <= base.size() || !full.starts_with(base)) return std::nullopt;
    if (base != "/" && full[base.size()] != '/') return std::nullopt;
    std::string relative = full.substr(base == "/" ? 1 : base.size() + 1);
    return base::lossy_utf8(relative);
}

std::optional<std::vector<IndexedSymbol>> index_file(const fs::path& absolute, const std::string& relative) {
    std::string extension = symbols::extension_of(relative);
    if (!symbols::has_patterns(extension)) return std::nullopt;
    auto text = platform::read_regular_file(absolute, index_file_bytes);
    if (!text) return std::nullopt;
    if (!base::is_valid_utf8(*text)) return std::nullopt;
    return symbols::extract(std::make_shared<const std::string>(relative), extension, *text);
}

}  // namespace code_index

runtime::Task<void> warm_up(runtime::App& app, std::shared_ptr<CodeIndex> index) {
    if (!index) co_return;
    // The build walks and reads the whole folder: on a network drive it runs
    // on that drive's lane, so that a held mount holds no shared worker.
    auto building = remote::look_at(app, index->root(), [index] { (void)index->lock_fresh(); });
    co_await std::move(building);
}

std::shared_ptr<CodeIndex> CodeIndex::for_root(const fs::path& root) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::string key = lsp::path_key(root);
    if (auto it = r.indexes.find(key); it != r.indexes.end()) {
        if (auto alive = it->second.lock()) return alive;
    }
    std::erase_if(r.indexes, [](const auto& entry) { return entry.second.expired(); });
    auto index = std::make_shared<CodeIndex>(root);
    r.indexes.insert_or_assign(key, index);
    return index;
}

std::shared_ptr<CodeIndex> CodeIndex::existing(const fs::path& root) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.indexes.find(lsp::path_key(root));
    return it == r.indexes.end() ? nullptr : it->second.lock();
}

CodeIndex::Access CodeIndex::lock_fresh() {
    Access access(*this);
    bool stale = false;
    {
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

void CodeIndex::build() {
    {
        std::lock_guard lock(m_change_mutex);
        m_changed.clear();
        m_stale = false;
    }
    auto rules = files::IgnoreRules::for_tree(m_root, files::global_excludes_file(platform::current_environment()));
    // The listing decides what is read; the reading runs on every core.
    struct Candidate {
        fs::path absolute;
        std::string relative;
    };
    std::vector<Candidate> candidates;
    std::size_t counted = 0;
    bool capped = false;
    (void)platform::walk_tree(m_root, [&](const platform::TreeEntry& entry) {
        const std::string_view name = entry.name;
        auto relative = code_index::relative_text(m_root, entry.path);
        if (!relative) return platform::WalkStep::Enter;
        if (entry.kind == platform::PathKind::Folder) {
            const bool passed = name == ".git" || rules->is_ignored(*relative, files::EntryKind::Folder);
            return passed ? platform::WalkStep::Pass : platform::WalkStep::Enter;
        }
        if (entry.kind != platform::PathKind::File || name == ".git") return platform::WalkStep::Enter;
        if (!symbols::has_patterns(symbols::extension_of(*relative))) return platform::WalkStep::Enter;
        if (rules->is_ignored(*relative, files::EntryKind::File)) return platform::WalkStep::Enter;
        if (counted++ >= index_file_cap) {
            capped = true;
            return platform::WalkStep::Stop;
        }
        candidates.push_back(Candidate{entry.path, std::move(*relative)});
        return platform::WalkStep::Enter;
    });
    if (counted >= index_file_cap) capped = true;

    // Each worker keeps what it read; the lists are put together at the end.
    std::size_t threads = std::clamp<std::size_t>(base::usable_cores(), 1, 8);
    threads = std::min(threads, std::max<std::size_t>(1, candidates.size() / 64));
    std::vector<std::vector<std::pair<std::string, std::vector<IndexedSymbol>>>> read(threads);
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t worker) {
        for (std::size_t i = next++; i < candidates.size(); i = next++) {
            auto symbols = code_index::index_file(candidates[i].absolute, candidates[i].relative);
            if (symbols) read[worker].emplace_back(std::move(candidates[i].relative), std::move(*symbols));
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work, t);
        work(0);
    }
    Files built;
    built.reserve(candidates.size());
    for (auto& lists : read) {
        for (auto& [relative, symbols] : lists) built.insert_or_assign(std::move(relative), std::move(symbols));
    }
    if (capped) {
        QM_LOG_TO(log_target, base::log::Level::Warn, "code index capped at {} files for {}", index_file_cap,
                  m_root.string());
    }
    m_files = std::move(built);
}

void CodeIndex::refresh() {
    std::unordered_set<std::string> changed;
    {
        std::lock_guard lock(m_change_mutex);
        changed.swap(m_changed);
    }
    for (const std::string& relative : changed) {
        auto symbols = code_index::index_file(m_root / relative, relative);
        if (symbols) {
            m_files->insert_or_assign(relative, std::move(*symbols));
        } else {
            m_files->erase(relative);
        }
    }
}

void CodeIndex::note_rescan() {
    std::lock_guard lock(m_change_mutex);
    m_stale = true;
}

void CodeIndex::note_changed(const std::vector<fs::path>& paths) {
    std::lock_guard lock(m_change_mutex);
    for (const fs::path& path : paths) {
        auto relative = code_index::relative_text(m_root, path);
        if (!relative) continue;
        bool in_git = false;
        std::size_t at = 0;
        while (at <= relative->size()) {
            std::size_t end = relative->find('/', at);
            if (end == std::string::npos) end = relative->size();
            if (std::string_view(*relative).substr(at, end - at) == ".git") in_git = true;
            at = end + 1;
        }
        if (!in_git) m_changed.insert(std::move(*relative));
    }
}

std::vector<IndexedSymbol> CodeIndex::definitions(std::string_view name, std::optional<std::string_view> current) {
    std::vector<IndexedSymbol> found;
    {
        auto access = lock_fresh();
        for (const auto& [path, list] : access.files()) {
            for (const IndexedSymbol& symbol : list) {
                if (symbol.name == name) found.push_back(symbol);
            }
        }
    }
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
    struct Match {
        int rank;
        const IndexedSymbol* symbol;
    };
    std::vector<Match> matches;
    std::vector<IndexedSymbol> out;
    auto access = lock_fresh();
    for (const auto& [path, list] : access.files()) {
        for (const IndexedSymbol& symbol : list) {
            std::size_t at = ascii_needle ? ascii_find_folded(symbol.name, needle) : ascii_unknown;
            if (at == ascii_unknown) at = lower(symbol.name).find(needle);
            if (at == std::string::npos) continue;
            matches.push_back(Match{at == 0 ? 0 : 1, &symbol});
        }
    }
    std::ranges::stable_sort(matches, [](const Match& a, const Match& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.symbol->name.size() != b.symbol->name.size()) return a.symbol->name.size() < b.symbol->name.size();
        if (a.symbol->name != b.symbol->name) return a.symbol->name < b.symbol->name;
        if (*a.symbol->path != *b.symbol->path) return *a.symbol->path < *b.symbol->path;
        return a.symbol->line < b.symbol->line;
    });
    for (std::size_t i = 0; i < matches.size() && i < limit; ++i) out.push_back(*matches[i].symbol);
    return out;
}

}  // namespace code_intel
