/*
 * Runs the project search behind a query: typed text waits out a delay, then one run ranks the
 * file names and searches the files' text. With neither a usable file list nor a scope, a single
 * walk gives both the list and the hits, which land together; otherwise the names land first, from
 * the list at hand or a fresh one, and the hits follow. A run with a query has a cancel flag of
 * its own, which the next run sets. Results reach the entity through its weak handle.
 */
#include "search/find_in_project.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/paths.h"
#include "search/workspace_search.h"

namespace search {

using runtime::App;
using runtime::Context;
using runtime::Task;
using runtime::WeakEntity;

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Text beyond ASCII is lowered through UTF-16 with ICU's root locale, so the result does not
// depend on the system's language. Bytes that are not UTF-8 are replaced first, and when a
// conversion fails that text comes back with its case unchanged.
std::string unicode_lower(std::string_view text) {
    // Most paths are ASCII, whose lower case needs no tables.
    if (is_ascii(text)) return base::ascii_lower(text);
    auto lossy = base::lossy_utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // With no buffer this call only counts the UTF-16 units and reports an overflow, so the status
    // is cleared before the real conversion; ICU does nothing when handed a failed status.
    u_strFromUTF8(nullptr, 0, &units, lossy.data(), static_cast<int32_t>(lossy.size()), &status);
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), units, nullptr, lossy.data(), static_cast<int32_t>(lossy.size()), &status);
    if (U_FAILURE(status)) return lossy;
    // Lower case can be longer: U+0130 becomes two units. Nine of them need 18 units where 9 + 8 =
    // 17 are at hand, so the first attempt overflows and the second uses the size ICU reported.
    std::u16string lower(wide.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t got = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), units, "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lower.assign(static_cast<std::size_t>(got), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return lossy;
        lower.resize(static_cast<std::size_t>(got));
        break;
    }
    // One UTF-16 unit needs at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units.
    std::string out(lower.size() * 3, '\0');
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, lower.data(), static_cast<int32_t>(lower.size()),
                &status);
    if (U_FAILURE(status)) return lossy;
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

namespace {

// `rank_file_name` with the path's lower case made in `lower`, which a
// ranking of every path reuses: an ASCII path, most of them, then costs no
// string of its own unless it matches.
std::optional<std::tuple<std::size_t, int, std::string>> rank_in(std::string_view path, std::string_view lower_query,
                                                                 std::string_view scope, std::string& lower) {
    // The scope is tested on the path as written, before any lower case is made, so paths outside
    // it cost no conversion.
    if (!scope.empty() && !platform::lexically_holds(scope, path)) return std::nullopt;
    if (is_ascii(path)) {
        lower.assign(path);
        for (char& c : lower) c = base::ascii_lower(c);
    } else {
        lower = unicode_lower(path);
    }
    auto slash = lower.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(slash + 1);
    // For the query "main", src/main.cpp is tier 0, src/domain.cpp tier 1 and main/readme.md tier
    // 2, as only its folder matches.
    int tier = 0;
    if (name.starts_with(lower_query))
        tier = 0;
    else if (name.find(lower_query) != std::string_view::npos)
        tier = 1;
    else if (lower.find(lower_query) != std::string::npos)
        tier = 2;
    else
        return std::nullopt;
    return std::tuple{path.size(), tier, std::string(path)};
}

}  // namespace

std::optional<std::tuple<std::size_t, int, std::string>> rank_file_name(std::string_view path,
                                                                        std::string_view lower_query,
                                                                        std::string_view scope) {
    std::string lower;
    return rank_in(path, lower_query, scope, lower);
}

std::vector<std::string> file_name_matches(const FileList& files, std::string_view query,
                                           const std::optional<std::string>& scope) {
    auto lower_query = unicode_lower(base::trim_unicode_space(query));
    // Written plain, the scope is compared with each path as its text is.
    std::string folder;
    if (scope) {
        // "./src/" becomes "src"; "." becomes empty, which rank_in takes as no scope at all.
        folder = std::filesystem::path(*scope).lexically_normal().generic_string();
        while (folder.ends_with('/')) folder.pop_back();
        if (folder == ".") folder.clear();
    }
    // Tier comes before length here, unlike in rank_in's result, so a long path whose name starts
    // with the query beats a shorter one that only contains it; equal ranks fall back to the
    // path's bytes.
    std::vector<std::tuple<int, std::size_t, std::string>> ranked;
    std::string lower;
    for (const auto& path : files)
        if (auto r = rank_in(path, lower_query, folder, lower))
            ranked.emplace_back(std::get<1>(*r), std::get<0>(*r), std::move(std::get<2>(*r)));
    auto keep = std::min(ranked.size(), MAX_FILE_MATCHES);
    // Only the entries that are kept need an order; the rest are dropped unsorted.
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < keep; ++i) out.push_back(std::move(std::get<2>(ranked[i])));
    return out;
}

runtime::Entity<FindInProject> FindInProject::create(App& app, std::vector<files::WorkspaceRoot> folders) {
    return app.new_entity<FindInProject>([&] {
        FindInProject find;
        find.m_folders = std::move(folders);
        return find;
    });
}

// Replaces the folders without searching again; the next run will not use the list built from the
// old ones.
void FindInProject::set_folders(Context<FindInProject>& cx, std::vector<files::WorkspaceRoot> folders) {
    m_folders = std::move(folders);
    file_list_stale = true;
    cx.notify();
}

// Each change replaces the waiting task, so the run starts SEARCH_DELAY after the last one and
// reads the query as it then stands.
void FindInProject::set_query(Context<FindInProject>& cx, std::string text) {
    query = std::move(text);
    m_delay = cx.spawn([](WeakEntity<FindInProject> self, App& app) -> Task<void> {
        co_await app.timer(SEARCH_DELAY);
        (void)self.update(app, [](FindInProject& f, Context<FindInProject>& cx) { f.run(cx); });
    });
}

void FindInProject::run(Context<FindInProject>& cx) {
    // A run begun by rerun takes the place of one still waiting for its delay.
    m_delay = {};
    if (m_cancel) {
        // The jobs of the earlier run hold this same flag; the new run gets a fresh one, so it
        // does not start out cancelled.
        m_cancel->store(true);
        m_cancel.reset();
    }
    search_query = query;
    search_error.reset();
    drive_unanswered.reset();
    // Copied, so that a scope changed during the run does not alter what this run searches.
    const auto searched_scope = search_scope;
    if (base::is_blank(query)) {
        file_matches.clear();
        text_hits.clear();
        hits_capped = false;
        searching = false;
        m_run = {};
        cx.notify();
        return;
    }
    searching = true;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    FileIndex list = file_list_stale ? nullptr : file_list;
    // On failure the earlier hits stay and the error is set beside them; either way the search
    // counts as finished.
    auto land_hits = [](FindInProject& f, base::Result<TextResult>& result) {
        if (result) {
            f.text_hits = std::move(result->hits);
            f.hits_capped = result->capped;
            f.drive_unanswered = std::move(result->unanswered);
        } else {
            f.search_error = result.error().message();
        }
        f.searching = false;
    };
    if (!list && !searched_scope) {
        // No file list yet: the text search's walk lists the files too, so
        // the workspace is walked once, each folder where its looks belong,
        // and the names land with the hits. Begun here, the walk runs while
        // the frame that shows the search started is drawn.
        auto searching = workspace_text_search_listed_where_it_lies(cx.app(), m_folders, query, m_cancel);
        m_run = cx.spawn([searching = std::move(searching), text = query, cancel = m_cancel, land_hits](
                             WeakEntity<FindInProject> self, App& app) mutable -> Task<void> {
            ListedTextResult listed = co_await std::move(searching);
            auto names_job = app.background().spawn(
                [files = listed.files, text] { return file_name_matches(*files, text, std::nullopt); });
            auto names = co_await std::move(names_job);
            (void)self.update(app, [&](FindInProject& f, Context<FindInProject>& cx) {
                // The list is kept only if this run was not cancelled, since a walk told to stop
                // may have listed just part of the workspace.
                if (!cancel->load()) {
                    f.file_list = listed.files;
                    f.file_list_stale = false;
                }
                f.file_matches = std::move(names);
                land_hits(f, listed.found);
                cx.notify();
            });
        });
        cx.notify();
        return;
    }
    auto text_search = [folders = m_folders, text = query, scope = searched_scope, cancel = m_cancel](App& app) {
        return scope ? folder_text_search_where_it_lies(app, folders, *scope, text, cancel)
                     : workspace_text_search_where_it_lies(app, folders, text, cancel);
    };
    // With the file list at hand, the walk begins here, so that it runs
    // while the frame that shows the search started is drawn.
    std::optional<Task<base::Result<TextResult>>> begun;
    if (list) begun = text_search(cx.app());
    m_run =
        cx.spawn([begun = std::move(begun), text_search, folders = m_folders, text = query, scope = searched_scope,
                  list, cancel = m_cancel, land_hits](WeakEntity<FindInProject> self, App& app) mutable -> Task<void> {
            // Stays null when a list was at hand, which below tells a new list to store from one
            // already held.
            FileIndex built;
            if (!list) {
                auto listing = workspace_files_where_they_lie(app, folders);
                built = co_await std::move(listing);
            }
            // The text search starts first and runs beside the names, which
            // land as soon as they are ranked.
            auto text_job = app.spawn(begun ? std::move(*begun) : text_search(app));
            auto names_job = app.background().spawn(
                [files = list ? list : built, text, scope] { return file_name_matches(*files, text, scope); });
            auto names = co_await std::move(names_job);
            bool alive = self.update(app,
                                     [&](FindInProject& f, Context<FindInProject>& cx) {
                                         // The same names as shown draw nothing new.
                                         if (!built && names == f.file_matches) return;
                                         if (built) {
                                             f.file_list = built;
                                             f.file_list_stale = false;
                                         }
                                         f.file_matches = std::move(names);
                                         cx.notify();
                                     })
                             .has_value();
            // Without the entity nothing is left to take the hits, so the text search is told to
            // stop.
            if (!alive) {
                cancel->store(true);
                co_return;
            }
            auto result = co_await std::move(text_job);
            (void)self.update(app, [&](FindInProject& f, Context<FindInProject>& cx) {
                land_hits(f, result);
                cx.notify();
            });
        });
    cx.notify();
}

void FindInProject::rerun(Context<FindInProject>& cx) {
    if (!base::is_blank(query)) run(cx);
}

// An empty scope means the whole workspace. The scope is stored before rerun, because run copies
// it.
void FindInProject::set_search_scope(Context<FindInProject>& cx, std::optional<std::string> scope) {
    if (scope && scope->empty()) scope.reset();
    search_scope = std::move(scope);
    search_mode = true;
    cx.notify();
    rerun(cx);
}

// Leaves the query, the results and a run under way as they are.
void FindInProject::close(Context<FindInProject>& cx) {
    search_mode = false;
    search_scope.reset();
    cx.notify();
}

void FindInProject::search_everywhere(Context<FindInProject>& cx) {
    search_scope.reset();
    rerun(cx);
    cx.notify();
}

// Nothing is walked here; the next run with a query lists the files again.
void FindInProject::mark_file_list_stale(Context<FindInProject>& cx) {
    file_list_stale = true;
    cx.notify();
}

}  // namespace search
