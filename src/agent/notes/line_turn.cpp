/*
 * Finds the chat turn behind an uncommitted line by walking the project's turn digests from the
 * newest back. For each turn the recorded edits are checked first, then a git diff between its two
 * checkpoints, which can show a change that no recorded edit holds. When no turn is found to have
 * added the text, a second walk settles for the newest turn that edited the file.
 */
#include "agent/notes/line_turn.h"

#include <algorithm>
#include <string_view>

#include "agent/notes/chat_digests.h"
#include "base/text.h"
#include "git/runner.h"

namespace agent {

namespace {

// The turns whose checkpoints are compared: each comparison runs git.
constexpr std::size_t most_checkpoint_diffs = 40;

// Agents on Windows may write "\"; the edit may name the file from the top.
bool names_file(std::string edited, const std::filesystem::path& root, const std::string& path) {
    std::ranges::replace(edited, '\\', '/');
    // With root "/p" and path "src/a.c", both "src/a.c" and "/p/src/a.c" match, so path must be
    // relative to root and use "/".
    return edited == path || edited == root.generic_string() + "/" + path;
}

bool holds_line(const std::vector<std::string>& lines, std::string_view wanted) {
    return std::ranges::any_of(lines,
                               [&](const std::string& line) { return base::trim_unicode_space(line) == wanted; });
}

// A checkpoint is a commit id of ours; anything else is not given to git.
bool is_commit_id(const std::string& id) {
    return id.size() >= 4 && id.size() <= 64 &&
           std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool checkpoints_show(const ChatDigest& turn, const std::filesystem::path& root, const std::string& path,
                      std::string_view wanted) {
    if (!turn.checkpoint || !turn.checkpoint_after || !is_commit_id(*turn.checkpoint) ||
        !is_commit_id(*turn.checkpoint_after))
        return false;
    // Literal pathspecs keep "*" or "[" in a file name from acting as a pattern, and "--" keeps
    // the path from being read as a revision. Colour codes or an external diff program would break
    // the test for a leading "+".
    const auto diff = git::git_output(root, {"--literal-pathspecs", "diff", "--no-color", "--no-ext-diff",
                                             *turn.checkpoint, *turn.checkpoint_after, "--", path});
    if (!diff) return false;
    for (const std::string_view line : base::split_lines(*diff))
        if (line.starts_with('+') && !line.starts_with("+++") && base::trim_unicode_space(line.substr(1)) == wanted)
            return true;
    return false;
}

review::Asked asked_of(const ChatDigest& turn) {
    return review::Asked{.chat = turn.title,
                         .agent = turn.agent,
                         .session = turn.chat,
                         .request = turn.request,
                         .outcome = turn.outcome,
                         .commands = turn.commands};
}

}  // namespace

std::optional<review::Asked> turn_that_wrote(const store::StoreHandle& store, std::int64_t project_id,
                                             const std::filesystem::path& root, const std::string& path,
                                             const std::string& text) {
    const auto turns = chat_digests(store, project_id);
    if (!turns) return std::nullopt;
    const std::string_view wanted = base::trim_unicode_space(text);
    const auto edits_file = [&](const ChatDigest& turn) {
        return std::ranges::any_of(turn.files, [&](const DigestFile& f) { return names_file(f.path, root, path); });
    };
    // Blank text would match any blank line a turn added, so it goes straight to the second walk.
    if (!wanted.empty()) {
        std::size_t diffs = 0;
        for (auto turn = turns->rbegin(); turn != turns->rend(); ++turn) {
            const bool edited = std::ranges::any_of(turn->files, [&](const DigestFile& f) {
                return names_file(f.path, root, path) && holds_line(f.added, wanted);
            });
            if (edited) return asked_of(*turn);
            // The count rises before the comparison, so failed ones use it up too. Past the limit,
            // older turns are still matched by their recorded edits.
            if (turn->checkpoint && turn->checkpoint_after && diffs < most_checkpoint_diffs) {
                ++diffs;
                if (checkpoints_show(*turn, root, path, wanted)) return asked_of(*turn);
            }
        }
    }
    // A separate walk, so that an older turn that added the text wins over a newer one that only
    // touched the file.
    for (auto turn = turns->rbegin(); turn != turns->rend(); ++turn)
        if (edits_file(*turn)) return asked_of(*turn);
    return std::nullopt;
}

}  // namespace agent
