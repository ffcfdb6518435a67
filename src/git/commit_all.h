#pragma once

// The commit of every change when nothing is staged: the changes are staged
// into a copy of the index and committed from it, so that a commit that
// fails (a hook that refuses it, git without an identity) leaves the user's
// index exactly as it was, partial staging and all.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "git/runner.h"

namespace git {

// Stages every change (new, changed and deleted files) and commits them with
// `message`, answering the new commit's short id. The index is replaced only
// once the commit is made; while it runs the index is locked as git locks it.
[[nodiscard]] base::Result<std::string> commit_all(const std::filesystem::path& folder, std::string_view message);

// The index's lock file when another git holds it (it exists), for a
// failure that git itself tells without a word; none otherwise.
std::optional<std::filesystem::path> held_index_lock(const std::filesystem::path& folder);
// "Another git process is using this repository (… exists); …": what to do
// about `lock`, ending with `again` ("commit again").
std::string index_lock_sentence(const std::filesystem::path& lock, std::string_view again);

// The one sentence that says what to do when git refused a commit for want
// of the user's name and e-mail; none when `standard_error` says otherwise.
std::optional<std::string> missing_identity_sentence(std::string_view standard_error);

// The failure of a commit run: the sentence above where it applies, else
// git's own message.
base::Error commit_failure(const std::filesystem::path& folder, std::string_view what, const RunOutput& output);

}  // namespace git
