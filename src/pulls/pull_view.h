#pragma once

// The model of one opened pull request: its loading (the pull request with
// its files, commits, conversation, line comments, reviews and checks, read
// in one go off the UI thread, only the newest load applied), the five
// GitHub actions run one at a time with a reload after each, the merge's
// two clicks and the small state the pull-request page draws from. Agent
// work is never started here: it is emitted as a `PullAction`; `Back` and
// `OpenChat` go to the panel. Headless: the drawing is `pull_views`.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "git/diff.h"
#include "github/checks.h"
#include "github/pulls.h"
#include "github/records.h"
#include "pulls/door_sends.h"
#include "pulls/files_tab.h"
#include "pulls/findings_view.h"
#include "pulls/finish_view.h"
#include "pulls/pull_action.h"
#include "pulls/repo_link.h"
#include "pulls/walkthrough_view.h"
#include "repo/notice.h"
#include "repo/repo.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/kept_typing.h"

namespace pulls {

// One read of a pull request; shared, never changed after it was built.
struct LoadedPull {
    github::PullRequest pull;
    std::vector<github::PullFile> files;
    // One entry per file: its patch parsed, none without a patch.
    std::vector<std::optional<git::DiffFile>> diffs;
    std::vector<github::Commit> commits;
    std::vector<github::IssueComment> comments;
    std::vector<github::ReviewComment> line_comments;
    std::vector<github::Review> reviews;
    // Empty when they could not be read.
    std::vector<github::Check> checks;
};

// Blocks until every read has ended. The pull request's failure decides,
// else the first failed list in the order files, commits, conversation,
// line comments, reviews; the checks never fail the load.
[[nodiscard]] base::Result<LoadedPull> read_pull(const std::shared_ptr<const github::GitHubClient>& client,
                                                 const github::RepoRef& repo, std::uint64_t number);
// The first file of "diff --git a/{0} b/{0}\n--- a/{0}\n+++ b/{0}\n{1}\n".
std::optional<git::DiffFile> file_diff(const github::PullFile& file);

// The checks failing first, then the others, then the passed ("success"),
// each class in the loaded order.
std::vector<const github::Check*> ordered_checks(const std::vector<github::Check>& checks);
// A state word as a check's row says it: "passed", "failed", "running"
// and the like; a word we do not know is shown with spaces for underscores.
std::string check_state_label(std::string_view state);
// Still to report: "pending", "queued" and "in_progress".
bool check_running(std::string_view state);
// "Checks" with how many fail, else how many still run, else that all passed.
std::string checks_heading(const std::vector<github::Check>& checks);

// Each reviewer's latest verdict, "APPROVED" or "CHANGES_REQUESTED", in the
// order they gave them; a dismissed review takes its reviewer's verdict away.
struct ReviewVerdict {
    std::string login;
    std::string state;
    friend bool operator==(const ReviewVerdict&, const ReviewVerdict&) = default;
};
std::vector<ReviewVerdict> review_verdicts(const std::vector<github::Review>& reviews);
// Who is still asked to review, joined with ", ": the requested reviewers
// ("you" for the viewer, in any letter case), then the teams; empty when
// nobody is.
std::string still_asked(const github::PullRequest& pull, std::string_view viewer);

namespace pull_event {
struct Back {};
struct OpenChat {
    std::int64_t chat = 0;
};
}  // namespace pull_event
using PullViewEvent = std::variant<PullAction, pull_event::Back, pull_event::OpenChat>;

enum class PullTab : std::uint8_t { Conversation = 0, Files = 1, Findings = 2, Walkthrough = 3 };

using MergeMethod = github::MergeMethod;

// What a failing check run said, read once when its details first open.
struct CheckDetailsState {
    enum class Stage : std::uint8_t { Loading, Loaded, Failed };
    Stage stage = Stage::Loading;
    github::CheckDetails details;
    std::string failure;
};
// What changed between the commit a review read and the head.
struct SinceFiles {
    std::string base;
    // The head it was compared with; a load that brings another head reads again.
    std::string head;
    std::vector<github::PullFile> files;
    std::vector<std::optional<git::DiffFile>> diffs;
};
struct SinceState {
    enum class Stage : std::uint8_t { Off, Loading, Shown, Failed };
    Stage stage = Stage::Off;
    std::shared_ptr<const SinceFiles> shown;
    std::string failure;
};
// Blocks: GitHub's comparison of the two commits with each file's patch parsed.
[[nodiscard]] base::Result<SinceFiles> compare_since(const github::GitHubClient& client, const github::RepoRef& repo,
                                                     const std::string& base, const std::string& head);

// A commit message's first line, without the carriage return before its line feed.
std::string commit_title(std::string_view message);
// A GitHub time ("2024-01-02T03:04:05Z") as seconds since 1970; none when it does not read as one.
std::optional<std::int64_t> github_time_seconds(std::string_view text);

// A check run by its decimal id, a commit status by its name.
std::string check_key(const github::Check& check);

struct PullView {
    explicit PullView(store::StoreHandle handle) : store(std::move(handle)) {}
    static runtime::Entity<PullView> create(runtime::App& app, store::StoreHandle store, RepoLink link,
                                            std::uint64_t number,
                                            std::optional<runtime::Entity<repo::Repo>> folder = std::nullopt);

    store::StoreHandle store;
    RepoLink link;
    std::uint64_t number = 0;
    // The local folder's repository model, for a folder's panel.
    std::optional<runtime::Entity<repo::Repo>> folder;

    // The Findings tab's model, made with the page.
    std::optional<runtime::Entity<FindingsView>> findings;
    std::optional<runtime::Entity<WalkthroughView>> walkthrough;
    runtime::Subscription findings_requests;
    runtime::Subscription walkthrough_requests;
    runtime::Subscription walkthrough_links;
    // The user follows this pull request (kept under the watch setting).
    bool watching = false;
    // The review being finished, while its dialog may be open.
    std::optional<runtime::Entity<FinishView>> finish;
    runtime::Subscription finish_events;

    std::shared_ptr<const LoadedPull> pull;
    std::optional<std::string> load_error;
    // Counts the loads applied, so a drawing knows when to build again.
    std::uint64_t loads = 0;
    runtime::Task<void> load_task;

    // The running action's progress text, or the first of `door_sends`
    // while none of this view's own runs.
    std::optional<std::string> busy;
    // The GitHub door's sends on this pull request under way, whichever
    // view began them: a view opened again shows the one an earlier view
    // left going and sends nothing over it until its answer is in.
    std::vector<github::WriteKey> door_sends;
    bool busy_from_door = false;
    DoorFollow door_follow;
    runtime::Task<void> action_task;
    bool merge_armed = false;
    MergeMethod merge_method = MergeMethod::Squash;
    // The files tab narrowed to what changed since the last review.
    SinceState since;
    runtime::Task<void> since_task;
    // Bumped whenever the files tab's list changes between the two lists.
    std::uint64_t since_revision = 0;
    // The checks whose details are open, by `check_key`.
    std::set<std::string> expanded_checks;
    // By check run id; an entry stays for the view's life.
    std::map<std::uint64_t, CheckDetailsState> check_details;
    std::vector<runtime::Task<void>> detail_tasks;
    // The thread whose reply box is open.
    std::optional<std::uint64_t> replying_to;
    // The texts of the two boxes, written by the drawing on every edit.
    std::string comment_text;
    std::string reply_text;
    std::set<std::uint64_t> shown_diffs;

    PullTab tab = PullTab::Conversation;
    bool show_commits = false;
    bool files_split = false;
    // The files marked read ("{filename}@{sha}"), kept per pull request.
    std::set<std::string> viewed;
    std::optional<std::size_t> current_file;
    // Bumped by each jump, so the drawing scrolls once for it.
    std::uint64_t jumps = 0;
    // A file picked by name is only brought into view; one stepped to with
    // the keys starts at the list's top, so that reading goes on from there.
    enum class JumpScroll : std::uint8_t { IntoView, ToTop };
    JumpScroll jump_scroll = JumpScroll::ToTop;
    // Files whose long diff is drawn anyway, by their index in the list
    // shown; forgotten whenever another list takes its place.
    std::set<std::size_t> long_files_shown;
    // The unsent line comments, kept per pull request until the review is sent.
    std::vector<Draft> drafts;
    std::optional<LineComposer> composer;
    // The composer's text, written by the drawing on every edit.
    std::string composer_text;
    // Where the boxes' typed texts are kept until they are sent, and what
    // was kept last, so that a notice that changed none of them writes nothing.
    runtime::Subscription unsent_keeping;
    mutable store::TypedFields unsent_kept;
    // A press on a line began a selection that no release has ended yet;
    // the composer's box waits under the range until it does.
    bool selecting = false;

    // Keeps what the comment, reply and new line comment boxes hold, as
    // typed; the drawing calls it on every edit, every change calls it too.
    void keep_unsent() const;
    // Puts back into the fresh view what its boxes held at the last quit.
    void restore_unsent();

    DoorTarget door_target() const;
    // The door told a change of a send on this pull request: one taken
    // empties the box or forgets the drafts that held its words.
    void on_door_change(runtime::Context<PullView>& cx, const github::Door::Change& change);

    // ----- Loading

    void reload(runtime::Context<PullView>& cx);
    void apply_load(runtime::Context<PullView>& cx, base::Result<LoadedPull> result);

    // ----- Requests for the holder

    void back(runtime::Context<PullView>& cx);
    void review(runtime::Context<PullView>& cx, std::string kind = "full");
    void address_reviews(runtime::Context<PullView>& cx);
    // With the run's details when they were read.
    void fix_check(runtime::Context<PullView>& cx, const github::Check& check);
    // Opens or closes a check's details; the first opening of a run reads them.
    void toggle_check(runtime::Context<PullView>& cx, const github::Check& check);
    void ask_walkthrough(runtime::Context<PullView>& cx);
    // Questions for an agent's chat about a file or some of its lines.
    void explain_lines(runtime::Context<PullView>& cx, std::string path, std::uint64_t first, std::uint64_t last);
    // About the lines the file's patch shows, first to last; nothing for a
    // file whose patch shows no new line.
    void explain_file(runtime::Context<PullView>& cx, std::string path);
    // Sends the composer's text as a question about its lines and closes it;
    // blank text does nothing.
    void ask_composer(runtime::Context<PullView>& cx);
    // Makes the finish step from the loaded pull request, the findings and
    // the unsent comments; nothing before the pull request is loaded.
    void open_finish(runtime::Context<PullView>& cx);
    void on_finish_event(runtime::Context<PullView>& cx, const FinishEvent& event);
    // Flips the watch once the store took the new value.
    void toggle_watch(runtime::Context<PullView>& cx);

    // ----- GitHub actions, one at a time

    void rerun_check(runtime::Context<PullView>& cx, github::Check check);
    void merge(runtime::Context<PullView>& cx);
    void pick_merge_method(runtime::Context<PullView>& cx, MergeMethod method);
    void update_branch(runtime::Context<PullView>& cx);
    void send_comment(runtime::Context<PullView>& cx);
    void start_reply(runtime::Context<PullView>& cx, std::uint64_t comment);
    void cancel_reply(runtime::Context<PullView>& cx);
    void send_reply(runtime::Context<PullView>& cx);

    // Checks the branch out in the folder's repository, as its operation.
    void check_out(runtime::Context<PullView>& cx);

    // ----- Switches

    void select_tab(runtime::Context<PullView>& cx, PullTab value);
    void toggle_commits(runtime::Context<PullView>& cx);
    void toggle_split(runtime::Context<PullView>& cx);
    void show_diff(runtime::Context<PullView>& cx, std::uint64_t row);
    // Marks the loaded file at `index` read or unread and keeps the marks.
    void set_viewed(runtime::Context<PullView>& cx, std::size_t index, bool read);
    void show_long_diff(runtime::Context<PullView>& cx, std::size_t index);
    // The files tab in front on the pull request's own file at `path`.
    void show_file(runtime::Context<PullView>& cx, const std::string& path);
    // Remembers the file to show; the drawing scrolls to it.
    void jump_to_file(runtime::Context<PullView>& cx, std::size_t index);
    // The next or previous file of the list shown, stopping at either end;
    // the list scrolls the file's start to its top again even when it stays.
    void step_file(runtime::Context<PullView>& cx, bool forward);
    // Flips the current file's read mark; a file just marked read hands
    // the current place to the next one.
    void toggle_viewed_and_next(runtime::Context<PullView>& cx);
    bool is_viewed(const github::PullFile& file) const;
    // The files tab's list: the compared files while shown, else the pull request's.
    const std::vector<github::PullFile>& current_files() const;
    // The drafts the Files shown cannot place: written on another commit
    // than the one shown, or on a line its diff does not show.
    std::vector<std::size_t> unplaced_drafts() const;
    const std::vector<std::optional<git::DiffFile>>& current_diffs() const;
    // The texts of new-side lines `first` to `last` of the file at `path` in
    // the list shown, as its patch has them; none when its patch is not at hand.
    std::vector<std::string> lines_of_range(std::string_view path, std::uint64_t first, std::uint64_t last) const;
    // The commit the user's last review read: the agent review's head, else
    // the newest own GitHub review's commit; none when it is the head.
    std::optional<std::string> since_base(const runtime::App& app) const;
    void toggle_since(runtime::Context<PullView>& cx, std::optional<std::string> base);
    // A shown comparison follows a load that moved the head.
    void refresh_since(runtime::Context<PullView>& cx);

    // ----- Line comments, kept as drafts

    // Opens the composer on new lines `start` to `end` of `path`.
    void open_composer(runtime::Context<PullView>& cx, std::string path, std::uint64_t start, std::uint64_t end);
    // A press on a new line: opens the composer on it, or with `extend`
    // (shift held) stretches the open composer's range from its anchor;
    // either way a selection begins.
    void pick_line(runtime::Context<PullView>& cx, std::string path, std::uint64_t line, bool extend);
    // The pointer over a new line with the left button held: a new comment
    // of that file stretches from its anchor to the line. An unchanged range
    // notifies nothing, so moving within a line costs no layout.
    void drag_over_line(runtime::Context<PullView>& cx, const std::string& path, std::uint64_t line);
    // The release of the left button anywhere; whether a selection ended,
    // after which the composer's box is drawn again and takes the keys.
    bool end_line_drag(runtime::Context<PullView>& cx);
    void edit_draft(runtime::Context<PullView>& cx, std::size_t index);
    void drop_draft(runtime::Context<PullView>& cx, std::size_t index);
    void close_composer(runtime::Context<PullView>& cx);
    // Puts the composer's lines, as the patch has them, into its text as a
    // GitHub suggestion block after what is typed; none does nothing.
    void suggest_lines(runtime::Context<PullView>& cx);
    // Keeps the composer's text as a new draft, or as the edited one.
    void save_composer(runtime::Context<PullView>& cx);
    // Sends the drafts as one review with `event`, under the busy label;
    // the drafts sent are forgotten once GitHub took them.
    void send_drafts(runtime::Context<PullView>& cx, github::ReviewEvent event = github::ReviewEvent::Comment);
    // `went`: the places among `sent` of drafts that stand on GitHub
    // afterwards, the only ones forgotten.
    void finish_send(runtime::Context<PullView>& cx, base::Result<std::string> outcome, std::vector<Draft> sent,
                     const std::vector<std::size_t>& went);
    review::PullRef pull_ref() const;

    // What an action does to the view once it succeeded (a box it sent
    // emptied); a failure leaves the view as it was.
    using Succeeded = std::function<void(PullView&)>;
    // What a failed action leaves in the view (a post whose answer never
    // came remembered).
    using Failed = std::function<void(PullView&, const base::Error&)>;
    // The action's outcome, on the UI thread.
    void finish_action(runtime::Context<PullView>& cx, base::Result<void> outcome, std::string done,
                       Succeeded succeeded, Failed failed = {});

private:
    void keep_drafts(runtime::Context<PullView>& cx);
    void read_since(runtime::Context<PullView>& cx, const std::string& base);
    using Work = std::function<base::Result<void>(const RepoLink&)>;
    void run_action(runtime::Context<PullView>& cx, std::string progress, std::string done, Succeeded succeeded,
                    Work work, Failed failed = {});
};

inline constexpr std::string_view explain_lines_question =
    "Explain these lines to someone reviewing this change: what they do, why they are written this way, how they "
    "fit the code around them, and anything in them worth a second look.";
inline constexpr std::string_view explain_file_question =
    "Explain what this pull request changes in this file, for someone reviewing it: what the file is for, what is "
    "different now and why, and what in it deserves a careful look.";

// The setting that keeps the files tab's two-column choice.
inline constexpr std::string_view files_split_setting = "review.files.split";

}  // namespace pulls
