/*
 * Keeps a pull request's read marks and unsent line comments as JSON settings, and works out how
 * its review comments form threads and which rows they sit on. Callers first build a setting key
 * with viewed_setting_key or drafts_setting_key, then pass the same key to the matching read and
 * save functions. Reading is all or nothing: one item of the wrong shape makes the whole value
 * load as empty. The thread, label and anchor functions touch no settings and work on lists and
 * values the caller already holds.
 */
#include "pulls/files_tab.h"

#include <fmt/format.h>

#include "base/json.h"
#include "pulls/repo_link.h"
#include "store/settings.h"

namespace pulls {

std::string pull_key_text(const RepoLink& link, std::uint64_t number) {
    return fmt::format("{}/{}/{}#{}", link.host(), link.owner, link.name, number);
}

std::string viewed_setting_key(const RepoLink& link, std::uint64_t number) {
    return "review.viewed." + pull_key_text(link, number);
}

std::string viewed_key(const github::PullFile& file) { return file.filename + "@" + file.sha; }

std::set<std::string> read_viewed(const store::StoreHandle& store, std::string_view key) {
    std::set<std::string> viewed;
    const std::optional<std::string> saved = store::get_setting(store, key);
    if (!saved) return viewed;
    auto parsed = base::parse_json(*saved);
    if (!parsed || !parsed->is_array()) return viewed;
    for (const base::Json& item : *parsed) {
        // A value only partly made of strings is not ours: none of it counts.
        if (!item.is_string()) return {};
        viewed.insert(item.get<std::string>());
    }
    return viewed;
}

base::Result<void> save_viewed(const store::StoreHandle& store, std::string_view key,
                               const std::set<std::string>& viewed, const std::vector<github::PullFile>& files) {
    base::Json marks = base::Json::array();
    // Walks the current files rather than the marks, so outdated marks drop out: when a.c is now
    // at sha 2, a kept mark "a.c@1" matches no file and is not written again.
    for (const github::PullFile& file : files)
        if (std::string mark = viewed_key(file); viewed.contains(mark)) marks.push_back(std::move(mark));
    return store::set_setting(store, key, marks);
}

std::string drafts_setting_key(const RepoLink& link, std::uint64_t number) {
    return "review.drafts." + pull_key_text(link, number);
}

namespace {

// Accepts both integer kinds a JSON value can hold and refuses the rest: 0 and 12 pass, while -1,
// 3.5 and "12" give none.
std::optional<std::uint64_t> line_number(const base::Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// Both stored shapes are first reduced to pointers into item, so the checks below serve either
// one. The array shape has no place for a commit; such a draft keeps an empty commit and is passed
// over by drafts_written_before.
std::optional<Draft> read_draft(const base::Json& item) {
    const base::Json* path = nullptr;
    const base::Json* line = nullptr;
    const base::Json* start = nullptr;
    const base::Json* body = nullptr;
    const base::Json* commit = nullptr;
    if (item.is_array()) {
        // Checked before indexing, because the four reads below rely on those elements being
        // there.
        if (item.size() != 4) return std::nullopt;
        path = &item[0];
        line = &item[1];
        start = &item[2];
        body = &item[3];
    } else if (item.is_object()) {
        path = base::json_member(item, "path");
        line = base::json_member(item, "line");
        start = base::json_member(item, "start");
        body = base::json_member(item, "body");
        commit = base::json_member(item, "commit");
    } else {
        return std::nullopt;
    }
    if (!path || !path->is_string() || !line || !body || !body->is_string()) return std::nullopt;
    if (commit && !commit->is_string()) return std::nullopt;
    Draft draft;
    draft.path = path->get<std::string>();
    draft.body = body->get<std::string>();
    if (commit) draft.commit = commit->get<std::string>();
    const auto last = line_number(*line);
    if (!last) return std::nullopt;
    draft.line = *last;
    // A missing or null start means a single line. A start that is present but not a line number
    // refuses the draft, and with it the whole list in read_drafts.
    if (start && !start->is_null()) {
        const auto first = line_number(*start);
        if (!first) return std::nullopt;
        draft.start = first;
    }
    return draft;
}

}  // namespace

std::vector<Draft> read_drafts(const store::StoreHandle& store, std::string_view key) {
    const std::optional<std::string> saved = store::get_setting(store, key);
    if (!saved) return {};
    auto parsed = base::parse_json(*saved);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<Draft> drafts;
    for (const base::Json& item : *parsed) {
        std::optional<Draft> draft = read_draft(item);
        if (!draft) return {};
        drafts.push_back(std::move(*draft));
    }
    return drafts;
}

base::Result<void> save_drafts(const store::StoreHandle& store, std::string_view key,
                               const std::vector<Draft>& drafts) {
    base::Json list = base::Json::array();
    for (const Draft& draft : drafts) {
        base::Json item = base::Json::object();
        item["path"] = draft.path;
        item["line"] = draft.line;
        item["start"] = draft.start ? base::Json(*draft.start) : base::Json(nullptr);
        item["body"] = draft.body;
        // Left out rather than written as null, since read_draft refuses a commit that is present
        // but not a string.
        if (!draft.commit.empty()) item["commit"] = draft.commit;
        list.push_back(std::move(item));
    }
    return store::set_setting(store, key, list);
}

std::optional<std::string> drafts_written_before(const std::vector<Draft>& drafts, std::string_view head) {
    if (head.empty()) return std::nullopt;
    std::size_t before = 0;
    std::string_view commit;
    for (const Draft& draft : drafts)
        if (!draft.commit.empty() && draft.commit != head) {
            ++before;
            // Holds the last mismatch, but is quoted only when the count is 1, so it is then that
            // one draft's commit. With drafts on aaa and bbb and a head of bbb, the count is 1 and
            // aaa is named.
            commit = draft.commit;
        }
    if (before == 0) return std::nullopt;
    const std::string place = before == 1 ? fmt::format("1 of your comments was written on {}", commit.substr(0, 8))
                                          : fmt::format("{} of your comments were written", before);
    return fmt::format(
        "{} before the pull request changed, so its lines may not be the same now. Nothing was sent: read {} at the "
        "top of Files, then delete or rewrite {} and send again.",
        place, before == 1 ? "it" : "them", before == 1 ? "it" : "them");
}

std::string draft_lines_label(const Draft& draft) {
    // A range that starts on its own last line reads as one line: 3 and 5 give "3-5", 5 and 5 give
    // "5".
    if (draft.start && *draft.start < draft.line) return fmt::format("{}-{}", *draft.start, draft.line);
    return fmt::format("{}", draft.line);
}

// The result points into comments, so that vector must outlive the threads and stay unchanged
// while they are used. Repeats are dropped before grouping, which keeps a repeated reply from
// being listed twice under its root.
std::vector<CommentThread> comment_threads(const std::vector<github::ReviewComment>& comments, std::string_view path) {
    std::vector<CommentThread> threads;
    std::set<std::uint64_t> seen;
    std::vector<const github::ReviewComment*> unique;
    for (const github::ReviewComment& comment : comments)
        if (seen.insert(comment.id).second) unique.push_back(&comment);
    for (const github::ReviewComment* comment : unique) {
        if (comment->in_reply_to_id || comment->path != path) continue;
        CommentThread thread{.root = comment, .replies = {}};
        for (const github::ReviewComment* other : unique)
            if (other->in_reply_to_id == comment->id) thread.replies.push_back(other);
        threads.push_back(std::move(thread));
    }
    return threads;
}

bool anchored_on(const github::ReviewComment& root, bool removed_row, std::optional<std::uint64_t> old_line,
                 std::optional<std::uint64_t> new_line) {
    // Must come before the comparisons: two empty optionals are equal, so a comment without a line
    // would otherwise match a row without a number.
    if (!root.line) return false;
    if (root.side && *root.side == "LEFT") return removed_row && old_line == root.line;
    return new_line == root.line;
}

}  // namespace pulls
