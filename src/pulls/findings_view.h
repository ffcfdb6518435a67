#pragma once

// The findings of a pull request's newest finished agent review as the
// Findings tab shows them: read from the store, narrowed by the filter, and
// judged one at a time, each judgement written to the store at once (the
// review's verdict follows). Headless: the drawing is `pull_views`.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "github/records.h"
#include "pulls/issue_form.h"
#include "pulls/pull_action.h"
#include "pulls/repo_link.h"
#include "review/data_block.h"
#include "review/findings_view.h"
#include "review/posting.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/kept_typing.h"
#include "store/reviews.h"

namespace pulls {

enum class FindingsFilter : std::uint8_t { Open = 0, Done = 1, All = 2 };

// The status words a finding can be judged with.
inline constexpr std::string_view finding_statuses[] = {"open", "fixed", "wont_fix", "not_problem"};
// "Fixed", "Won't fix", "Not a problem", and "Open" for any other word.
std::string status_words(std::string_view status);

namespace findings_event {
struct OpenChat {
    std::int64_t chat = 0;
};
// Show the finding's place in the files tab.
struct ShowInFiles {
    std::string path;
    std::optional<std::int64_t> line;
};
// An agent reads the code again and judges the author's answer to the
// stored finding `finding`, drafting a reply.
struct CheckClaim {
    std::int64_t finding = 0;
};
// The findings were read again.
struct Changed {};
}  // namespace findings_event
// What the findings ask of the pull-request view, which passes it on.
using FindingsEvent = std::variant<pull_action::Review, pull_action::FixFindings, findings_event::OpenChat,
                                   findings_event::ShowInFiles, findings_event::CheckClaim, findings_event::Changed>;

// For a decided finding: "Fixed by the agent's check", "Won't fix by you:
// {reason}", "Not a problem by {login}" and the like.
std::string status_text(const store::PrFinding& finding);

// What "Remember why" offers for a finding judged not a problem:
// "{title}: {reason}", or "{title}: not a problem here." without a reason.
std::string rule_text(const store::PrFinding& finding);

// The code an opened finding shows, as one hunk's marked lines: the code
// it is about removed and the fix's code added, or the code unchanged
// without a fix; nothing without the code.
std::vector<std::string> finding_code_lines(const store::PrFinding& finding);

namespace finding_ask {
// The reason for judging the finding with `status`.
struct Status {
    std::string label;
    std::string status;
};
// A reply posted on GitHub under the finding.
struct Reply {
    std::string label;
};
// The rule later reviews of the repository are told.
struct Remember {
    std::string label;
};
// The finding's title and text as they will be posted.
struct Edit {
    std::string label;
};
}  // namespace finding_ask
using Ask = std::variant<finding_ask::Status, finding_ask::Reply, finding_ask::Remember, finding_ask::Edit>;
const std::string& ask_label(const Ask& ask);
// The line above the editor's text box, and the label of its last button.
std::string ask_prompt(const Ask& ask);
std::string ask_submit_label(const Ask& ask);

// A finding's texts as its card draws them, split once a reload rather
// than at every frame.
struct PreparedFinding {
    std::vector<review::ExplanationSection> sections;
    // The suggestion trimmed; empty when blank.
    std::string fix;
};

struct FindingsView {
    FindingsView(review::PullRef pull, store::StoreHandle handle)
        : pull_ref(std::move(pull)), store(std::move(handle)) {}
    static runtime::Entity<FindingsView> create(runtime::App& app, store::StoreHandle store, review::PullRef pull,
                                                std::optional<RepoLink> link = std::nullopt);

    review::PullRef pull_ref;
    store::StoreHandle store;
    // The repository as the pull request's view reached it; the issue form
    // reads who can be assigned through it, so without one no form opens.
    std::optional<RepoLink> link;
    std::optional<store::PrReview> review;
    // The conversation comment carrying the newest posted summary of any
    // round of this pull request.
    std::optional<std::int64_t> summary_comment_id;
    // Without an own review: the review somebody posted on the pull
    // request's conversation, read back from its hidden data block.
    std::optional<review::SharedReview> shared;
    runtime::Task<void> shared_task;
    // The own review's findings in the store's order, else the shared
    // review's (not stored: their id is 0); empty without either.
    std::vector<store::PrFinding> findings;
    // By label, for the findings shown; a label that repeats keeps its last finding.
    std::map<std::string, PreparedFinding> prepared;
    FindingsFilter filter = FindingsFilter::Open;
    // The finding j and k stand on, by label; it outlives reloads and filters.
    std::optional<std::string> current;
    // Open findings the user folded, decided ones the user opened; a card
    // is open when undecided, folded when decided, unless named here.
    std::set<std::string> collapsed;
    std::set<std::string> unfolded;
    // Where the last reveal found its finding among the visible ones; the
    // drawing brings that card into view once for each bump of `reveals`.
    std::optional<std::size_t> reveal_index;
    std::uint64_t reveals = 0;
    // The one open editor, naming its finding; opening another replaces it.
    std::optional<Ask> ask;
    // The editor's text box, shared by every kind, and the title field the
    // wording editor adds; both outlive the editor.
    std::string reply_text;
    // The pull request as last loaded by the view that holds these findings.
    std::optional<github::PullRequest> pull;
    bool show_rules = false;
    std::string edit_title;
    // The issue form last opened for a finding, with the subscription to
    // its submit; opening another replaces both.
    std::optional<runtime::Entity<IssueForm>> issue_form;
    runtime::Subscription issue_events;
    // Bumped when the model fills the texts above, so the drawing fills its
    // inputs again.
    std::uint64_t form_revision = 0;
    // The open editor with its texts, kept as typed on every change (what
    // was kept last, so that a change that touched none writes nothing),
    // and opened again by the next start's view.
    runtime::Subscription ask_keeping;
    mutable store::TypedFields ask_kept;
    void keep_ask() const;
    void restore_ask();
    // Shown while set; computed when the panel opens.
    std::optional<review::ReviewStatistics> stats;
    // The running GitHub operation's label; one at a time.
    std::optional<std::string> status;
    runtime::Task<void> github_task;

    // Reads the newest finished review and its findings again; a failed read
    // leaves no review.
    void reload(runtime::Context<FindingsView>& cx);
    std::vector<const store::PrFinding*> visible() const;
    void set_filter(runtime::Context<FindingsView>& cx, FindingsFilter value);
    bool is_expanded(const store::PrFinding& finding) const;
    // `open` as the card was drawn, which decides the set the label goes in.
    void toggle_fold(runtime::Context<FindingsView>& cx, const std::string& label, bool open);
    void show_in_files(runtime::Context<FindingsView>& cx, std::string path, std::optional<std::int64_t> line);
    // Makes the finding current and scrolls to it, unless the filter hides it.
    void reveal_finding(runtime::Context<FindingsView>& cx, std::string_view label);
    // Shows every finding, then reveals this one: for a finding picked elsewhere.
    void show_finding(runtime::Context<FindingsView>& cx, std::string_view label);
    // The next or previous visible finding, stopping at either end; without
    // a current one among them, the first.
    void select_adjacent(runtime::Context<FindingsView>& cx, bool forward);
    // Judges the finding `label` on the store's writer lane and, once it is
    // stored, closes the open editor after `judged`; a refused write is a
    // notice, the finding left as it was and the editor open with what was
    // typed. A shared review's finding is judged by a reply on GitHub
    // instead, and cannot be reopened.
    using Judged = std::function<void(FindingsView&)>;
    void judge(runtime::Context<FindingsView>& cx, std::string_view label, std::string_view status,
               std::string_view reason = {}, Judged judged = {});

    // A review round of this pull request is stored.
    bool has_round() const { return review.has_value(); }
    // The stored round reached GitHub, or one of its findings did, on its
    // line or in the summary.
    bool sent() const;
    // The round reviewed another head commit than the pull request's current one.
    bool author_pushed() const;
    std::size_t open_count() const;
    // With a round: its open, verified findings not yet posted, in order.
    std::vector<store::PrFinding> unsent() const;
    // The rules remembered for the repository, as the last reload read them.
    const std::vector<std::string>& remembered_rules() const { return learned; }
    std::vector<std::string> learned;

    // The first pull request read without an own review also reads the shared one.
    void take_pull(runtime::Context<FindingsView>& cx, github::PullRequest next);
    // Reads the conversation for a shared review in the background; a
    // failed read or none found changes nothing.
    void load_shared_review(runtime::Context<FindingsView>& cx);
    // The review shown is somebody's shared one, not an own round.
    bool shows_shared() const { return !review && shared.has_value(); }
    // Asks the holder for an agent review of `kind`; nothing without a pull request.
    void ask_review(runtime::Context<FindingsView>& cx, std::string kind);
    void open_chat(runtime::Context<FindingsView>& cx);
    // Asks for a task on the branch working through these findings (all the
    // open ones without labels); nothing without a pull request.
    void fix_in_task(runtime::Context<FindingsView>& cx, std::vector<std::string> labels = {});
    // Reads the answers on GitHub back into the round, under "Reading
    // replies"; without a round the store is read again.
    void read_replies(runtime::Context<FindingsView>& cx);
    // Posts what is still unsent and updates the summary, under "Updating".
    void update_on_github(runtime::Context<FindingsView>& cx);
    // The findings as Markdown, for the clipboard: every one, whatever the filter.
    std::string markdown() const;
    // "Round 2 · second opinion by claude · at 1a2b3c4d", and for a shared
    // review "… · posted by ann"; empty without a review.
    std::string header_line() const;
    void toggle_rules(runtime::Context<FindingsView>& cx);
    void toggle_repo_stats(runtime::Context<FindingsView>& cx);

    // Opens the editor with `text` in its box, dropping one already open.
    void open_ask(runtime::Context<FindingsView>& cx, Ask next, std::string text);
    // Answers the open editor with the box's text; what it cannot accept
    // (an empty reply, rule or title) leaves the editor open.
    void submit_ask(runtime::Context<FindingsView>& cx);
    // The editor's write on the store's writer lane: once stored, the editor
    // closes (unless another was opened since), `success` is told and the
    // findings are read again; a refusal is told as `refused`'s sentence
    // with the store's words, and the editor keeps what was typed.
    using Write = std::function<base::Result<void>(const store::StoreHandle&)>;
    void stored_then_answered(runtime::Context<FindingsView>& cx, std::string refused, Write write,
                              std::optional<std::string> success);
    // Closes the editor unanswered; its text stays until the next opening.
    void close_ask(runtime::Context<FindingsView>& cx);
    // Openers of the editor: for a reason when `status` is given, else for
    // a reply on GitHub.
    void open_note(runtime::Context<FindingsView>& cx, std::string label, std::optional<std::string> status);
    void start_reply(runtime::Context<FindingsView>& cx, std::string label);
    // The wording editor, filled with the finding's; only before it is posted.
    void edit_wording(runtime::Context<FindingsView>& cx, std::string label);
    // The issue form, filled from the finding, for the caller to show in a
    // dialog; none without the finding, a round or a repository link.
    std::optional<runtime::Entity<IssueForm>> open_issue(runtime::Context<FindingsView>& cx, std::string label);
    // The form's submit: opens the issue on GitHub under "Opening an issue".
    void create_issue(runtime::Context<FindingsView>& cx, std::int64_t finding, const IssueFormEvent& event);
    // Opens the box for the finding's rule, filled with `rule_text` of it.
    void open_remember(runtime::Context<FindingsView>& cx, std::string label);
    // Proposes the box's rule to the repository's rules file through a pull
    // request, under "Proposing the rule"; a blank rule keeps the box open.
    void propose_rule(runtime::Context<FindingsView>& cx);
    // The rule at `index` as last drawn; a failed write shows the list as stored.
    void forget_rule(runtime::Context<FindingsView>& cx, std::size_t index);
    // Asks for an agent's judgement of the author's answer; only for a stored
    // finding the author answered and no agent has judged yet.
    void check_claim(runtime::Context<FindingsView>& cx, std::string_view label);
    // The agent's drafted reply, posted at once as the user's answer, or put
    // in the reply box to be edited first.
    void post_drafted_reply(runtime::Context<FindingsView>& cx, std::string label, std::string text);
    void edit_drafted_reply(runtime::Context<FindingsView>& cx, std::string label, std::string text);
    // Clears the busy label, tells the outcome (an empty text says nothing) and reloads.
    void judge_shared(runtime::Context<FindingsView>& cx, const store::PrFinding& finding, std::string_view status,
                      std::string_view reason);
    void finish_github_task(runtime::Context<FindingsView>& cx, base::Result<std::string> outcome);
};

}  // namespace pulls
