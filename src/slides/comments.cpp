/*
 * Keeps a deck's comments as one JSON array in the artifact folder and renders them as JSON or as
 * plain text lines. Reading and changing both start from load_comments, so the file is the only
 * state and nothing is held between calls. A change checks the operation's name, loads the whole
 * list, alters it in memory, writes all of it back and returns the list it wrote. Refusals return
 * ahead of that write.
 */
#include "slides/comments.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "artifacts/manifest.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/path_facts.h"
#include "slides/error.h"
#include "slides/export/read_file.h"

namespace slides {
namespace fs = std::filesystem;

namespace {

// Counts UTF-8 sequences, not bytes: "héllo" with a limit of 2 steps over 1 byte, then 2, and is
// cut to the 3 bytes of "hé".
std::string cut_chars(std::string text, std::size_t limit) {
    std::size_t at = 0;
    // A sequence length of 0 still moves one byte on; otherwise the count would run out on the
    // spot and cut the text there.
    for (std::size_t count = 0; at < text.size() && count < limit; ++count)
        at += std::max<std::size_t>(1, base::utf8_sequence_length(text, at));
    // Resizes only to shrink: if the last step lands past the end, resizing would pad the text.
    if (at < text.size()) text.resize(at);
    return text;
}

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

std::uint64_t now_seconds() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string text_of(const base::Json& object, std::string_view key) {
    return base::json_string(object, key).value_or("");
}

// Lenient by field: a value that cannot be had becomes empty, 0 or false. Members not read here
// are gone after the next write, so a new field needs a line both here and in comment_json.
Comment comment_from(const base::Json& json) {
    Comment comment;
    comment.id = text_of(json, "id");
    comment.file = text_of(json, "file");
    comment.element = text_of(json, "element");
    comment.label = text_of(json, "label");
    comment.author = text_of(json, "author");
    comment.text = text_of(json, "text");
    comment.at = base::json_u64(json, "at").value_or(0);
    comment.agent = base::json_bool(json, "agent").value_or(false);
    comment.resolved = base::json_bool(json, "resolved").value_or(false);
    // Entries that are not objects are skipped, unlike in the outer array, where one such entry
    // refuses the whole file.
    if (const base::Json* replies = base::json_array(json, "replies"))
        for (const base::Json& reply : *replies)
            if (reply.is_object())
                comment.replies.push_back(
                    {text_of(reply, "author"), text_of(reply, "text"), base::json_u64(reply, "at").value_or(0)});
    return comment;
}

// The first match wins. The pointer leads into the vector, so adding or erasing comments makes it
// stale.
Comment* find_comment(std::vector<Comment>& comments, const std::string& id) {
    auto it = std::ranges::find(comments, id, &Comment::id);
    return it == comments.end() ? nullptr : &*it;
}

// One above the highest number in use, not the count: c1 and c3 give c4, and an empty list gives
// c1.
std::uint64_t next_number(const std::vector<Comment>& comments) {
    std::uint64_t largest = 0;
    for (const Comment& comment : comments) {
        std::string_view digits = comment.id;
        if (!digits.starts_with('c')) continue;
        digits.remove_prefix(1);
        // from_chars takes no plus sign, so it is dropped first and "c+7" counts as 7.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint64_t number = 0;
        // Overflow and stray characters leave the id out, as a hand-made one.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) continue;
        largest = std::max(largest, number);
    }
    return largest + 1;
}

}  // namespace

// What is left out must match the defaults in comment_from, since the same JSON is written to the
// file and read back: no "resolved" reads as false, no "label" as empty.
base::Json comment_json(const Comment& comment) {
    base::Json json = base::Json::object();
    json["id"] = comment.id;
    json["file"] = comment.file;
    if (!comment.element.empty()) json["element"] = comment.element;
    if (!comment.label.empty()) json["label"] = comment.label;
    json["author"] = comment.author;
    json["text"] = comment.text;
    json["at"] = comment.at;
    if (comment.agent) json["agent"] = true;
    if (comment.resolved) json["resolved"] = true;
    if (!comment.replies.empty()) {
        base::Json replies = base::Json::array();
        for (const Reply& reply : comment.replies)
            replies.push_back({{"author", reply.author}, {"text", reply.text}, {"at", reply.at}});
        json["replies"] = std::move(replies);
    }
    return json;
}

base::Json comments_json(const std::vector<Comment>& comments) {
    // Starts as an array so that an empty list is written as [], which load_comments accepts.
    base::Json list = base::Json::array();
    for (const Comment& comment : comments) list.push_back(comment_json(comment));
    return list;
}

namespace {

constexpr std::string_view unreadable_file = "comments.json cannot be read; fix or remove it first";

// A missing file holds no comments; one that is there but cannot be read,
// does not parse, repeats a member or holds something other than comments
// is an error, so that nothing is written over what a hand or an agent put
// there. It is reached from the artifact's folder without leaving it: a link
// at its name that leads out is never read, so no outside file's text reaches
// the page or an agent.
base::Result<std::vector<Comment>> load_comments(const fs::path& artifact_folder) {
    const fs::path path = artifact_folder / "comments.json";
    const auto there = platform::path_facts(path, platform::Links::Refused);
    // Only a definite NotFound means no comments; any other failure goes on to the read below,
    // which decides.
    if (!there && there.error().is(platform::PlatformErrorKind::NotFound)) return std::vector<Comment>{};
    auto text = read_export_file(artifact_folder, path);
    if (!text) return base::fail(SlidesError::Comment, std::string(unreadable_file));
    auto parsed = base::parse_json(*text, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!parsed || !parsed->is_array() ||
        !std::ranges::all_of(*parsed, [](const base::Json& e) { return e.is_object(); }))
        return base::fail(SlidesError::Comment, std::string(unreadable_file));
    std::vector<Comment> comments;
    for (const base::Json& entry : *parsed) comments.push_back(comment_from(entry));
    return comments;
}

}  // namespace

// The error is dropped here, so an unreadable file looks empty. Code that writes must call
// load_comments itself, or it would replace that file.
std::vector<Comment> read_comments(const fs::path& artifact_folder) {
    return load_comments(artifact_folder).value_or(std::vector<Comment>{});
}

base::Result<CommentOutcome> apply_comment_op(const fs::path& artifact_folder, const base::Json& operation,
                                              const std::string& author) {
    const auto refuse = [](std::string message) { return base::fail(SlidesError::Comment, std::move(message)); };
    const base::Json empty = base::Json::object();
    // Anything but an object is treated as an empty one, whose op is "" and is refused below.
    // `empty` is a named local because the reference may bind to it.
    const base::Json& op_json = operation.is_object() ? operation : empty;
    const std::string op = text_of(op_json, "op");
    std::optional<Comment> touched;
    if (op != "add" && op != "reply" && op != "resolve" && op != "delete")
        return refuse(fmt::format("comments take add, reply, resolve and delete, not `{}`", op));
    std::vector<Comment> comments = QM_TRY(load_comments(artifact_folder));
    if (op == "add") {
        // Resolved comments count towards the limit, replies do not.
        if (comments.size() >= comment_limit)
            return refuse("this deck has too many comments; delete resolved ones first");
        Comment comment;
        // Trimmed before it is cut, so leading space uses up none of the 4000 characters and a
        // text of spaces alone is refused as empty.
        comment.text = cut_chars(trimmed(text_of(op_json, "text")), 4000);
        if (comment.text.empty()) return refuse("a comment says something");
        comment.file = cut_chars(text_of(op_json, "file"), 200);
        if (comment.file.empty()) return refuse("a comment is on a slide");
        comment.element = cut_chars(text_of(op_json, "element"), 80);
        comment.label = cut_chars(text_of(op_json, "label"), 200);
        comment.id = fmt::format("c{}", next_number(comments));
        comment.author = author;
        comment.at = now_seconds();
        comment.agent = base::json_bool(op_json, "agent").value_or(false);
        // Copied into the list first, then moved out; the other order would store an emptied
        // comment.
        comments.push_back(comment);
        touched = std::move(comment);
    } else {
        const std::string id = text_of(op_json, "id");
        std::string text;
        if (op == "reply") {
            text = cut_chars(trimmed(text_of(op_json, "text")), 4000);
            if (text.empty()) return refuse("a comment says something");
        }
        // Stays valid through the branches below: a reply grows the comment's own vector, and the
        // erase is the pointer's last use.
        Comment* comment = find_comment(comments, id);
        if (!comment) return refuse(fmt::format("there is no comment {}", id));
        if (op == "reply") {
            comment->replies.push_back({author, std::move(text), now_seconds()});
            // Changed only when the operation carries the flag; otherwise the comment keeps the
            // one it had.
            if (auto agent = base::json_bool(op_json, "agent")) comment->agent = *agent;
            touched = *comment;
        } else if (op == "resolve") {
            // Without a "resolved" value this resolves; an explicit false opens the comment again.
            comment->resolved = base::json_bool(op_json, "resolved").value_or(true);
            touched = *comment;
        } else {
            // The pointer's distance from the start is the index to erase. `touched` stays unset,
            // which tells the caller of a deletion.
            comments.erase(comments.begin() + (comment - comments.data()));
        }
    }
    QM_TRY(artifacts::write_library_file(artifact_folder / "comments.json",
                                         base::to_json_text_pretty(comments_json(comments))));
    return CommentOutcome{std::move(comments), std::move(touched)};
}

// The resolved flag is not looked at, so picking open comments is up to the caller. With label
// "Title" and element "t1" the place reads: Title, data-id="t1". Without an element it is "the
// slide", even if a label is set.
std::string comment_line(const Comment& comment) {
    const std::string element = fmt::format("data-id=\"{}\"", comment.element);
    const std::string place = comment.element.empty() ? std::string("the slide")
                              : comment.label.empty() ? element
                                                      : fmt::format("{}, {}", comment.label, element);
    std::string text =
        fmt::format("- {} on {} ({}), by {}: {}\n", comment.id, comment.file, place, comment.author, comment.text);
    for (const Reply& reply : comment.replies) text += fmt::format("    {}: {}\n", reply.author, reply.text);
    return text;
}

}  // namespace slides
