/*
 * Holds the state behind a pull request's list of review findings and carries out what the user
 * does with it. reload fills the list from the store, or from a review shared in the conversation
 * when there is no own one. Store writes go through store::write_later and GitHub work through
 * run_github_with; both return to the view through a weak handle. One editor, made of ask,
 * reply_text and edit_title, serves judgements, replies, rules and wording, and form_revision
 * tells a finishing operation whether that editor has been replaced. status is set while a GitHub
 * operation runs, and callers must test it before starting another.
 */
#include "pulls/findings_view.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "base/text.h"
#include "github/client.h"
#include "repo/notice.h"
#include "review/comment_text.h"
#include "review/conversation.h"
#include "review/finding_texts.h"
#include "review/findings_view.h"
#include "review/judgements.h"
#include "review/learned.h"
#include "review/propose.h"
#include "store/writer_lane.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

// A status word not listed here reads as "Open", the same as "open" itself.
std::string status_words(std::string_view status) {
    if (status == "fixed") return "Fixed";
    if (status == "wont_fix") return "Won't fix";
    if (status == "not_problem") return "Not a problem";
    return "Open";
}

namespace {

review::Repository repository_of(const review::PullRef& pull) {
    return {.host = pull.host, .owner = pull.owner, .name = pull.repo};
}

}  // namespace

// The title "Unchecked result" with the reason "the wrapper aborts" gives "Unchecked result: the
// wrapper aborts"; with a blank reason it gives "Unchecked result: not a problem here." A reason
// of nothing but spaces counts as blank.
std::string rule_text(const store::PrFinding& finding) {
    const std::string_view title = base::trim_unicode_space(finding.title);
    const std::string_view reason = base::trim_unicode_space(finding.reason);
    if (reason.empty()) return fmt::format("{}: not a problem here.", title);
    return fmt::format("{}: {}", title, reason);
}

Entity<FindingsView> FindingsView::create(App& app, store::StoreHandle store, review::PullRef pull,
                                          std::optional<RepoLink> link) {
    return app.new_entity<FindingsView>([&](Context<FindingsView>& cx) {
        FindingsView view(std::move(pull), std::move(store));
        view.link = std::move(link);
        view.restore_ask();
        // The view observes itself, so a notify leads to keep_ask and the methods that change the
        // editor need no saving code of their own. They do have to call cx.notify(), or the kept
        // copy falls behind.
        view.ask_keeping = cx.observe(cx.entity(), [](FindingsView& self, Context<FindingsView>&) { self.keep_ask(); });
        view.reload(cx);
        return view;
    });
}

namespace {

// "review.findings.unsent.{host}/{owner}/{repo}#{number}".
std::string ask_key(const review::PullRef& pull) { return "review.findings.unsent." + review::pull_key(pull); }

}  // namespace

// Turns the open editor into named text fields and stores them under the pull request's key. A
// closed editor, or one whose text is blank, gives an empty set of fields, which replaces what was
// kept before.
void FindingsView::keep_ask() const {
    store::TypedFields fields;
    if (ask && !base::trim_unicode_space(reply_text).empty()) {
        fields = {{"label", ask_label(*ask)}, {"text", reply_text}};
        if (const auto* judged = std::get_if<finding_ask::Status>(&*ask)) {
            fields["kind"] = "status";
            fields["status"] = judged->status;
        } else if (std::holds_alternative<finding_ask::Reply>(*ask)) {
            fields["kind"] = "reply";
        } else if (std::holds_alternative<finding_ask::Remember>(*ask)) {
            fields["kind"] = "remember";
        } else {
            // Reached by the one kind not tested above, the wording editor. A new kind of Ask
            // needs its own branch here and in restore_ask, or it would be kept and reopened as an
            // edit.
            fields["kind"] = "edit";
            fields["title"] = edit_title;
        }
    }
    // This runs on each notify, including those that have nothing to do with the editor, so
    // unchanged fields must not cause a write. ask_kept mirrors what was last read from or handed
    // to the store.
    if (fields == ask_kept) return;
    ask_kept = fields;
    store::keep_typed(store, ask_key(pull_ref), std::move(fields));
}

// The counterpart of keep_ask, run while the view is being created. Filling ask_kept from the
// store means the next keep_ask compares against what is really kept and does not write the same
// fields again.
void FindingsView::restore_ask() {
    ask_kept = store::kept_typed(store, ask_key(pull_ref));
    const auto field = [&](const char* name) {
        auto found = ask_kept.find(name);
        return found == ask_kept.end() ? std::string() : found->second;
    };
    const std::string kind = field("kind");
    std::string label = field("label");
    // An absent field reads as an empty string, so this covers both nothing kept and a record
    // without its label. An editor must name a finding to be of use.
    if (label.empty()) return;
    // A status record that lacks its status word fails this test and matches no later branch
    // either, so nothing is reopened from it.
    if (kind == "status" && !field("status").empty())
        ask = finding_ask::Status{std::move(label), field("status")};
    else if (kind == "reply")
        ask = finding_ask::Reply{std::move(label)};
    else if (kind == "remember")
        ask = finding_ask::Remember{std::move(label)};
    else if (kind == "edit")
        ask = finding_ask::Edit{std::move(label)};
    else
        return;
    // Set only after a kind was recognised, so that no text is left behind without an editor to
    // show it.
    reply_text = field("text");
    edit_title = field("title");
    ++form_revision;
}

// Rebuilds what the view derives from the store and then announces it. The old review and findings
// are cleared first, which also ends the life of pointers and iterators into findings; a caller
// must look a finding up again afterwards.
void FindingsView::reload(Context<FindingsView>& cx) {
    const store::PullKey key{.host = pull_ref.host,
                             .owner = pull_ref.owner,
                             .repo = pull_ref.repo,
                             .number = static_cast<std::int64_t>(pull_ref.number)};
    review.reset();
    findings.clear();
    learned = review::learned_rules(store, repository_of(pull_ref));
    // A failed read shows no review rather than a stale one.
    if (auto found = store::previous_review(store, key, std::nullopt); found && *found) {
        // The review and its rows are taken together or not at all. If the rows cannot be read,
        // review stays empty too, and the shared review below gets its turn.
        if (auto rows = store::findings_of_review(store, (*found)->id)) {
            review = std::move(**found);
            findings = std::move(*rows);
        }
    }
    // An own finished review always wins over one read from the conversation.
    if (!review && shared)
        for (const review::Shared& row : shared->findings) findings.push_back(review::shared_finding_row(row));
    // Explanation sections and trimmed fixes are worked out once per reload, not at each drawing.
    // The map is keyed by label, so if two findings had the same label the later one's texts would
    // stand.
    std::map<std::string, PreparedFinding> texts;
    for (const store::PrFinding& finding : findings)
        texts[finding.label] = PreparedFinding{.sections = review::explanation_sections(finding.body),
                                               .fix = std::string(base::trim_unicode_space(finding.suggestion))};
    prepared = std::move(texts);
    auto summary = store::last_summary_comment_id(store, key);
    // A failed read counts as no posted summary, which makes read_replies do nothing until a later
    // reload finds the id.
    summary_comment_id = summary ? *summary : std::nullopt;
    // Sent after the last field is set, so a subscriber that reads the view in answer finds the
    // new state and not a half-filled one.
    cx.emit(FindingsEvent{findings_event::Changed{}});
    cx.notify();
}

// Returns pointers into findings, in list order. They hold until the next reload and should not be
// stored.
std::vector<const store::PrFinding*> FindingsView::visible() const {
    std::vector<const store::PrFinding*> shown;
    for (const store::PrFinding& finding : findings) {
        const bool open = finding.status == "open";
        // Compares two truth values: under the Open filter a finding must be open, and under the
        // remaining filter it must not be. A "fixed" finding under that last filter gives false ==
        // false and is shown.
        if (filter == FindingsFilter::All || (filter == FindingsFilter::Open) == open) shown.push_back(&finding);
    }
    return shown;
}

void FindingsView::set_filter(Context<FindingsView>& cx, FindingsFilter value) {
    if (filter == value) return;
    filter = value;
    cx.notify();
}

// The source of the status picks who is named, and a source not tested here falls to the agent's
// check. For example, "wont_fix" from "author" with an empty status_by and the reason "by design"
// gives "Won't fix by the author: by design".
std::string status_text(const store::PrFinding& finding) {
    std::string who = "the agent's check";
    if (finding.status_source == "double_check") who = "the double-check";
    if (finding.status_source == "author") who = finding.status_by.empty() ? "the author" : finding.status_by;
    if (finding.status_source == "me") who = "you";
    std::string text = fmt::format("{} by {}", status_words(finding.status), who);
    if (const std::string_view reason = base::trim_unicode_space(finding.reason); !reason.empty())
        text += fmt::format(": {}", reason);
    return text;
}

// Open findings start unfolded and settled ones folded, and each set records only the departures
// from that. A finding whose status changes is therefore looked up in the other set and takes up
// that side's default unless it is listed there.
bool FindingsView::is_expanded(const store::PrFinding& finding) const {
    if (finding.status == "open") return !collapsed.contains(finding.label);
    return unfolded.contains(finding.label);
}

// open says whether the finding's status is open, not whether its card is unfolded. It has to
// agree with the test in is_expanded, or the toggle would change a set that is not consulted for
// this finding.
void FindingsView::toggle_fold(Context<FindingsView>& cx, const std::string& label, bool open) {
    std::set<std::string>& folds = open ? collapsed : unfolded;
    // erase reports how many entries it removed: a label that was present is gone, and one that
    // was absent gives 0 and is inserted.
    if (!folds.erase(label)) folds.insert(label);
    cx.notify();
}

void FindingsView::show_in_files(Context<FindingsView>& cx, std::string path, std::optional<std::int64_t> line) {
    cx.emit(FindingsEvent{findings_event::ShowInFiles{std::move(path), line}});
}

// Changes both fold sets, so the finding ends up expanded whichever of them its status makes
// is_expanded consult. It becomes current even if the filter hides it, but reveal_index is then
// left empty.
void FindingsView::reveal_finding(Context<FindingsView>& cx, std::string_view label) {
    collapsed.erase(std::string(label));
    unfolded.insert(std::string(label));
    current = std::string(label);
    reveal_index.reset();
    const std::vector<const store::PrFinding*> shown = visible();
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i]->label == label) {
            // An index into the filtered list, not into findings. With findings A, B and C and
            // only B and C shown, revealing C gives 1.
            reveal_index = i;
            // Grows even when the index is the same as before, so that revealing one finding twice
            // can be told from revealing it once.
            ++reveals;
            break;
        }
    cx.notify();
}

// The filter has to be lifted first, because reveal_finding searches only the findings that pass
// it.
void FindingsView::show_finding(Context<FindingsView>& cx, std::string_view label) {
    filter = FindingsFilter::All;
    reveal_finding(cx, label);
}

// Moves the selection by one within the filtered list. With no current finding, or one the filter
// hides, target stays 0 and the first shown finding is taken in either direction.
void FindingsView::select_adjacent(Context<FindingsView>& cx, bool forward) {
    const std::vector<const store::PrFinding*> shown = visible();
    if (shown.empty()) return;
    std::size_t target = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (current && shown[i]->label == *current) {
            // Stops at the ends instead of wrapping: with three shown, forward from index 2 gives
            // min(3, 2) = 2, and backward from 0 stays 0. The test for 0 also keeps the unsigned
            // index from wrapping round.
            target = forward ? std::min(i + 1, shown.size() - 1) : (i == 0 ? 0 : i - 1);
            break;
        }
    reveal_finding(cx, shown[target]->label);
}

// Takes one of three ways for the finding with this label. A row with id 0 has no record in the
// store and goes to judge_shared; a status the finding already has needs no write; otherwise the
// judgement is written on the lane and the view is updated once the answer is back. judged is the
// caller's own follow-up and runs inside answer_editor, before ask is cleared.
void FindingsView::judge(Context<FindingsView>& cx, std::string_view label, std::string_view status,
                         std::string_view reason, Judged judged) {
    // A judgement answers the open editor, whichever finding it names, once
    // it is stored: a refused one leaves the reason typed in its box.
    const auto answer_editor = [](FindingsView& v, Context<FindingsView>& vcx, const Judged& then) {
        if (then) then(v);
        if (!v.ask) return;
        v.ask.reset();
        vcx.notify();
    };
    for (const store::PrFinding& finding : findings) {
        if (finding.label != label) continue;
        if (finding.id == 0) {
            answer_editor(*this, cx, judged);
            judge_shared(cx, finding, status, reason);
            return;
        }
        if (finding.status == status) {
            answer_editor(*this, cx, judged);
            return;
        }
        // On the store's writer lane; the card keeps its state until the
        // store has the judgement. Only this finding and the review's verdict
        // changed: reading those two rows back keeps a click quick on a long
        // review.
        struct Stored {
            std::optional<store::PrFinding> row;
            std::optional<store::PrReview> round;
        };
        // The parameters are views into the caller's strings, so the job takes owned copies of
        // what it needs. It also gets the id instead of the finding, whose address does not
        // survive a reload.
        auto writing =
            store::write_later(cx.app(), store,
                               [id = finding.id, round = review ? review->id : 0, status = std::string(status),
                                reason = std::string(reason)](const store::StoreHandle& s) -> base::Result<Stored> {
                                   QM_TRY(review::set_finding_status(s, id, status, reason));
                                   Stored read;
                                   // By now the judgement is stored, so a failed read back is not
                                   // reported as an error. It leaves row or round empty, and the
                                   // continuation then falls back to a full reload.
                                   if (auto row = store::get_finding(s, id); row && *row) read.row = std::move(**row);
                                   if (auto got = store::get_review(s, round); got && *got)
                                       read.round = std::move(**got);
                                   return read;
                               });
        cx.spawn([writing = std::move(writing), id = finding.id, judged = std::move(judged), answer_editor,
                  revision = form_revision](WeakEntity<FindingsView> self, App& app) mutable -> Task<void> {
              base::Result<Stored> written = co_await std::move(writing);
              (void)self.update(app, [&](FindingsView& v, Context<FindingsView>& vcx) {
                  // On failure neither judged nor the closing of the editor is run, so the user
                  // can submit the same reason again.
                  if (!written) {
                      vcx.emit(repo::Notice{repo::Notice::Kind::Error, "Findings",
                                            "Could not save the judgement: " + written.error().with_causes()});
                      return;
                  }
                  // An editor opened since the click is not this judgement's.
                  if (v.form_revision == revision) answer_editor(v, vcx, judged);
                  if (!written->row || !written->round) {
                      v.reload(vcx);
                      return;
                  }
                  // Looked up by id once more, because findings may have been refilled while the
                  // write was running.
                  for (store::PrFinding& kept : v.findings)
                      if (kept.id == id) kept = *written->row;
                  v.review = std::move(*written->round);
                  vcx.notify();
              });
          }).detach();
        return;
    }
    // Reached when no finding has this label, for instance after the list changed under an open
    // editor. Nothing is stored, but the editor is closed.
    answer_editor(*this, cx, judged);
}

// Holds once a summary is known, from the store or from the review's own record, or once one
// finding carries a comment kind. It is false while only a shared review is shown, since review is
// empty then.
bool FindingsView::sent() const {
    if (!review) return false;
    if (summary_comment_id || review->summary_comment_id) return true;
    return std::any_of(findings.begin(), findings.end(),
                       [](const store::PrFinding& f) { return f.comment_kind.has_value(); });
}

// Compares the commit the review was made on with the pull request's present head. Until both are
// known the answer is false.
bool FindingsView::author_pushed() const { return review && pull && review->head_sha != pull->head.sha; }

std::size_t FindingsView::open_count() const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [](const store::PrFinding& f) { return f.status == "open"; }));
}

// The findings update_on_github has yet to post: open, verified and without a comment. They are
// returned as copies, so the result stays usable after a reload.
std::vector<store::PrFinding> FindingsView::unsent() const {
    std::vector<store::PrFinding> out;
    if (!review) return out;
    for (const store::PrFinding& f : findings)
        if (f.status == "open" && f.verified && !f.comment_kind) out.push_back(f);
    return out;
}

void FindingsView::take_pull(Context<FindingsView>& cx, github::PullRequest next) {
    // Read before pull is overwritten. Only the first arrival of the pull request starts a search
    // for a shared review; later refreshes just replace the data.
    const bool first = !pull;
    pull = std::move(next);
    cx.notify();
    if (first && !review) load_shared_review(cx);
}

// The background job works on its own copies of the store handle and the pull request's key, and
// the view is touched only in the continuation. What is found goes into shared and is shown by way
// of reload.
void FindingsView::load_shared_review(Context<FindingsView>& cx) {
    auto job =
        cx.background().spawn([handle = store, ref = pull_ref] { return review::latest_shared_data(handle, ref); });
    shared_task = cx.spawn([job = std::move(job)](WeakEntity<FindingsView> weak, App& app) mutable -> Task<void> {
        auto found = co_await std::move(job);
        // Nothing found and a failed read alike leave what is shown.
        if (!found || !*found) co_return;
        (void)weak.update(app, [&](FindingsView& v, Context<FindingsView>& vcx) {
            v.shared = std::move((*found)->second);
            v.reload(vcx);
        });
    });
}

void FindingsView::ask_review(Context<FindingsView>& cx, std::string kind) {
    if (!pull) return;
    cx.emit(FindingsEvent{pull_action::Review{*pull, std::move(kind)}});
}

// An empty list stands for the open findings: with A open and B fixed, {} becomes {A}. Labels that
// are given pass through unfiltered, and if none remain no event is sent.
void FindingsView::fix_in_task(Context<FindingsView>& cx, std::vector<std::string> labels) {
    if (!pull) return;
    if (labels.empty())
        for (const store::PrFinding& f : findings)
            if (f.status == "open") labels.push_back(f.label);
    if (labels.empty()) return;
    cx.emit(FindingsEvent{pull_action::FixFindings{*pull, std::move(labels)}});
}

void FindingsView::open_chat(Context<FindingsView>& cx) {
    if (review && review->session_id) cx.emit(FindingsEvent{findings_event::OpenChat{*review->session_id}});
}

namespace {

// Told how an operation ended, on the UI thread, before its notice: a form
// is emptied on success and kept on failure.
using GithubAnswered = std::function<void(FindingsView&, Context<FindingsView>&, const base::Result<std::string>&)>;

// One GitHub operation at a time: the label shows while `work` runs off the
// UI thread, and the text it ends with is a notice (none when empty).
template <class Work>
void run_github_with(FindingsView& view, Context<FindingsView>& cx, std::string label, Work work,
                     GithubAnswered answered = {}) {
    // There is no test here for an operation already under way. Callers check status first;
    // without that, the new label and task would take the place of the running ones.
    view.status = std::move(label);
    cx.notify();
    auto job = cx.background().spawn(std::move(work));
    view.github_task = cx.spawn([job = std::move(job), answered = std::move(answered)](WeakEntity<FindingsView> weak,
                                                                                       App& app) mutable -> Task<void> {
        base::Result<std::string> outcome = co_await std::move(job);
        (void)weak.update(app, [&](FindingsView& v, Context<FindingsView>& vcx) {
            // Comes first because the next call moves outcome away and then reloads the view.
            if (answered) answered(v, vcx, outcome);
            v.finish_github_task(vcx, std::move(outcome));
        });
    });
}

// The editor closes and its text empties once its action succeeded, unless
// another editor was opened or the text changed since.
GithubAnswered close_editor_on_success(std::uint64_t revision, std::string sent) {
    // sent is compared with the trimmed box, so callers must pass trimmed text. A newline added at
    // the end in the meantime still counts as unchanged, while one more word keeps the editor
    // open.
    return [revision, sent = std::move(sent)](FindingsView& view, Context<FindingsView>& cx,
                                              const base::Result<std::string>& outcome) {
        if (!outcome || view.form_revision != revision || base::trim_unicode_space(view.reply_text) != sent) return;
        view.ask.reset();
        view.reply_text.clear();
        // Makes the revision held by other operations still running out of date, so that they
        // leave the editor's next content alone.
        ++view.form_revision;
        cx.notify();
    };
}

// What a second GitHub action typed while one runs is told; its text stays.
constexpr std::string_view wait_for_github = "Another GitHub action is under way: send this once it has finished.";

// The same for work whose success always reads `done`.
template <class Work>
void run_github(FindingsView& view, Context<FindingsView>& cx, std::string label, std::string done, Work work) {
    // QM_TRY hands an error from work on as the outcome, so done is returned only after success.
    // An empty done ends the operation without a notice.
    run_github_with(view, cx, std::move(label),
                    [work = std::move(work), done = std::move(done)]() mutable -> base::Result<std::string> {
                        QM_TRY(work());
                        return done;
                    });
}

}  // namespace

void FindingsView::judge_shared(Context<FindingsView>& cx, const store::PrFinding& finding, std::string_view status,
                                std::string_view reason) {
    // Nothing of a shared review is ours to store: the judgement is said on
    // GitHub, under the finding, and one cannot be taken back there.
    if (status == "open" || this->status) return;
    // The posted reply is built from the status and reason: "not_problem" with "handled upstream"
    // gives "Not a problem: handled upstream", and a blank reason leaves just "Not a problem".
    std::string text = status_words(status);
    if (const std::string_view why = base::trim_unicode_space(reason); !why.empty()) text += fmt::format(": {}", why);
    // The finding is captured by value, as a reload may clear the list while the reply is being
    // sent.
    run_github(*this, cx, "Replying", "Replied on GitHub",
               [handle = store, pull = pull_ref, finding, text = std::move(text)] {
                   return review::reply_to_finding(handle, pull, finding, text);
               });
}

// Without an own review there are no stored findings to bring up to date, so the shared review is
// looked for again instead. The reload before that shows at once what the store holds now.
void FindingsView::read_replies(Context<FindingsView>& cx) {
    if (!review) {
        reload(cx);
        load_shared_review(cx);
        return;
    }
    // Replies follow the posted summary; findings on their lines alone give
    // nothing to read back from.
    if (!summary_comment_id || status) return;
    // The result of the sync itself is dropped: the view sees its effect through the reload in
    // finish_github_task. The empty text means success passes silently.
    run_github(*this, cx, "Reading replies", "", [handle = store, pull = pull_ref]() -> base::Result<void> {
        (void)QM_TRY(review::sync_conversation(handle, pull));
        return {};
    });
}

// Asks for the summary comment in each case and adds the labels of findings not yet posted. With
// none unsent the summary is still requested, which carries later status changes to GitHub.
void FindingsView::update_on_github(Context<FindingsView>& cx) {
    if (!review || status) return;
    review::SendOptions options{.summary_comment = true};
    for (const store::PrFinding& f : unsent()) options.labels.push_back(f.label);
    run_github(*this, cx, "Updating", "The review on GitHub is up to date",
               [handle = store, pull = pull_ref, options = std::move(options)]() -> base::Result<void> {
                   (void)QM_TRY(review::post_review_round(handle, pull, options));
                   return {};
               });
}

// Takes the findings unfiltered, so the text does not depend on what the list shows at the moment.
// Until the pull request's data has arrived, the heading makes do with its number.
std::string FindingsView::markdown() const {
    const std::string heading = pull ? fmt::format("Review of #{} {}", pull->number, pull->title)
                                     : fmt::format("Review of #{}", pull_ref.number);
    const std::string summary = review ? review->summary : shared ? shared->summary : std::string();
    return review::findings_markdown(heading, summary, findings);
}

// Describes the own review if there is one, else the shared one, else gives an empty line. Round 2
// of kind "followup" by an agent called "checker" reads "Round 2 · fixes checked by checker · at "
// and the first eight characters of the commit.
std::string FindingsView::header_line() const {
    if (review) {
        // Stays in place for a kind not named below.
        std::string word = "review";
        if (review->kind == "second") word = "second opinion";
        if (review->kind == "followup") word = "fixes checked";
        if (review->kind == "double_check") word = "double-checked";
        std::string line = fmt::format("Round {} \u00b7 {}", review->round, word);
        if (!review->agent.empty()) line += fmt::format(" by {}", review->agent);
        return line + fmt::format(" \u00b7 at {}", review->head_sha.substr(0, 8));
    }
    if (!shared) return {};
    std::string line = fmt::format("Round {} \u00b7 review \u00b7 at {}", shared->round, shared->sha.substr(0, 8));
    if (!shared->reviewer.empty()) line += fmt::format(" \u00b7 posted by {}", shared->reviewer);
    return line;
}

void FindingsView::toggle_rules(Context<FindingsView>& cx) {
    show_rules = !show_rules;
    cx.notify();
}

void FindingsView::toggle_repo_stats(Context<FindingsView>& cx) {
    if (stats) {
        stats.reset();
    } else if (auto read = review::repository_statistics(store, pull_ref.host, pull_ref.owner, pull_ref.repo)) {
        // Read afresh at each opening; a failed read keeps the panel closed.
        stats = std::move(*read);
    }
    cx.notify();
}

// The lambda spells out a reference as its return type; a deduced one would copy the string and
// leave a dangling reference. The result lives only as long as ask keeps its present value, which
// is why submit_ask copies it before anything is reset.
const std::string& ask_label(const Ask& ask) {
    return std::visit([](const auto& kind) -> const std::string& { return kind.label; }, ask);
}

std::string ask_prompt(const Ask& ask) {
    if (const auto* judged = std::get_if<finding_ask::Status>(&ask))
        return judged->status == "not_problem"
                   ? "Why is it not a problem? (optional; the author and later rounds see it)"
                   : "Why won't it be fixed? (optional)";
    if (std::holds_alternative<finding_ask::Reply>(ask)) return "Your reply, posted on GitHub";
    if (std::holds_alternative<finding_ask::Remember>(ask))
        return "The rule later reviews are told (edit it to be general)";
    // Reached by the wording editor, the one kind left after the three tests above.
    return "The finding as it will be posted under your name (Markdown)";
}

std::string ask_submit_label(const Ask& ask) {
    // The button names the outcome itself: for "wont_fix" it reads "Won't fix".
    if (const auto* judged = std::get_if<finding_ask::Status>(&ask)) return status_words(judged->status);
    if (std::holds_alternative<finding_ask::Reply>(ask)) return "Post reply";
    if (std::holds_alternative<finding_ask::Remember>(ask)) return "Remember";
    return "Save";
}

// Replaces whatever the editor held, text included. Raising the revision is what stops an
// operation started from the former editor from emptying this one when it ends.
void FindingsView::open_ask(Context<FindingsView>& cx, Ask next, std::string text) {
    ask = std::move(next);
    reply_text = std::move(text);
    ++form_revision;
    cx.notify();
}

// reply_text is left alone, yet the kept copy goes: with ask empty, the keep_ask that follows the
// notify writes an empty set of fields.
void FindingsView::close_ask(Context<FindingsView>& cx) {
    ask.reset();
    cx.notify();
}

// A status in with opens the reason box for that judgement; without one the same call opens a
// plain reply. Both start from an empty text.
void FindingsView::open_note(Context<FindingsView>& cx, std::string label, std::optional<std::string> with) {
    if (with)
        open_ask(cx, finding_ask::Status{std::move(label), std::move(*with)}, {});
    else
        open_ask(cx, finding_ask::Reply{std::move(label)}, {});
}

void FindingsView::start_reply(Context<FindingsView>& cx, std::string label) {
    open_note(cx, std::move(label), std::nullopt);
}

void FindingsView::edit_wording(Context<FindingsView>& cx, std::string label) {
    const auto found =
        std::find_if(findings.begin(), findings.end(), [&](const store::PrFinding& f) { return f.label == label; });
    // The wording can be changed only while the finding has no comment on GitHub, since saving it
    // writes to the store alone.
    if (found == findings.end() || found->comment_kind) return;
    // Set before open_ask, so that title and body are both in place when its notify leads to
    // keep_ask.
    edit_title = found->title;
    open_ask(cx, finding_ask::Edit{std::move(label)}, found->body);
}

// Needs the finding, an own review and a link to the repository; lacking one of them it opens
// nothing. The form is kept in the view, where create_issue finds it, and also returned to the
// caller.
std::optional<Entity<IssueForm>> FindingsView::open_issue(Context<FindingsView>& cx, std::string label) {
    const auto found =
        std::find_if(findings.begin(), findings.end(), [&](const store::PrFinding& f) { return f.label == label; });
    if (found == findings.end() || !review || !link) return std::nullopt;
    const std::string repository = link->web_url();
    const review::IssueText text = review::issue_text(*found, *review, repository);
    // Compared as bytes: only the agent's own word marks a security problem.
    std::optional<std::string> advisory;
    if (found->impact == "security") advisory = advisory_address(repository);
    Entity<IssueForm> made = IssueForm::create(cx.app(), *link, text.title, text.body, std::move(advisory));
    // The subscription remembers the finding's id and not the iterator, because the dialog can
    // stay open across a reload that clears findings. Assigning to issue_events puts the
    // subscription of an earlier form out of use.
    issue_events = cx.template subscribe<IssueFormEvent>(
        made, [id = found->id](FindingsView& self, const IssueFormEvent& event, Context<FindingsView>& fcx) {
            self.create_issue(fcx, id, event);
        });
    issue_form = made;
    return made;
}

// Works on its own handle to the form that was submitted. issue_form may be reset or name another
// form by the time GitHub answers, and the answer has to reach the dialog that asked.
void FindingsView::create_issue(Context<FindingsView>& cx, std::int64_t finding, const IssueFormEvent& event) {
    if (!issue_form) return;
    // The form stays filled in its dialog until GitHub has the issue.
    const Entity<IssueForm> sent = *issue_form;
    if (status) {
        sent.update(cx.app(),
                    [](IssueForm& f, Context<IssueForm>& fcx) { f.submit_failed(fcx, std::string(wait_for_github)); });
        return;
    }
    run_github_with(
        *this, cx, "Opening an issue",
        [handle = store, finding, event]() -> base::Result<std::string> {
            const std::uint64_t number =
                QM_TRY(review::open_issue_for_finding(handle, finding, event.title, event.body, event.assignees));
            // With number 12 and the assignees a and b the notice reads "Opened issue #12,
            // assigned to a, b"; without assignees it stops after the number.
            if (event.assignees.empty()) return fmt::format("Opened issue #{}", number);
            return fmt::format("Opened issue #{}, assigned to {}", number, fmt::join(event.assignees, ", "));
        },
        [sent](FindingsView& view, Context<FindingsView>& fcx, const base::Result<std::string>& outcome) {
            if (!outcome) {
                sent.update(fcx.app(), [&](IssueForm& f, Context<IssueForm>& icx) {
                    f.submit_failed(icx, github::error_text(outcome.error()));
                });
                return;
            }
            // Compared by entity id, so that a form opened while the request ran keeps its place
            // and its subscription.
            if (view.issue_form && view.issue_form->entity_id() == sent.entity_id()) {
                view.issue_form.reset();
                view.issue_events = {};
            }
            sent.update(fcx.app(), [](IssueForm& f, Context<IssueForm>& icx) { f.submit_succeeded(icx); });
        });
}

// The box starts with the text from rule_text, which draws on this one finding and is meant to be
// reworded before it is submitted.
void FindingsView::open_remember(Context<FindingsView>& cx, std::string label) {
    const auto found =
        std::find_if(findings.begin(), findings.end(), [&](const store::PrFinding& f) { return f.label == label; });
    if (found == findings.end()) return;
    open_ask(cx, finding_ask::Remember{std::move(label)}, rule_text(*found));
}

// The second way out of the remember editor: submit_ask stores the rule locally, while this one
// proposes it to the repository on GitHub. It does nothing for another kind of editor or for a
// blank text.
void FindingsView::propose_rule(Context<FindingsView>& cx) {
    if (!ask || !std::holds_alternative<finding_ask::Remember>(*ask)) return;
    // Trimmed here because the same text is later compared with the trimmed box in
    // close_editor_on_success.
    std::string rule(base::trim_unicode_space(reply_text));
    if (rule.empty()) return;
    if (status) {
        cx.emit(repo::Notice{repo::Notice::Kind::Warning, "Findings", std::string(wait_for_github)});
        return;
    }
    run_github_with(
        *this, cx, "Proposing the rule",
        [handle = store, pull = pull_ref, rule]() -> base::Result<std::string> {
            const std::string opened =
                QM_TRY(review::propose_repo_rule(handle, pull.host, pull.owner, pull.repo, rule));
            return "Opened " + opened;
        },
        close_editor_on_success(form_revision, rule));
}

// index is passed on unchanged, so it must be a position in the list of rules that learned was
// read from.
void FindingsView::forget_rule(Context<FindingsView>& cx, std::size_t index) {
    // The list read back after the write, as stored, says whether it took.
    auto writing =
        store::write_later(cx.app(), store, [repository = repository_of(pull_ref), index](const store::StoreHandle& s) {
            return review::forget_rule(s, repository, index);
        });
    cx.spawn([writing = std::move(writing)](WeakEntity<FindingsView> self, App& app) mutable -> Task<void> {
          const base::Result<void> forgotten = co_await std::move(writing);
          (void)self.update(app, [&](FindingsView& v, Context<FindingsView>& vcx) {
              // After the error notice the code goes on to reload, so the list is refreshed
              // whether or not the write succeeded.
              if (!forgotten)
                  vcx.emit(repo::Notice{repo::Notice::Kind::Error, "Findings",
                                        "Could not forget the rule: " + forgotten.error().with_causes()});
              v.reload(vcx);
          });
      }).detach();
}

// The common course for storing a rule or a wording. On failure the notice starts with refused,
// followed by the causes, and the editor stays as it is; on success the editor is emptied, the
// optional notice sent and the view reloaded.
void FindingsView::stored_then_answered(Context<FindingsView>& cx, std::string refused, Write write,
                                        std::optional<std::string> success) {
    auto writing = store::write_later(cx.app(), store, std::move(write));
    cx.spawn([writing = std::move(writing), refused = std::move(refused), success = std::move(success),
              revision = form_revision](WeakEntity<FindingsView> self, App& app) mutable -> Task<void> {
          const base::Result<void> written = co_await std::move(writing);
          (void)self.update(app, [&](FindingsView& v, Context<FindingsView>& vcx) {
              if (!written) {
                  vcx.emit(repo::Notice{repo::Notice::Kind::Error, "Findings",
                                        refused + ": " + written.error().with_causes()});
                  return;
              }
              // An editor opened again since keeps what it holds now.
              if (v.form_revision == revision) {
                  v.ask.reset();
                  v.reply_text.clear();
                  ++v.form_revision;
              }
              if (success) vcx.emit(repo::Notice{repo::Notice::Kind::Success, std::nullopt, *success});
              v.reload(vcx);
          });
      }).detach();
}

// Sends the editor's content where its kind belongs: a status to judge, a rule or wording to the
// store, a reply to GitHub. The checks differ by kind: a status may go without text, a rule needs
// text, a wording needs a title, and a reply needs both text and a finding that is still listed.
void FindingsView::submit_ask(Context<FindingsView>& cx) {
    if (!ask) return;
    // Text and label are copied up front, since the paths below may reset ask and reply_text
    // before their work is done.
    std::string text(base::trim_unicode_space(reply_text));
    const std::string label = ask_label(*ask);
    const auto found =
        std::find_if(findings.begin(), findings.end(), [&](const store::PrFinding& f) { return f.label == label; });
    auto answered = [&] {
        ask.reset();
        reply_text.clear();
        ++form_revision;
    };
    if (const auto* judged = std::get_if<finding_ask::Status>(&*ask)) {
        // A status needs no reason.
        const std::string with = judged->status;
        // judge clears ask by itself, so this follow-up only empties the box and raises the
        // revision. It runs once the judgement is accepted, which keeps the reason in place after
        // a failed write.
        judge(cx, label, with, text, [](FindingsView& v) {
            v.reply_text.clear();
            ++v.form_revision;
        });
        return;
    }
    if (std::holds_alternative<finding_ask::Remember>(*ask)) {
        if (text.empty()) return;
        // Remembered whether or not it was already: the list has no duplicates.
        // The editor keeps the rule when it could not be stored.
        stored_then_answered(
            cx, "Could not remember the rule",
            [repository = repository_of(pull_ref), text](const store::StoreHandle& s) {
                return review::learn_rule(s, repository, text);
            },
            "Remembered: later reviews of this repository are told.");
        return;
    }
    if (std::holds_alternative<finding_ask::Edit>(*ask)) {
        std::string title(base::trim_unicode_space(edit_title));
        if (found == findings.end() || title.empty()) return;
        if (found->id == 0) {
            answered();
            reload(cx);
            return;
        }
        // The editor keeps the wording until the store has it.
        stored_then_answered(
            cx, "Could not save the wording",
            [id = found->id, title, text](const store::StoreHandle& s) {
                return store::set_finding_text(s, id, title, text);
            },
            std::nullopt);
        return;
    }
    if (text.empty() || found == findings.end()) return;
    // The box stays as typed until GitHub has the reply; one typed while
    // another action runs is kept, and the user told to send it again.
    if (status) {
        cx.emit(repo::Notice{repo::Notice::Kind::Warning, "Findings", std::string(wait_for_github)});
        return;
    }
    // Captures a copy of the finding and the trimmed text. The revision taken here lets
    // close_editor_on_success leave alone an editor opened in the meantime.
    run_github_with(
        *this, cx, "Replying",
        [handle = store, pull = pull_ref, finding = *found, text]() -> base::Result<std::string> {
            QM_TRY(review::reply_to_finding(handle, pull, finding, text));
            return std::string("Reply posted");
        },
        close_editor_on_success(form_revision, text));
}

namespace {

// Cuts code into lines without their endings: "a\r\nb\n" loses its trailing space first and gives
// "a" and "b". Blank lines before the last line of text are kept as empty strings, so the layout
// of the code is preserved.
std::vector<std::string> split_code(std::string_view text) {
    std::vector<std::string> lines;
    text = base::trim_unicode_space_end(text);
    if (text.empty()) return lines;
    for (std::size_t start = 0;;) {
        const std::size_t feed = text.find('\n', start);
        // With no further line feed the length is npos, which makes substr take the rest of the
        // text; the loop then ends after adding that last line.
        std::string_view line = text.substr(start, feed == std::string_view::npos ? feed : feed - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (feed == std::string_view::npos) return lines;
        start = feed + 1;
    }
}

}  // namespace

// Lays the quoted code and its suggested replacement out like a diff, with the mark as the first
// character. Evidence "x = 1" with the fix "x = 2" gives "-x = 1" and "+x = 2"; with no fix it
// gives " x = 1". The two are not matched line by line, so a line they share appears once with
// each mark.
std::vector<std::string> finding_code_lines(const store::PrFinding& finding) {
    std::vector<std::string> lines;
    if (base::is_blank(finding.evidence)) return lines;
    // Split before the evidence is written out, because whether a fix exists decides the mark on
    // the evidence lines.
    const std::vector<std::string> fix = split_code(review::strip_fence(finding.suggested_code));
    for (const std::string& line : split_code(finding.evidence)) lines.push_back((fix.empty() ? " " : "-") + line);
    for (const std::string& line : fix) lines.push_back("+" + line);
    return lines;
}

// Emits a request only for a stored finding whose status came from the author and whose claim is
// still empty, so a claim already filled in does not lead to another request.
void FindingsView::check_claim(Context<FindingsView>& cx, std::string_view label) {
    const auto found =
        std::find_if(findings.begin(), findings.end(), [&](const store::PrFinding& f) { return f.label == label; });
    if (!review || found == findings.end() || found->id == 0 || found->status_source != "author" ||
        !found->claim.empty())
        return;
    cx.emit(FindingsEvent{findings_event::CheckClaim{found->id}});
}

// Goes through the editor rather than posting directly, so the draft gets the same checks as a
// typed reply. If another action is running or the posting fails, the text is still in the box.
// Whatever the editor held before is replaced.
void FindingsView::post_drafted_reply(Context<FindingsView>& cx, std::string label, std::string text) {
    edit_drafted_reply(cx, std::move(label), std::move(text));
    submit_ask(cx);
}

void FindingsView::edit_drafted_reply(Context<FindingsView>& cx, std::string label, std::string text) {
    open_ask(cx, finding_ask::Reply{std::move(label)}, std::move(text));
}

void FindingsView::finish_github_task(Context<FindingsView>& cx, base::Result<std::string> outcome) {
    // Cleared for success and failure alike; otherwise a failed operation would block the GitHub
    // actions that test status.
    status.reset();
    if (!outcome) {
        cx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub", github::error_text(outcome.error())});
    } else if (!outcome->empty()) {
        cx.emit(repo::Notice{repo::Notice::Kind::Success, std::nullopt, std::move(*outcome)});
    }
    // A shared review comes from the conversation, which the finished action may have changed, so
    // it is looked up again in the background. The reload below does not wait for that; a second
    // one follows if something is found.
    if (shows_shared()) load_shared_review(cx);
    reload(cx);
}

}  // namespace pulls
