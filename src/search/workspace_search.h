#pragma once

// The file index and the text search over a workspace's folders, in the
// folders' order, with every path a display path ("app/src/main.cpp" with
// two folders or more, "src/main.cpp" with one).

#include <atomic>
#include <string_view>
#include <vector>

#include "files/display_paths.h"
#include "search/file_index.h"
#include "search/text_search.h"

namespace search {

// One folder: its index itself. Several: each folder's paths behind its name,
// folder after folder. None: empty.
FileIndex workspace_files(const std::vector<files::WorkspaceRoot>& folders, std::size_t cap = FILE_INDEX_CAP);

std::string hit_display_path(std::size_t folder_count, const files::WorkspaceRoot& folder, std::string_view relative);

// Stops at 500 hits: the later folders are not searched. With `listed`, the
// same walks give the workspace's file list there, as `workspace_files`
// does, the later folders then only listed.
base::Result<TextResult> workspace_text_search(const std::vector<files::WorkspaceRoot>& folders, std::string_view query,
                                               const std::atomic<bool>& cancel, FileList* listed = nullptr);
// Within the folder that the display path `scope` names.
base::Result<TextResult> folder_text_search(const std::vector<files::WorkspaceRoot>& folders, std::string_view scope,
                                            std::string_view query, const std::atomic<bool>& cancel);

}  // namespace search
