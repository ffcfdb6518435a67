#pragma once

// The steps of the history and conflict views that take what an agent wrote
// (release notes, the resolution of one conflict block) and the saving of a
// resolved conflict file; the views themselves hold the state these change.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "git/conflicts.h"
#include "platform/root.h"
#include "repo/notice.h"

namespace repo {

// The release notes to show in the "Changelog" dialog, or the notice of the
// failure.
struct ChangelogAnswer {
    std::optional<std::string> dialog_text;
    std::optional<Notice> notice;
};
ChangelogAnswer changelog_answer(const base::Result<std::string>& answer);

// Puts an agent's resolution of block `block` into `resolutions` as a custom
// text ending with a line break ("\r\n" when the block's sides use it); an
// error answer gives its notice and changes nothing, and a block that no
// longer exists drops the answer.
std::optional<Notice> take_conflict_answer(std::vector<std::optional<git::ConflictResolution>>& resolutions,
                                           const base::Result<std::string>& answer, std::size_t block,
                                           bool crlf_line_breaks);

// Writes the file resolved by `resolutions` over `relative` beneath the
// repository's top `top`, keeping its mode; a file that failed to load, or
// holds nothing, is left as it is. The failure is "Cannot save: " and the
// system's reason.
[[nodiscard]] base::Result<void> save_resolved_file(
    const platform::Root& top, const std::filesystem::path& relative, const std::vector<git::ConflictSegment>& segments,
    const std::vector<std::optional<git::ConflictResolution>>& resolutions, bool load_failed);

}  // namespace repo
