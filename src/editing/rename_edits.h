#pragma once

// Carrying out a rename's workspace edit: every touched file other than the
// tab's own is rewritten on disk, each in one step through a temporary file;
// the tab's own file is not written, its new text is handed back.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "editing/text_edits.h"
#include "platform/root.h"

namespace editing {

// A moment on the clock the file system stamps changes with.
struct FileMoment {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    friend auto operator<=>(const FileMoment&, const FileMoment&) = default;
};

// Now, read from the coarse clock the kernel stamps writes from, so that
// any change made after this call carries a stamp at least as late.
FileMoment file_clock_now();

// The edits of one document, its address already made a local path.
struct FileEdits {
    std::filesystem::path path;
    std::vector<TextEdit> edits;
    // What the server computed the edits on. `seen_text`: the text it held
    // open for the file when asked; the edits apply only while the file on
    // disk is that text. Otherwise the server read the file itself, and
    // `asked_at`, when set, is when it was asked: a file changed since is
    // not the text it saw.
    std::optional<std::string> seen_text = std::nullopt;
    std::optional<FileMoment> asked_at = std::nullopt;
};

struct RenameOutcome {
    std::optional<std::string> current_new_text;  // when the tab's own file was touched
    std::size_t file_count = 0;                   // distinct files, the tab's own included
    std::vector<std::filesystem::path> written;   // the other files, rewritten on disk
};

// Blocking, for a background task. Edits listed for equal paths are applied
// together in the order given. Refuses, before reading anything, when another
// touched file has unsaved work kept from an editor, or its disk text is not
// the text the server held open for it, or it changed after the server was
// asked; reads every file before writing any, so a failed read or a refusal
// changes nothing. A file that really lies outside `root` (the workspace) is
// refused before anything is written, and each write reaches its folder from
// the root.
base::Result<RenameOutcome> apply_rename_edits(
    const std::vector<FileEdits>& changes, const std::filesystem::path& current_path, std::string_view current_text,
    const std::function<bool(const std::filesystem::path&)>& has_unsaved_copy, const platform::Root& root);

}  // namespace editing
