#pragma once

// Carrying out a rename's workspace edit in two steps. Planning makes every
// file's new text in memory from the text the server computed on; writing
// replaces each other file on disk, each only while its disk bytes are
// still that text, and puts back the ones written when any fails. The tab's
// own file is never written: its new text is handed back.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "editing/text_edits.h"
#include "platform/root.h"

namespace editing {

// The edits of one document, its address already made a local path.
struct FileEdits {
    std::filesystem::path path;
    std::vector<TextEdit> edits;
    // The text the server computed the edits on: an open file's text at the
    // version it was sent, or a closed file's text as read and sent to it.
    // Every file but the tab's own carries one; the tab's own is the text
    // given to the plan.
    std::optional<std::string> seen_text = std::nullopt;
};

// One other file as it will be written.
struct PlannedFile {
    std::filesystem::path path;  // as the server first named it
    platform::Place place;
    std::string old_text;  // what the disk must still hold
    std::string new_text;
};

struct RenamePlan {
    std::optional<std::string> current_new_text;  // when the tab's own file is touched
    std::size_t file_count = 0;                   // distinct files, the tab's own included
    std::vector<PlannedFile> others;
};

struct RenameOutcome {
    std::size_t file_count = 0;
    std::vector<std::filesystem::path> written;  // the other files, rewritten on disk
};

// Blocking, for a background task. Entries naming one file (by device and
// inode, so "b.lua" and "./b.lua" and a link are one) are folded once, an
// edit listed twice kept once; edits that overlap refuse the rename, as do
// another file with unsaved work kept from an editor, one whose text the
// server saw is not known, and one that lies outside `root` (the workspace).
// Any edit form applies: a word, whole lines, the whole file.
base::Result<RenamePlan> plan_rename(const std::vector<FileEdits>& changes, const std::filesystem::path& current_path,
                                     std::string_view current_text,
                                     const std::function<bool(const std::filesystem::path&)>& has_unsaved_copy,
                                     const platform::Root& root);

// Blocking. Each file is compared with its old text right before it is
// replaced; when one differs or cannot be written, every file written
// before it is put back (each only while it still holds what was written),
// and the failure says which files were and were not changed. `written`
// is told the count after each file.
base::Result<RenameOutcome> write_rename(const RenamePlan& plan,
                                         const std::function<void(std::size_t written)>& progress = {});

}  // namespace editing
