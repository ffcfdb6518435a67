/*
 * Traces code back to chat turns by comparing trimmed line texts, first with the lines recorded in
 * each turn's digest, then with git's diff over the turn's checkpoints. The question about many
 * changes marks digests in two passes and returns the marked ones. The question about one line
 * walks from the newest digest back and stops at the first match. The overloads that take a store
 * load the digests and pass them to these. All of it relies on the digests being ordered oldest
 * first.
 */
#include "agent/panel/change_finder.h"

#include <unordered_map>
#include <unordered_set>

#include "agent/connection/unicode_text.h"
#include "agent/connection/workspace_folders.h"
#include "base/text.h"
#include "git/changed_lines.h"
#include "platform/paths.h"

namespace agent {

namespace {

using LineSet = std::unordered_set<std::string>;

// Counts bytes, not characters: "return;" has 7 and is ignored, "return 0;" has 9 and counts.
bool significant(std::string_view trimmed) { return trimmed.size() >= min_significant_bytes; }

// The set must hold trimmed lines, as each line is trimmed before the lookup; a change of
// indentation therefore still matches.
bool any_significant_in(const std::vector<std::string>& lines, const LineSet& set) {
    for (const std::string& line : lines) {
        std::string_view trimmed = base::trim_unicode_space(line);
        if (significant(trimmed) && set.contains(std::string(trimmed))) return true;
    }
    return false;
}

// Has no minimum length, unlike any_significant_in, so a short line such as "}" can match here.
bool any_equal(const std::vector<std::string>& lines, std::string_view trimmed_line) {
    for (const std::string& line : lines)
        if (base::trim_unicode_space(line) == trimmed_line) return true;
    return false;
}

// Filled by position: the digest's request becomes the prompt and its outcome the reply.
ChangeHead head_of(const ChatDigest& digest) {
    return ChangeHead{digest.chat, digest.title, digest.agent, digest.request, digest.outcome};
}

}  // namespace

bool same_repo_path(const std::filesystem::path& repository, std::string_view tool_path, std::string_view repo_path) {
    std::string path = text::replace_all(tool_path, "\\", "/");
    const std::string root = text::replace_all(path_text(repository), "\\", "/");
    const std::optional<std::filesystem::path> below = platform::lexically_below(root, path);
    // A path outside the repository folder, such as a relative one, is compared as it stands after
    // normalizing.
    return (below ? *below : std::filesystem::path(path).lexically_normal()) ==
           std::filesystem::path(repo_path).lexically_normal();
}

std::vector<ChangeHead> chats_behind_changes(const std::vector<ChatDigest>& digests,
                                             const std::filesystem::path& repository,
                                             const std::vector<ChangedFile>& changes) {
    std::vector<LineSet> sets;
    std::unordered_map<std::string, std::size_t> by_path;
    std::vector<std::string> paths;
    for (const ChangedFile& file : changes) {
        LineSet set;
        for (const std::string& line : file.lines) {
            std::string_view trimmed = base::trim_unicode_space(line);
            if (significant(trimmed)) set.emplace(trimmed);
        }
        // The size before the push is the index the set is about to get. `sets` and `paths` run
        // parallel to `changes`, which the loop below relies on when it uses one index for both.
        by_path.emplace(file.path, sets.size());
        sets.push_back(std::move(set));
        paths.push_back(file.path);
    }

    // First pass, without git: a turn is marked when an entry for the same file shares a
    // significant line, added or removed, with the current changes.
    std::vector<bool> marked(digests.size(), false);
    for (std::size_t i = 0; i < digests.size(); ++i)
        for (const DigestFile& entry : digests[i].files) {
            for (std::size_t c = 0; c < changes.size() && !marked[i]; ++c)
                if (same_repo_path(repository, entry.path, changes[c].path) &&
                    (any_significant_in(entry.added, sets[c]) || any_significant_in(entry.removed, sets[c])))
                    marked[i] = true;
            if (marked[i]) break;
        }

    // Second pass, for turns still unmarked that have a checkpoint. It goes newest first so that
    // the limited questions go to the latest turns: of 60 such turns, the newest 40 are asked
    // about.
    std::size_t asked = 0;
    for (std::size_t i = digests.size(); i-- > 0 && asked < max_git_questions;) {
        if (marked[i] || !digests[i].checkpoint) continue;
        ++asked;
        auto diff = git::line_changes_since(repository, *digests[i].checkpoint, digests[i].checkpoint_after, paths);
        // A failed diff leaves the turn unmarked but has used up a question.
        if (!diff) continue;
        for (const git::LineChanges& file : *diff) {
            auto found = by_path.find(file.path);
            if (found == by_path.end()) continue;
            if (any_significant_in(file.added, sets[found->second]) ||
                any_significant_in(file.removed, sets[found->second])) {
                marked[i] = true;
                break;
            }
        }
    }

    // Going forward over the marks restores the oldest-first order, whichever pass set them.
    std::vector<ChangeHead> out;
    for (std::size_t i = 0; i < digests.size(); ++i)
        if (marked[i]) out.push_back(head_of(digests[i]));
    return out;
}

std::optional<ChangeHead> chat_behind_line(const std::vector<ChatDigest>& digests,
                                           const std::filesystem::path& repository, std::string_view repo_path,
                                           std::string_view line) {
    const std::string_view trimmed = base::trim_unicode_space(line);
    std::size_t asked = 0;
    if (!trimmed.empty()) {
        // Each turn is tried by its record and then by git before an older one is looked at, so
        // the newest match wins. Only added lines count, since removing a line does not put it in
        // the file.
        for (std::size_t i = digests.size(); i-- > 0;) {
            const ChatDigest& digest = digests[i];
            for (const DigestFile& entry : digest.files)
                if (same_repo_path(repository, entry.path, repo_path) && any_equal(entry.added, trimmed))
                    return head_of(digest);
            // Continues instead of stopping, so once the questions are used up older turns are
            // still checked by their recorded lines.
            if (!digest.checkpoint || asked >= max_git_questions) continue;
            ++asked;
            auto diff = git::line_changes_since(repository, *digest.checkpoint, digest.checkpoint_after,
                                                {std::string(repo_path)});
            if (!diff) continue;
            for (const git::LineChanges& file : *diff)
                if (file.path == repo_path && any_equal(file.added, trimmed)) return head_of(digest);
        }
    }
    // Reached for a blank line or when no turn matched the text: the newest turn whose digest
    // lists the file is the answer, whatever it wrote there.
    for (std::size_t i = digests.size(); i-- > 0;)
        for (const DigestFile& entry : digests[i].files)
            if (same_repo_path(repository, entry.path, repo_path)) return head_of(digests[i]);
    return std::nullopt;
}

base::Result<std::vector<ChangeHead>> chats_behind_changes(const store::StoreHandle& store, std::int64_t project_id,
                                                           const std::filesystem::path& repository,
                                                           const std::vector<ChangedFile>& changes) {
    // A failure to load the digests is returned to the caller here, before any git work starts.
    std::vector<ChatDigest> digests = QM_TRY(chat_digests(store, project_id));
    return chats_behind_changes(digests, repository, changes);
}

base::Result<std::optional<ChangeHead>> chat_behind_line(const store::StoreHandle& store, std::int64_t project_id,
                                                         const std::filesystem::path& repository,
                                                         std::string_view repo_path, std::string_view line) {
    std::vector<ChatDigest> digests = QM_TRY(chat_digests(store, project_id));
    return chat_behind_line(digests, repository, repo_path, line);
}

}  // namespace agent
