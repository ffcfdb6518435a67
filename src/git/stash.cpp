/*
 * Works with stashes and commits by running git in the caller's folder and reading what it prints.
 * The stash list arrives as one NUL-separated text that is cut into entries, and their messages
 * are brought to UTF-8. Apply, pop and drop share one path: the place is checked against the id
 * the caller saw, and only then is git told to act. Git's failures go up to the caller, except
 * that a held index lock and a missing identity get sentences of their own.
 */
#include "git/stash.h"

#include <iconv.h>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "git/commit_all.h"
#include "git/output.h"
#include "git/runner.h"

namespace git {

namespace fs = std::filesystem;

namespace {

bool blank(std::string_view text) { return base::trim_unicode_space(text).empty(); }

base::Result<void> stash_verb(const fs::path& folder, const char* verb, std::uint64_t index,
                              std::string_view expected_hash) {
    std::string ref = QM_TRY(stash_ref(folder, index, expected_hash));
    QM_TRY(git_output(folder, {"stash", verb, ref}));
    return {};
}

}  // namespace

namespace {

// The reflog's message is bytes as they came; one that is not UTF-8 is in
// the encoding its commit names (i18n.commitEncoding), as history reads it.
std::string reflog_text(std::string_view message, std::string_view encoding) {
    if (base::is_valid_utf8(message)) return std::string(message);
    if (!encoding.empty()) {
        const std::string from(encoding);
        // iconv_open answers -1 for an encoding it does not know, and the message then falls
        // through to the lossy reading.
        if (iconv_t convert = ::iconv_open("UTF-8", from.c_str()); convert != reinterpret_cast<iconv_t>(-1)) {
            std::string in(message);
            // A UTF-8 character takes at most four bytes, so a message of 10 bytes gets 44 bytes
            // of room. Should that be too little, iconv returns -1 and the lossy reading is used.
            std::string out(in.size() * 4 + 4, '\0');
            char* in_at = in.data();
            std::size_t in_left = in.size();
            char* out_at = out.data();
            std::size_t out_left = out.size();
            const std::size_t done = ::iconv(convert, &in_at, &in_left, &out_at, &out_left);
            ::iconv_close(convert);
            if (done != static_cast<std::size_t>(-1) && in_left == 0) {
                // iconv lowers out_left as it writes: with 44 bytes of room and 32 left, the text
                // is the first 12.
                out.resize(out.size() - out_left);
                if (base::is_valid_utf8(out)) return out;
            }
        }
    }
    return base::lossy_utf8(message);
}

}  // namespace

// `output` is git's bytes as they came: the reflog's messages are decoded here.
std::vector<StashEntry> read_stash_list(std::string_view output) {
    // The message is the reflog's, as `git stash list` shows it (a stash
    // stored with `git stash store -m` names itself there, not in its
    // commit). Five fields to an entry, each ending with NUL, so that no
    // message can be read as another entry.
    constexpr std::size_t fields = 5;
    std::vector<StashEntry> entries;
    const std::vector<std::string_view> tokens = split_nul_all(output);
    // A skipped entry still moves on by five, which keeps the fields in step. This needs empty
    // fields to have tokens of their own, as the encoding is empty for most commits.
    for (std::size_t at = 0; at + fields <= tokens.size(); at += fields) {
        std::string_view name = tokens[at];
        if (name.size() < 9 || !name.starts_with("stash@{") || !name.ends_with('}')) continue;
        // The prefix is 7 characters and the brace one more: "stash@{12}" has 10, so 2 are read
        // from place 7, giving 12.
        auto index = parse_u64(name.substr(7, name.size() - 8));
        if (!index) continue;
        entries.push_back(StashEntry{.index = *index,
                                     .hash = std::string(tokens[at + 1]),
                                     .time = parse_i64_or_zero(tokens[at + 2]),
                                     .message = reflog_text(tokens[at + 3], tokens[at + 4])});
    }
    return entries;
}

base::Result<std::vector<StashEntry>> stash_list(const fs::path& folder) {
    // The format writes four NULs between its five fields; the fifth, which ends the entry, comes
    // from -z.
    std::string output =
        QM_TRY(git_output_bytes(folder, {"stash", "list", "-z", "--format=%gd%x00%H%x00%ct%x00%gs%x00%e"}));
    return read_stash_list(output);
}

base::Result<void> stash_push(const fs::path& folder, std::string_view message) {
    Args arguments = {"stash", "push", "--include-untracked"};
    if (!blank(message)) {
        arguments.emplace_back("-m");
        arguments.emplace_back(message);
    }
    if (auto pushed = git_output(folder, arguments); !pushed) {
        // A held index makes git stop without a word.
        if (auto lock = held_index_lock(folder))
            return base::fail(GitErrorKind::Failed, index_lock_sentence(*lock, "stash again"));
        return std::unexpected(std::move(pushed).error());
    }
    return {};
}

base::Result<std::string> stash_show(const fs::path& folder, std::uint64_t index) {
    return git_output(folder, {"stash", "show", "-p", "--include-untracked", "--no-ext-diff", "--no-textconv",
                               "--no-color", fmt::format("stash@{{{}}}", index)});
}

base::Result<std::string> stash_ref(const fs::path& folder, std::uint64_t index, std::string_view expected_hash) {
    std::string ref = fmt::format("stash@{{{}}}", index);
    if (expected_hash.empty()) return ref;
    // rev-parse prints the full id, so the expected hash must be a full one too, as %H gives it in
    // the list; a shortened id would be refused as changed.
    std::string found = trimmed(QM_TRY(git_output(folder, {"rev-parse", ref})));
    if (found != expected_hash)
        return base::fail(GitErrorKind::Changed, "the stashes changed meanwhile: look again and retry");
    return ref;
}

base::Result<void> stash_apply(const fs::path& folder, std::uint64_t index, std::string_view expected_hash) {
    return stash_verb(folder, "apply", index, expected_hash);
}
// Git removes the stash only when it applied without conflicts; otherwise it stays in the list and
// the failure is returned.
base::Result<void> stash_pop(const fs::path& folder, std::uint64_t index, std::string_view expected_hash) {
    return stash_verb(folder, "pop", index, expected_hash);
}
base::Result<void> stash_drop(const fs::path& folder, std::uint64_t index, std::string_view expected_hash) {
    return stash_verb(folder, "drop", index, expected_hash);
}

base::Result<std::string> commit_message(const fs::path& folder) {
    std::string message = QM_TRY(git_output(folder, {"log", "-1", "--format=%B"}));
    // The trimmed view points into message, so the distance between the two starts is the leading
    // white space: for "  fix\n" it is 2, and 2 + 3 keeps "  fix". An empty view returns early,
    // before that subtraction.
    std::string_view kept = base::trim_unicode_space(message);
    if (kept.empty()) return std::string();
    // Only the end is trimmed: leading white space stays.
    return message.substr(0, static_cast<std::size_t>(kept.data() - message.data()) + kept.size());
}

base::Result<std::string> commit(const fs::path& folder, std::string_view message, bool amend) {
    if (blank(message)) return base::fail(GitErrorKind::EmptyMessage, "The commit message is empty.");
    // The message goes in on standard input, so its length and a leading dash do not matter. The
    // whitespace cleanup keeps lines that start with '#', whatever commit.cleanup is set to.
    Args arguments = {"commit", "--quiet", "--cleanup=whitespace", "--file=-"};
    if (amend) arguments.emplace_back("--amend");
    if (auto made = git_output_with_input(folder, arguments, message); !made) {
        if (auto sentence = missing_identity_sentence(made.error().message()))
            return base::fail(GitErrorKind::Failed, std::move(*sentence));
        return std::unexpected(std::move(made).error());
    }
    return trimmed(QM_TRY(git_output(folder, {"rev-parse", "--short", "HEAD"})));
}

}  // namespace git
