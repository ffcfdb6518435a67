/*
 * Turns an agent's result into something a view can show or store, and writes a resolved conflict
 * file to disk. The two functions that take an answer work only on their arguments and return a
 * failure as a notice for the caller to emit, while saving returns its failure as an error.
 */
#include "repo/conflict_answers.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/path_facts.h"
#include "platform/replace_file.h"
#include "repo/agent_text.h"

namespace repo {

namespace {

Notice error_notice(const base::Error& error) {
    return {.kind = Notice::Kind::Error, .title = std::nullopt, .message = error.with_causes()};
}

}  // namespace

ChangelogAnswer changelog_answer(const base::Result<std::string>& answer) {
    if (!answer) return {.dialog_text = std::nullopt, .notice = error_notice(answer.error())};
    return {.dialog_text = tidy_agent_text(*answer), .notice = std::nullopt};
}

std::optional<Notice> take_conflict_answer(std::vector<std::optional<git::ConflictResolution>>& resolutions,
                                           const base::Result<std::string>& answer, std::size_t block,
                                           bool crlf_line_breaks) {
    if (!answer) return error_notice(answer.error());
    std::string text = *answer;
    // Without a final break the text would run into the line after the block. With
    // `crlf_line_breaks` set, "x = 1" becomes "x = 1\r\n", while "x = 1\n" is left alone. An empty
    // answer stays empty, so a block can resolve to no lines at all.
    if (!text.empty() && !text.ends_with('\n')) text += crlf_line_breaks ? "\r\n" : "\n";
    if (block < resolutions.size())
        resolutions[block] = git::ConflictResolution{.kind = git::ConflictResolution::Kind::Custom, .text = text};
    return std::nullopt;
}

base::Result<void> save_resolved_file(const platform::Root& top, const std::filesystem::path& relative,
                                      const std::vector<git::ConflictSegment>& segments,
                                      const std::vector<std::optional<git::ConflictResolution>>& resolutions,
                                      bool load_failed) {
    if (load_failed || segments.empty()) return {};
    std::filesystem::path file = top.path() / relative;
    // Used when the file's facts cannot be read, for instance because it was deleted in the
    // meantime.
    mode_t mode = 0644;
    if (const base::Result<struct stat> st = platform::path_facts(file)) {
        // The file is replaced whole, so its own permission is checked here.
        if (base::Result<void> writable = platform::check_writable(file); !writable)
            return base::fail(std::string("Cannot save: ") + writable.error().message());
        // Drops the file type and keeps the permission bits with setuid, setgid and sticky:
        // 0100755 becomes 0755.
        mode = st->st_mode & 07777;
    }
    // Reached from the top, so that a folder on the way linked out of it by
    // an agent is refused rather than written through.
    auto written =
        platform::write_file_atomically(top, file, git::resolve_conflicts(segments, resolutions), {.mode = mode});
    if (!written) return base::fail(base::Error("Cannot save: " + written.error().with_causes()));
    return {};
}

}  // namespace repo
