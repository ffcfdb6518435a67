/*
 * Reads pull requests with their files, commits, reviews and comments, and writes reviews,
 * comments, merges and branch updates. Single records go through get_record and lists through the
 * client's get_pages, while each write takes a WritePass and sends a JSON body built here. Review
 * threads are the exception to REST: they are read and resolved through GraphQL, and the thread id
 * from pull_review_threads is what resolve_review_thread needs. Nothing is kept between calls, and
 * failures come back in the Result.
 */
#include "github/pulls.h"

#include <fmt/format.h>

#include "base/text.h"

namespace github {
namespace {

// Accepts a non-empty run of hex digits of either case and checks no length, so a short id such as
// "3fa9c1" passes while "main" or "v1.2" fails. It does not show that the commit exists.
bool is_commit_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The status is checked before the body is parsed. In the other order, GitHub's JSON for an error
// would be read as an R and the real cause would be lost.
template <class R>
base::Result<R> get_record(const GitHubClient& client, const std::string& path) {
    HttpReply reply = QM_TRY(client.get(path, accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply<R>(reply);
}

base::Json body_only(std::string_view body) {
    base::Json json = base::Json::object();
    json["body"] = std::string(body);
    return json;
}

}  // namespace

base::Result<PullRequest> get_pull(const GitHubClient& client, const RepoRef& repo, std::uint64_t number) {
    return get_record<PullRequest>(client, repo_path(repo, fmt::format("pulls/{}", number)));
}

// Open pull requests only, latest update first. No page size is set in the path, as paging is left
// to get_pages.
base::Result<std::vector<PullRequest>> list_pulls(const GitHubClient& client, const RepoRef& repo) {
    return client.get_pages<PullRequest>(repo_path(repo, "pulls?state=open&sort=updated&direction=desc"));
}

base::Result<std::vector<PullFile>> pull_files(const GitHubClient& client, const RepoRef& repo, std::uint64_t number) {
    return client.get_pages<PullFile>(repo_path(repo, fmt::format("pulls/{}/files", number)));
}

base::Result<std::vector<Commit>> pull_commits(const GitHubClient& client, const RepoRef& repo, std::uint64_t number) {
    return client.get_pages<Commit>(repo_path(repo, fmt::format("pulls/{}/commits", number)));
}

// Lists the files that differ between two commits. The three dots make GitHub compare head with
// the commit where it parted from base, so later changes on base do not show up. Names of branches
// are refused before any request unless they happen to be all hex digits; this also keeps slashes
// and other special characters out of the path.
base::Result<std::vector<PullFile>> compare(const GitHubClient& client, const RepoRef& repo, std::string_view base,
                                            std::string_view head) {
    if (!is_commit_id(base) || !is_commit_id(head))
        return base::fail(fmt::format("not commit ids: {}, {}", base, head));
    Compared compared =
        QM_TRY(get_record<Compared>(client, repo_path(repo, fmt::format("compare/{}...{}", base, head))));
    // The move is needed: a member of a local variable is not moved implicitly on return, so the
    // whole vector would be copied.
    return std::move(compared.files);
}

base::Result<std::vector<Review>> list_reviews(const GitHubClient& client, const RepoRef& repo, std::uint64_t number) {
    return client.get_pages<Review>(repo_path(repo, fmt::format("pulls/{}/reviews", number)));
}

base::Result<std::vector<ReviewComment>> review_comments(const GitHubClient& client, const RepoRef& repo,
                                                         std::uint64_t number) {
    return client.get_pages<ReviewComment>(repo_path(repo, fmt::format("pulls/{}/comments", number)));
}

base::Result<std::vector<ReviewComment>> comments_of_review(const GitHubClient& client, const RepoRef& repo,
                                                            std::uint64_t number, std::uint64_t review) {
    return client.get_pages<ReviewComment>(
        repo_path(repo, fmt::format("pulls/{}/reviews/{}/comments", number, review)));
}

// The conversation below a pull request lives under issues/, because GitHub numbers both in one
// series. Comments tied to lines of the diff come from review_comments instead.
base::Result<std::vector<IssueComment>> issue_comments(const GitHubClient& client, const RepoRef& repo,
                                                       std::uint64_t number) {
    return client.get_pages<IssueComment>(repo_path(repo, fmt::format("issues/{}/comments", number)));
}

std::string_view review_event_text(ReviewEvent event) {
    switch (event) {
        case ReviewEvent::Approve:
            return "APPROVE";
        case ReviewEvent::RequestChanges:
            return "REQUEST_CHANGES";
        case ReviewEvent::Comment:
            return "COMMENT";
    }
    // Reached only by a value outside the enum. COMMENT is the fallback that neither approves nor
    // blocks.
    return "COMMENT";
}

// The comments key is sent even when the list is empty, while a blank body is left out. commit_id
// names the commit whose diff the line numbers refer to, so it must be the one the comments were
// written against.
base::Json review_body(std::string_view commit_id, ReviewEvent event, std::string_view body,
                       const std::vector<NewReviewComment>& comments) {
    base::Json json = base::Json::object();
    json["commit_id"] = std::string(commit_id);
    json["event"] = std::string(review_event_text(event));
    base::Json list = base::Json::array();
    for (const auto& c : comments) {
        base::Json item = base::Json::object();
        item["path"] = c.path;
        item["line"] = c.line;
        item["side"] = c.side;
        item["body"] = c.body;
        if (c.start_line) item["start_line"] = *c.start_line;
        if (c.start_side) item["start_side"] = *c.start_side;
        list.push_back(std::move(item));
    }
    json["comments"] = std::move(list);
    if (!base::is_blank(body)) json["body"] = std::string(body);
    return json;
}

base::Json review_comment_body(std::string_view commit_id, const NewReviewComment& comment) {
    base::Json json = base::Json::object();
    json["body"] = comment.body;
    json["commit_id"] = std::string(commit_id);
    json["path"] = comment.path;
    json["line"] = comment.line;
    json["side"] = comment.side;
    if (comment.start_line) {
        json["start_line"] = *comment.start_line;
        json["start_side"] = comment.start_side.value_or("RIGHT");
    }
    return json;
}

// Sends the verdict, the text and all line comments in one request. As the body names an event,
// GitHub submits the review at once and does not leave it pending.
base::Result<Review> post_review(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                 std::uint64_t number, std::string_view commit_id, ReviewEvent event,
                                 std::string_view body, const std::vector<NewReviewComment>& comments) {
    HttpReply reply = QM_TRY(client.send(pass, "POST", repo_path(repo, fmt::format("pulls/{}/reviews", number)),
                                         accept_github, review_body(commit_id, event, body, comments)));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply<Review>(reply);
}

base::Result<ReviewComment> add_review_comment(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                               std::uint64_t number, std::string_view commit_id,
                                               const NewReviewComment& comment) {
    return client.send_json<ReviewComment>(pass, "POST", repo_path(repo, fmt::format("pulls/{}/comments", number)),
                                           review_comment_body(commit_id, comment));
}

base::Result<ReviewComment> reply_to_review_comment(const WritePass& pass, const GitHubClient& client,
                                                    const RepoRef& repo, std::uint64_t number, std::uint64_t comment,
                                                    std::string_view body) {
    return client.send_json<ReviewComment>(
        pass, "POST", repo_path(repo, fmt::format("pulls/{}/comments/{}/replies", number, comment)), body_only(body));
}

base::Result<IssueComment> add_issue_comment(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                             std::uint64_t number, std::string_view body) {
    return client.send_json<IssueComment>(pass, "POST", repo_path(repo, fmt::format("issues/{}/comments", number)),
                                          body_only(body));
}

// The comment's own id is enough here; the path holds no issue or pull request number.
base::Result<IssueComment> edit_issue_comment(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                              std::uint64_t comment, std::string_view body) {
    return client.send_json<IssueComment>(pass, "PATCH", repo_path(repo, fmt::format("issues/comments/{}", comment)),
                                          body_only(body));
}

base::Result<IssueComment> get_issue_comment(const GitHubClient& client, const RepoRef& repo, std::uint64_t comment) {
    return get_record<IssueComment>(client, repo_path(repo, fmt::format("issues/comments/{}", comment)));
}

// Pairs each thread's GraphQL id and resolved flag with the REST id of its first comment, so that
// threads can be matched to what review_comments returns. A node with id "T1", isResolved true and
// a first databaseId of 42 gives comment_id 42. The query is sent once, and no further page is
// asked for here.
base::Result<std::vector<ReviewThread>> pull_review_threads(const GitHubClient& client, const RepoRef& repo,
                                                            std::uint64_t number) {
    base::Json variables = base::Json::object();
    variables["owner"] = repo.owner;
    variables["name"] = repo.name;
    variables["number"] = number;
    const base::Json data = QM_TRY(client.graphql(review_threads_query, variables));
    const base::Json* at = &data;
    // Steps down one level per key without copying any JSON. GraphQL can answer null for something
    // it cannot find, so a missing or null level gives an empty list and not an error. After the
    // loop, at surely points to an object.
    for (const char* key : {"repository", "pullRequest", "reviewThreads"}) {
        if (!at->is_object()) return std::vector<ReviewThread>{};
        auto found = at->find(key);
        if (found == at->end() || !found->is_object()) return std::vector<ReviewThread>{};
        at = &*found;
    }
    auto nodes = at->find("nodes");
    if (nodes == at->end() || !nodes->is_array()) return std::vector<ReviewThread>{};
    std::vector<ReviewThread> threads;
    for (const auto& node : *nodes) {
        if (!node.is_object()) continue;
        auto id = node.find("id");
        if (id == node.end() || !id->is_string()) continue;
        ReviewThread thread;
        thread.id = id->get<std::string>();
        if (auto r = node.find("isResolved"); r != node.end() && r->is_boolean()) thread.resolved = r->get<bool>();
        auto comments = node.find("comments");
        if (comments == node.end() || !comments->is_object()) continue;
        auto inner = comments->find("nodes");
        // The emptiness test must come before front(), which is undefined on an empty array. A
        // thread without a usable first comment is skipped alone and the rest are kept.
        if (inner == comments->end() || !inner->is_array() || inner->empty() || !inner->front().is_object()) continue;
        auto database_id = inner->front().find("databaseId");
        if (database_id == inner->front().end() || !database_id->is_number_unsigned()) continue;
        thread.comment_id = database_id->get<std::uint64_t>();
        threads.push_back(std::move(thread));
    }
    return threads;
}

// Takes the id of the thread as found in ReviewThread::id, not the number in comment_id.
base::Result<void> resolve_review_thread(const WritePass& pass, const GitHubClient& client,
                                         std::string_view thread_id) {
    base::Json variables = base::Json::object();
    variables["id"] = std::string(thread_id);
    QM_TRY(client.mutate(pass, resolve_thread_mutation, variables));
    return {};
}

std::string_view merge_method_text(MergeMethod method) {
    switch (method) {
        case MergeMethod::Merge:
            return "merge";
        case MergeMethod::Squash:
            return "squash";
        case MergeMethod::Rebase:
            return "rebase";
    }
    return "merge";
}

base::Result<PullRequest> create_pull(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                      std::string_view head, std::string_view base, std::string_view title,
                                      std::string_view body, bool draft) {
    base::Json json = base::Json::object();
    json["head"] = std::string(head);
    json["base"] = std::string(base);
    json["title"] = std::string(title);
    json["body"] = std::string(body);
    json["draft"] = draft;
    HttpReply reply = QM_TRY(client.send(pass, "POST", repo_path(repo, "pulls"), accept_github, json));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply<PullRequest>(reply);
}

base::Result<base::Json> merge_pull(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                    std::uint64_t number, std::string_view head_sha, MergeMethod method) {
    base::Json json = base::Json::object();
    json["merge_method"] = std::string(merge_method_text(method));
    // GitHub merges only while the branch still ends at this commit, so commits the user has not
    // seen are not merged along.
    json["sha"] = std::string(head_sha);
    auto merged =
        client.send_json<base::Json>(pass, "PUT", repo_path(repo, fmt::format("pulls/{}/merge", number)), json);
    // The conflict is recognised by the start of the error's text, so this must change together
    // with the client's wording; otherwise the plain error would reach the user. Other failures
    // are returned as they came.
    if (!merged && merged.error().message().starts_with("GitHub returned 409"))
        return base::fail(fmt::format(
            "Not merged: commits were pushed to #{} since this page was loaded. Look at them, then merge again.",
            number));
    return merged;
}

// Brings the base branch's new commits into the pull request's branch, provided its head is still
// the expected one. The reply must parse as JSON but is then dropped. GitHub does the work in the
// background, so success means accepted, not finished.
base::Result<void> update_branch(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                 std::uint64_t number, std::string_view expected_head_sha) {
    base::Json json = base::Json::object();
    json["expected_head_sha"] = std::string(expected_head_sha);
    QM_TRY(client.send_json<base::Json>(pass, "PUT", repo_path(repo, fmt::format("pulls/{}/update-branch", number)),
                                        json));
    return {};
}

}  // namespace github
