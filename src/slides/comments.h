#pragma once

// A deck's comments, kept in comments.json of its artifact folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace slides {

struct Reply {
    std::string author;
    std::string text;
    std::uint64_t at = 0;
};

struct Comment {
    std::string id;
    std::string file;
    std::string element;
    std::string label;
    std::string author;
    std::string text;
    std::uint64_t at = 0;
    bool agent = false;
    bool resolved = false;
    std::vector<Reply> replies;
};

inline constexpr std::size_t comment_limit = 2000;

// Empty keys and false flags are left out, as the page reads them.
base::Json comment_json(const Comment& comment);
base::Json comments_json(const std::vector<Comment>& comments);

// A missing or unreadable file has no comments.
std::vector<Comment> read_comments(const std::filesystem::path& artifact_folder);
// One open comment as an agent reads it: a line, then a line a reply.
std::string comment_line(const Comment& comment);

struct CommentOutcome {
    std::vector<Comment> comments;
    // None after a deletion.
    std::optional<Comment> comment;
};

// Applies one operation ("add", "reply", "resolve", "delete") and writes
// the file back; a refusal leaves the file as it was.
[[nodiscard]] base::Result<CommentOutcome> apply_comment_op(const std::filesystem::path& artifact_folder,
                                                            const base::Json& operation, const std::string& author);

}  // namespace slides
