#pragma once

// The one door every write to GitHub goes through (`github::Door`). The
// compiler holds it: the client's writing requests and the writing
// operations of pulls.h, issues.h, repository.h and checks.h take a
// `WritePass`, which only the door makes, and a GraphQL mutation is sent
// only with one.
//
// While GitHub's rate limit holds (`limited_until`), no write of any kind
// is sent at all. A write that adds a record (a review, a line comment, a
// reply, a comment, an issue) is sent at most once at a time: a second
// send of the same write while the first waits for its answer is refused
// ("still being sent"), whichever view asks, and `under_way` and `watch`
// tell a view opened again what an earlier one left going.
//
// A write whose outcome is not known (no answer before the timeout, a lost
// or reset connection, a 5xx) may stand on GitHub all the same. The door
// keeps it pending with what identifies it (its kind, its target, its
// words, the commit and the time it was sent) and, before the same write
// is sent again, looks on GitHub for it (the reviews, comments or issues
// of the account since that time, by author and words): one found is
// taken as the answer and nothing is sent. A write refused before that is
// looked for again too, since the first send may still land.
//
// Writes that change a state rather than add a record (an edit, assignees,
// a merge, a branch update, a resolved thread) are safe to send again and
// go through as they are, held by the limit like the others.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "github/client.h"
#include "github/issues.h"
#include "github/pulls.h"
#include "github/records.h"
#include "github/repo_ref.h"
#include "store/handle.h"

namespace github {

struct Check;

enum class WriteKind { Review, LineComment, Reply, IssueComment, Issue };

// What identifies one write on GitHub.
struct WriteKey {
    WriteKind kind = WriteKind::IssueComment;
    std::string api_base = {};
    RepoRef repo = {};
    // The pull request or issue; none for a new issue.
    std::uint64_t number = 0;
    // A reply's thread (its first comment).
    std::uint64_t to = 0;
    // A line comment's place.
    std::string path = {};
    std::uint64_t line = 0;
    // A new issue's title.
    std::string title = {};
    std::string body = {};
    // A review's commit and verdict.
    std::string commit = {};
    std::string state = {};
    friend bool operator==(const WriteKey&, const WriteKey&) = default;
};

struct PendingWrite {
    WriteKey key;
    std::string login;
    std::chrono::system_clock::time_point sent_at;
};

// The writes whose outcome is not known, oldest first: each from the
// moment it is sent until its answer came or it was found on GitHub.
std::vector<PendingWrite> pending_writes();
// The pending writes are kept in the store under `pending_writes_key` from
// now on, with those an earlier run left (a quit or a crash between a send
// and its answer) taken back, up to a week old; the program's start calls it.
inline constexpr std::string_view pending_writes_key = "github.pending_writes";
void keep_pending_writes(store::StoreHandle store);
bool pending_writes_kept();
// Forgets every pending write of this run and stops keeping them, leaving
// the store as it is: for tests, as a run that ends.
void forget_pending_writes();

// GitHub keeps a body as sent but for its line ends and the space at its ends.
bool same_words(std::string_view there, std::string_view sent);

// A write whose outcome is not known, told to the user: `what` ("comment",
// "reply", "new issue") on `place` ("#5", "octo/cat"), that it is kept and
// that sending it again looks on GitHub first. It keeps the kind of `why`.
base::Error unknown_outcome(std::string_view what, std::string_view place, const base::Error& why);

// The door itself: the writes, and what it knows of the sends under way.
// It outlives every view, so a view opened again learns from it what an
// earlier one left going.
class Door {
public:
    // The writes that have left and whose answer is not in yet, oldest
    // first; a second send of one of them is refused while it is.
    static std::vector<WriteKey> under_way();
    static bool is_under_way(const WriteKey& key);

    // A send that started or ended; told on the sending thread, so a
    // watcher only passes it on (to a channel): it never watches or stops
    // watching from inside.
    struct Change {
        enum class Stage : std::uint8_t { Started, Taken, Failed };
        WriteKey key;
        Stage stage = Stage::Started;
    };
    using Watcher = std::function<void(const Change&)>;
    // Whoever follows the sends while it is held; no call comes once it is gone.
    class Watch {
    public:
        Watch() = default;
        explicit Watch(std::uint64_t id) : m_id(id) {}
        Watch(Watch&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch();

    private:
        std::uint64_t m_id = 0;
    };
    [[nodiscard]] static Watch watch(Watcher watcher);

    // The review with its line comments; a review of the same verdict, commit
    // and words by `login` found standing is the answer to a resend.
    [[nodiscard]] static base::Result<Review> post_review(const GitHubClient& client, const RepoRef& repo,
                                                          std::uint64_t number, std::string_view commit_id,
                                                          ReviewEvent event, std::string_view body,
                                                          const std::vector<NewReviewComment>& comments,
                                                          std::string_view login);
    [[nodiscard]] static base::Result<ReviewComment> add_review_comment(const GitHubClient& client, const RepoRef& repo,
                                                                        std::uint64_t number,
                                                                        std::string_view commit_id,
                                                                        const NewReviewComment& comment,
                                                                        std::string_view login);
    [[nodiscard]] static base::Result<ReviewComment> reply_to_review_comment(const GitHubClient& client,
                                                                             const RepoRef& repo, std::uint64_t number,
                                                                             std::uint64_t comment,
                                                                             std::string_view body,
                                                                             std::string_view login);
    // A conversation comment of a pull request, or a comment of an issue.
    [[nodiscard]] static base::Result<IssueComment> add_issue_comment(const GitHubClient& client, const RepoRef& repo,
                                                                      std::uint64_t number, std::string_view body,
                                                                      std::string_view login);
    // A refused issue (422) is sent again without its labels, then without its
    // assignees; one whose outcome is not known is never sent again before it
    // is looked for.
    [[nodiscard]] static base::Result<Issue> create_issue(const GitHubClient& client, const RepoRef& repo,
                                                          std::string_view title, std::string_view description,
                                                          const IssueExtras& extras, std::string_view login);

    // The writes GitHub takes twice as once, or refuses the second time.
    [[nodiscard]] static base::Result<IssueComment> edit_issue_comment(const GitHubClient& client, const RepoRef& repo,
                                                                       std::uint64_t comment, std::string_view body);
    [[nodiscard]] static base::Result<Issue> update_issue(const GitHubClient& client, const RepoRef& repo,
                                                          std::uint64_t number,
                                                          const std::vector<std::string>& assignees);
    [[nodiscard]] static base::Result<void> resolve_review_thread(const GitHubClient& client,
                                                                  std::string_view thread_id);
    [[nodiscard]] static base::Result<base::Json> merge_pull(const GitHubClient& client, const RepoRef& repo,
                                                             std::uint64_t number, std::string_view head_sha,
                                                             MergeMethod method);
    [[nodiscard]] static base::Result<void> update_branch(const GitHubClient& client, const RepoRef& repo,
                                                          std::uint64_t number, std::string_view expected_head_sha);
    [[nodiscard]] static base::Result<PullRequest> create_pull(const GitHubClient& client, const RepoRef& repo,
                                                               std::string_view head, std::string_view base,
                                                               std::string_view title, std::string_view body,
                                                               bool draft);
    [[nodiscard]] static base::Result<void> create_branch(const GitHubClient& client, const RepoRef& repo,
                                                          std::string_view branch, std::string_view sha);
    [[nodiscard]] static base::Result<void> put_contents(const GitHubClient& client, const RepoRef& repo,
                                                         std::string_view path, std::string_view branch,
                                                         std::string_view message, std::string_view content,
                                                         const std::optional<std::string>& old_sha);
    [[nodiscard]] static base::Result<void> rerun_check(const GitHubClient& client, const RepoRef& repo,
                                                        const Check& check);

private:
    // The only maker of the pass the client's writes take.
    static const WritePass& pass();
};

}  // namespace github
