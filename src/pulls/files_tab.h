#pragma once

// What the files tab keeps and reads about a pull request's files, apart
// from drawing them: the text form of a pull request's key, the read marks
// ("{filename}@{sha}", so a file that changes after it was marked counts as
// unread again) kept per pull request in the settings, and the line-comment
// threads of one file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "github/records.h"
#include "store/handle.h"

namespace pulls {

struct RepoLink;

// "{host}/{owner}/{name}#{number}".
std::string pull_key_text(const RepoLink& link, std::uint64_t number);
// "review.viewed.{pull key}".
std::string viewed_setting_key(const RepoLink& link, std::uint64_t number);

// "{filename}@{sha}".
std::string viewed_key(const github::PullFile& file);

// The marks kept under `key`; a missing or unreadable value gives none.
std::set<std::string> read_viewed(const store::StoreHandle& store, std::string_view key);
// Writes the marks of the pull request's current files as one compact
// array, in the order of `files`; marks of files no longer in it are left out.
[[nodiscard]] base::Result<void> save_viewed(const store::StoreHandle& store, std::string_view key,
                                             const std::set<std::string>& viewed,
                                             const std::vector<github::PullFile>& files);

// One unsent line comment: `line` is the last line of the range on the new
// side, `start` its first when the range has more than one line.
struct Draft {
    std::string path;
    std::uint64_t line = 0;
    std::optional<std::uint64_t> start;
    std::string body;
    // The head commit of the Files it was written on, the commit its line
    // numbers belong to; empty for drafts kept before it was recorded.
    std::string commit = {};
    friend bool operator==(const Draft&, const Draft&) = default;
};

// The open line composer: the draft it edits (its index) or none for a new
// comment, and the first and last new-side lines of its range.
struct LineComposer {
    std::optional<std::size_t> draft;
    std::string path;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // The line the selection started from; a shift-click extends from it.
    std::uint64_t anchor = 0;
    friend bool operator==(const LineComposer&, const LineComposer&) = default;
};

// Why the drafts cannot be sent for `head`, the commit the user read: some
// were written on an earlier commit, whose line numbers need not name the
// same lines now. None when each was written on `head` (or on a commit not
// recorded), or when `head` is not known.
std::optional<std::string> drafts_written_before(const std::vector<Draft>& drafts, std::string_view head);

// "review.drafts.{pull key}".
std::string drafts_setting_key(const RepoLink& link, std::uint64_t number);
// Objects with path, line, start, body and optionally commit in any order,
// or arrays of the first four; anything that does not read in full gives
// none.
std::vector<Draft> read_drafts(const store::StoreHandle& store, std::string_view key);
[[nodiscard]] base::Result<void> save_drafts(const store::StoreHandle& store, std::string_view key,
                                             const std::vector<Draft>& drafts);
// "{start}-{line}" for a range, else "{line}".
std::string draft_lines_label(const Draft& draft);

// A line comment that starts a thread, with the comments answering it.
struct CommentThread {
    const github::ReviewComment* root = nullptr;
    std::vector<const github::ReviewComment*> replies;
};

// The threads on `path` in the order of `comments`. A comment whose id came
// earlier in the list is a repeat of it and is left out.
std::vector<CommentThread> comment_threads(const std::vector<github::ReviewComment>& comments, std::string_view path);

// Whether a thread's root comment is anchored on a row with these numbers:
// on the old side ("LEFT") only on a removed row of that old line, else on
// a row of that new line. A comment without a line is anchored nowhere.
bool anchored_on(const github::ReviewComment& root, bool removed_row, std::optional<std::uint64_t> old_line,
                 std::optional<std::uint64_t> new_line);

}  // namespace pulls
