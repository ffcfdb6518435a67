#pragma once

// Carrying out a rename's workspace edit: every touched file other than the
// tab's own is rewritten on disk, each in one step through a temporary file;
// the tab's own file is not written, its new text is handed back.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "editing/text_edits.h"

namespace editing {

// The edits of one document, its address already made a local path.
struct FileEdits {
    std::filesystem::path path;
    std::vector<TextEdit> edits;
};

struct RenameOutcome {
    std::optional<std::string> current_new_text;  // when the tab's own file was touched
    std::size_t file_count = 0;                   // distinct files, the tab's own included
};

// Blocking, for a background task. Edits listed for equal paths are applied
// together in the order given. Refuses, before reading anything, when another
// touched file has unsaved work kept from an editor; reads every file before
// writing any, so a failed read changes nothing. Under a `root` (the
// workspace) a file that really lies outside it is refused before anything
// is written, and each write reaches its folder from the root.
base::Result<RenameOutcome> apply_rename_edits(
    const std::vector<FileEdits>& changes, const std::filesystem::path& current_path, std::string_view current_text,
    const std::function<bool(const std::filesystem::path&)>& has_unsaved_copy, const std::filesystem::path& root = {});

}  // namespace editing
