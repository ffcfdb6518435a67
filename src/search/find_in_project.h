#pragma once

// The find-in-project search of a workspace, headless: one query searched
// as file names (at most 20, best first) and as text in files (at most 500
// lines), over the whole workspace or one folder of it. Typing starts a run
// 250 ms after the last change; Enter or the field taking the focus starts
// one at once; a new run drops the previous one's task, so its results never
// land, and sets its cancel flag, so its walk stops early. The view draws
// only what this model holds.
//
//   auto find = search::FindInProject::create(app, roots);
//   find.update(app, [](auto& f, auto& cx) { f.set_query(cx, "needle"); });

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "files/display_paths.h"
#include "runtime/app.h"
#include "search/file_index.h"
#include "search/text_search.h"

namespace search {

inline constexpr std::size_t MAX_FILE_MATCHES = 20;
inline constexpr auto SEARCH_DELAY = std::chrono::milliseconds(250);

// Full Unicode lower-casing, the final sigma included.
std::string unicode_lower(std::string_view text);

// The file-name test of one display path against a lower-cased query:
// (length in bytes, tier, path); tier 0 when the name starts with the query,
// 1 when it holds it, 2 when only the path does. None for no match or a path
// outside the folder `scope` ("app/src", or empty for the whole workspace).
std::optional<std::tuple<std::size_t, int, std::string>> rank_file_name(std::string_view path,
                                                                        std::string_view lower_query,
                                                                        std::string_view scope);
// The best 20 by tier, then length, then bytes.
std::vector<std::string> file_name_matches(const FileList& files, std::string_view query,
                                           const std::optional<std::string>& scope);

class FindInProject {
public:
    static runtime::Entity<FindInProject> create(runtime::App& app, std::vector<files::WorkspaceRoot> folders);

    FindInProject() = default;
    FindInProject(FindInProject&&) = default;
    FindInProject& operator=(FindInProject&&) = default;
    // A walk still under way stops at its next file.
    ~FindInProject() {
        if (m_cancel) m_cancel->store(true);
    }

    // What the view draws.
    bool search_mode = false;
    std::string query;         // the query field's text
    std::string search_query;  // the text of the last run, untrimmed
    std::optional<std::string> search_scope;
    std::vector<std::string> file_matches;
    std::vector<TextHit> text_hits;  // display paths; one file's hits adjacent
    bool hits_capped = false;
    bool searching = false;
    std::optional<std::string> search_error;
    // A drive inside the workspace that did not answer: its hits are missing.
    std::optional<std::string> drive_unanswered;
    // The workspace's file list, shared with quick open; stale once files changed.
    FileIndex file_list;
    bool file_list_stale = false;

    const std::vector<files::WorkspaceRoot>& folders() const { return m_folders; }
    void set_folders(runtime::Context<FindInProject>& cx, std::vector<files::WorkspaceRoot> folders);

    // A change of the query field's text: a run once typing pauses.
    void set_query(runtime::Context<FindInProject>& cx, std::string text);
    // Enter, or the field taking the focus: a run now.
    void run(runtime::Context<FindInProject>& cx);
    // A run now when the field holds more than white space.
    void rerun(runtime::Context<FindInProject>& cx);
    // Enters search mode limited to a folder (or, with none or "", the whole
    // workspace) and runs again; the caller moves the focus to the field.
    void set_search_scope(runtime::Context<FindInProject>& cx, std::optional<std::string> scope);
    // The back button and Escape: the results and the query stay.
    void close(runtime::Context<FindInProject>& cx);
    // Drops the scope and runs again, leaving the mode and the focus.
    void search_everywhere(runtime::Context<FindInProject>& cx);
    // The watcher's news that files changed.
    void mark_file_list_stale(runtime::Context<FindInProject>& cx);

private:
    std::vector<files::WorkspaceRoot> m_folders;
    runtime::Task<void> m_delay;
    runtime::Task<void> m_run;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

}  // namespace search
