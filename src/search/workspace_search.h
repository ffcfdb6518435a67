#pragma once

// The file index and the text search over a workspace's folders, in the
// folders' order, with every path a display path ("app/src/main.cpp" with
// two folders or more, "src/main.cpp" with one).

#include <atomic>
#include <string_view>
#include <vector>

#include "files/display_paths.h"
#include "runtime/app.h"
#include "search/file_index.h"
#include "search/text_search.h"

namespace search {

// One folder: its index itself. Several: each folder's paths behind its name,
// folder after folder. None: empty.
FileIndex workspace_files(const std::vector<files::WorkspaceRoot>& folders, std::size_t cap = FILE_INDEX_CAP);

// The part of `workspace_files` that folder `index` gives.
FileIndex folder_files(const std::vector<files::WorkspaceRoot>& folders, std::size_t index,
                       std::size_t cap = FILE_INDEX_CAP);

std::string hit_display_path(std::size_t folder_count, const files::WorkspaceRoot& folder, std::string_view relative);

// Stops at 500 hits: the later folders are not searched. With `listed`, the
// same walks give the workspace's file list there, as `workspace_files`
// does, the later folders then only listed.
base::Result<TextResult> workspace_text_search(const std::vector<files::WorkspaceRoot>& folders, std::string_view query,
                                               const std::atomic<bool>& cancel, FileList* listed = nullptr);
// Within the folder that the display path `scope` names.
base::Result<TextResult> folder_text_search(const std::vector<files::WorkspaceRoot>& folders, std::string_view scope,
                                            std::string_view query, const std::atomic<bool>& cancel);

// Foreground: the same, each folder looked at where its looks belong (a
// folder on a network drive on that drive's own thread, the others on the
// shared workers), so that a drive that stops answering holds only its own
// part and never a shared worker.
runtime::Task<FileIndex> workspace_files_where_they_lie(runtime::App& app, std::vector<files::WorkspaceRoot> folders,
                                                        std::size_t cap = FILE_INDEX_CAP);
runtime::Task<base::Result<TextResult>> workspace_text_search_where_it_lies(
    runtime::App& app, std::vector<files::WorkspaceRoot> folders, std::string query,
    std::shared_ptr<const std::atomic<bool>> cancel);
// The text search that also lists the files, as `workspace_text_search`
// with `listed` does, each folder where its looks belong: the first search
// of a workspace walks it once. A query the search refuses still lists the
// files.
struct ListedTextResult {
    base::Result<TextResult> found;
    FileIndex files;
};
runtime::Task<ListedTextResult> workspace_text_search_listed_where_it_lies(
    runtime::App& app, std::vector<files::WorkspaceRoot> folders, std::string query,
    std::shared_ptr<const std::atomic<bool>> cancel);
runtime::Task<base::Result<TextResult>> folder_text_search_where_it_lies(
    runtime::App& app, std::vector<files::WorkspaceRoot> folders, std::string scope, std::string query,
    std::shared_ptr<const std::atomic<bool>> cancel);

}  // namespace search
