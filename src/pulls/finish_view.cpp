/*
 * Runs the dialog that finishes a pull request review: it gathers ticked findings, unsent line
 * comments, a note and a closing event, and sends them to GitHub. The choices live in the view.
 * `can_send`, `summary_line` and `to_send` each derive from them and must agree, so a change to
 * one usually means a change to all three. `send` works on copies in a background job and brings
 * the outcome back to `finish_send`, which also takes the result of a send begun by an earlier
 * dialog, reported through `on_door_change`. Choices, note and remaining comments are kept in the
 * store, so the next dialog for the pull request starts from them.
 */
#include "pulls/finish_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "github/client.h"
#include "github/writes.h"
#include "review/classes.h"
#include "store/kept_typing.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

// Empty for a missing key, unreadable JSON and a value that is not a boolean alike, so the caller
// picks the default; `create` takes true for both of its switches.
std::optional<bool> read_bool_setting(const store::StoreHandle& store, std::string_view key) {
    const std::optional<std::string> stored = store::get_setting(store, key);
    if (!stored) return std::nullopt;
    auto document = base::parse_json_document(*stored);
    if (!document || !document->value.is_boolean()) return std::nullopt;
    return document->value.get<bool>();
}

base::Result<void> write_bool_setting(const store::StoreHandle& store, std::string_view key, bool value) {
    return store::set_setting(store, key, base::Json(value));
}

// Gives one of four known words whatever the store holds: a missing, malformed or unknown value
// becomes "minor". `retick` ranks the word without checking it again.
std::string read_finish_least(const store::StoreHandle& store) {
    const std::optional<std::string> stored = store::get_setting(store, finish_least_key);
    if (!stored) return "minor";
    auto document = base::parse_json_document(*stored);
    if (!document || !document->value.is_string()) return "minor";
    const std::string word = document->value.get<std::string>();
    return word == "nit" || word == "minor" || word == "major" || word == "critical" ? word : "minor";
}

// "minor" has no branch of its own; it shares the last line with any unknown word, matching the
// fallback of `read_finish_least`.
std::string least_label(std::string_view least) {
    if (least == "nit") return "Tick: all";
    if (least == "major") return "Tick: major and above";
    if (least == "critical") return "Tick: critical only";
    return "Tick: minor and above";
}

// The first line that is not blank, trimmed: "\n  \n fix this\nmore" gives "fix this". A body of
// blank lines gives an empty string.
std::string draft_first_line(std::string_view body) {
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        const std::string_view line = base::trim_unicode_space(body.substr(0, end));
        if (!line.empty()) return std::string(line);
        // Must come before the prefix is cut: on a last line without a newline `end + 1` wraps to
        // 0, nothing would be removed, and a blank last line would loop forever.
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return {};
}

review::NewLineComment line_comment(const Draft& draft) {
    review::NewLineComment comment;
    comment.path = draft.path;
    comment.line = draft.line;
    comment.body = draft.body;
    // Only a comment on a range carries a start; for a single line both start fields stay unset.
    if (draft.start) {
        comment.start_line = draft.start;
        comment.start_side = "RIGHT";
    }
    return comment;
}

Entity<FinishView> FinishView::create(App& app, store::StoreHandle store, review::PullRef pull,
                                      std::optional<std::size_t> open_count, std::vector<store::PrFinding> findings,
                                      std::vector<Draft> drafts, bool own_pull, std::string read_commit) {
    // Order matters here: `retick` needs `findings` and `least` in place, and `message_key` reads
    // the `pull_ref` the constructor has just taken over.
    return app.new_entity<FinishView>([&](Context<FinishView>& cx) {
        FinishView view(std::move(pull), std::move(store));
        view.read_commit = std::move(read_commit);
        view.open_count = open_count;
        view.findings = std::move(findings);
        view.drafts = std::move(drafts);
        view.own_pull = own_pull;
        // What went up belongs to the pull request, not to this dialog.
        const auto standing = review::standing_review(view.store, view.pull_ref);
        // A standing review counts only when it was made for the commit this dialog read; one for
        // another commit is treated as none, and a whole review is sent.
        view.review_standing = standing && *standing == view.read_commit;
        view.least = read_finish_least(view.store);
        view.summary = read_bool_setting(view.store, finish_summary_key).value_or(true);
        view.clean = read_bool_setting(view.store, finish_clean_key).value_or(true);
        view.retick();
        const store::TypedFields kept = store::kept_typed(view.store, view.message_key());
        if (auto found = kept.find("message"); found != kept.end()) view.message = found->second;
        const DoorTarget target{
            .api_base = {}, .repo = {view.pull_ref.owner, view.pull_ref.repo}, .number = view.pull_ref.number};
        view.door_follow =
            follow_door(cx, target, [](FinishView& self, Context<FinishView>& vcx, const github::Door::Change& change) {
                self.on_door_change(vcx, change);
            });
        // A review still on its way from an earlier dialog blocks this one from the start.
        // `sending_from_door` records that its end will come through `on_door_change` and not from
        // this view's own task.
        view.sending_from_door = std::ranges::any_of(
            door_sends(target), [](const github::WriteKey& key) { return key.kind == github::WriteKind::Review; });
        view.sending = view.sending_from_door;
        return view;
    });
}

// One key for each pull request, so a note typed here is found by the next dialog. It is dropped
// only when a send succeeds.
std::string FinishView::message_key() const { return "review.finish.unsent." + review::pull_key(pull_ref); }

void FinishView::set_message(Context<FinishView>& cx, std::string text) {
    message = std::move(text);
    store::keep_typed(store, message_key(), {{"message", message}});
    cx.notify();
}

// Starts the ticks over from `least`, so ticks set by hand are lost. A lower rank is graver: with
// "major", critical and major findings are ticked, while minor and nit ones are not.
void FinishView::retick() {
    const int most = review::severity_rank(least);
    ticked.clear();
    for (const store::PrFinding& f : findings)
        if (review::severity_rank(f.severity) <= most) ticked.insert(f.label);
}

// A remembered choice that cannot be written still holds for this dialog.
void FinishView::set_least(Context<FinishView>& cx, std::string word) {
    least = std::move(word);
    // The job gets its own copy of the word, so a later change of `least` cannot alter what this
    // write stores.
    store::write_in_background(cx.app(), store, "keeping the least severity to send",
                               [value = least](const store::StoreHandle& s) {
                                   return store::set_setting(s, finish_least_key, base::Json(value));
                               });
    retick();
    cx.notify();
}

void FinishView::set_summary(Context<FinishView>& cx, bool on) {
    summary = on;
    store::write_in_background(cx.app(), store, "keeping the summary choice", [on](const store::StoreHandle& s) {
        return write_bool_setting(s, finish_summary_key, on);
    });
    cx.notify();
}

void FinishView::set_clean(Context<FinishView>& cx, bool on) {
    clean = on;
    store::write_in_background(cx.app(), store, "keeping the clean-up choice", [on](const store::StoreHandle& s) {
        return write_bool_setting(s, finish_clean_key, on);
    });
    cx.notify();
}

void FinishView::set_event(Context<FinishView>& cx, github::ReviewEvent value) {
    // GitHub lets nobody approve or request changes on their own pull request, so such a choice is
    // ignored and the event stays as it was.
    if (own_pull && value != github::ReviewEvent::Comment) return;
    event = value;
    cx.notify();
}

void FinishView::toggle_finding(Context<FinishView>& cx, const std::string& label, bool on) {
    if (on) {
        ticked.insert(label);
    } else {
        ticked.erase(label);
    }
    cx.notify();
}

// Stores the whole remaining list, copied at the time of the call, under the same key that `send`
// empties after a success. Call it after changing `drafts`, not before.
void FinishView::keep_drafts(Context<FinishView>& cx) const {
    store::write_in_background(cx.app(), store, "keeping the review comments not sent yet",
                               [key = "review.drafts." + review::pull_key(pull_ref),
                                kept = drafts](const store::StoreHandle& s) { return save_drafts(s, key, kept); });
}

void FinishView::drop_draft(Context<FinishView>& cx, std::size_t index) {
    // An index past the end, such as one from a list drawn before a removal, changes nothing.
    if (index >= drafts.size()) return;
    drafts.erase(drafts.begin() + static_cast<std::ptrdiff_t>(index));
    keep_drafts(cx);
    // With nothing of it left to send, the standing review is done with.
    if (review_standing && drafts.empty()) {
        review_standing = false;
        store::write_in_background(cx.app(), store, "forgetting the standing review",
                                   [key = review::standing_key(pull_ref)](const store::StoreHandle& s) {
                                       return store::set_setting(s, key, base::Json(nullptr));
                                   });
    }
    // The holder gets the shortened list, so that its own copy does not bring the dropped comment
    // back.
    cx.emit(FinishEvent{finish_event::DraftsChanged{drafts}});
    cx.notify();
}

// An unknown `open_count` is not a clean case: the count must be known and zero, with no findings
// listed either.
bool FinishView::clean_case() const { return open_count && *open_count == 0 && findings.empty(); }

// A hold from GitHub wins over everything. With a standing review only unsent line comments count.
// Otherwise an approval or a request for changes may go out bare, while a plain comment needs a
// tick, a draft, a note that is not blank, or the clean case with `clean` on.
bool FinishView::can_send() const {
    if (held_until) return false;
    if (review_standing) return !drafts.empty();
    return event != github::ReviewEvent::Comment || !ticked.empty() || !drafts.empty() || !message_text().empty() ||
           (clean_case() && clean);
}

std::string FinishView::message_text() const { return std::string(base::trim_unicode_space(message)); }

review::SendOptions FinishView::to_send() const {
    review::SendOptions options;
    options.read_commit = read_commit;
    options.moved_on_ok = moved_on_ok;
    // The review itself is already up, so text, labels, event and summary keep their defaults and
    // only the line comments are passed on.
    if (review_standing) {
        for (const Draft& draft : drafts) options.drafts.push_back(line_comment(draft));
        return options;
    }
    options.text = message_text();
    options.labels.assign(ticked.begin(), ticked.end());
    for (const Draft& draft : drafts) options.drafts.push_back(line_comment(draft));
    options.event = event;
    // `summary` has a say only when something is ticked, `clean` only in the clean case. An
    // approval with drafts but no ticks therefore posts no summary comment, unless the clean case
    // asks for one.
    options.summary_comment = (summary && !ticked.empty()) || (clean_case() && clean);
    return options;
}

std::string FinishView::summary_line() const {
    // Checked before `can_send`, which is also false during a hold; otherwise the user would be
    // told to tick something when only waiting helps.
    if (held_until) return github::held_sentence(*held_until);
    if (review_standing)
        return drafts.size() == 1
                   ? "The review stands on GitHub: sends the comment on the code that did not go up."
                   : fmt::format("The review stands on GitHub: sends the {} comments on the code that did not go up.",
                                 drafts.size());
    if (!can_send())
        return own_pull ? "Nothing to send yet: write a note, or comment on lines in Files."
                        : "Nothing to send yet: tick a finding, write a note, or choose how it ends.";
    // Two ticked findings and one draft, approved with `summary` on, read "Sends an approval with
    // 3 comments on the code, in one post, and a summary comment."
    const std::size_t comments = ticked.size() + drafts.size();
    if (event == github::ReviewEvent::Comment && comments == 0 && message_text().empty() && clean_case() && clean)
        return "Posts a comment: what the agent reviewed, and that nothing is open.";
    std::string line = event == github::ReviewEvent::Approve          ? "Sends an approval"
                       : event == github::ReviewEvent::RequestChanges ? "Sends a request for changes"
                                                                      : "Sends a review";
    if (comments == 1) line += " with 1 comment on the code";
    if (comments > 1) line += fmt::format(" with {} comments on the code", comments);
    line += ", in one post";
    if (to_send().summary_comment) line += ", and a summary comment";
    return line + ".";
}

void FinishView::send(Context<FinishView>& cx) {
    if (sending || !can_send()) return;
    // Asked before anything leaves: when this returns a message, it is shown as the error and
    // nothing is sent.
    if (auto before = drafts_written_before(drafts, read_commit)) {
        error = std::move(*before);
        cx.notify();
        return;
    }
    // Set before the job starts, so a second call returns at the guard above instead of posting
    // twice.
    sending = true;
    error.reset();
    cx.notify();
    struct Sent {
        base::Result<std::string> outcome;
        std::vector<Draft> posted;
        bool review_posted = false;
        std::optional<std::chrono::system_clock::time_point> limited;
    };
    // `to_send` runs here, before the job starts, and the job holds only copies, so edits made
    // while it runs do not change what is sent.
    auto job = cx.background().spawn([handle = store, pull = pull_ref, options = to_send(), drafts = drafts]() {
        std::vector<std::size_t> went;
        bool review_posted = false;
        base::Result<std::string> sent = review::send_review(handle, pull, options, &went, &review_posted);
        // Only a review GitHub took forgets the unsent comments.
        if (sent)
            if (auto forgot = save_drafts(handle, "review.drafts." + review::pull_key(pull), {}); !forgot)
                QM_WARN("forgetting the review comments sent failed: {}", forgot.error().with_causes());
        // `went` holds positions in the sent list. `to_send` adds the drafts in their own order,
        // so the same positions fit the copied `drafts`.
        std::vector<Draft> posted;
        for (const std::size_t at : went)
            if (at < drafts.size()) posted.push_back(drafts[at]);
        // A limit GitHub named holds the send until its time.
        std::optional<std::chrono::system_clock::time_point> limited;
        if (!sent)
            if (auto client = review::client_for_pull(handle, pull))
                limited = github::limited_until(client->client.api_base());
        return Sent{std::move(sent), std::move(posted), review_posted, limited};
    });
    send_task = cx.spawn([job = std::move(job)](WeakEntity<FinishView> weak, App& app) mutable -> Task<void> {
        Sent sent = co_await std::move(job);
        (void)weak.update(app, [&](FinishView& view, Context<FinishView>& vcx) {
            view.finish_send(vcx, std::move(sent.outcome), std::move(sent.posted), sent.review_posted, sent.limited);
        });
    });
}

void FinishView::read_again(Context<FinishView>& cx) {
    // Answers only after a send failed because the commit that was read is gone.
    if (read_gone) cx.emit(FinishEvent{finish_event::ReadAgain{}});
}

// The user's consent to send although the head has moved, accepted only after a send failed for
// that reason. `to_send` carries it in the options, and it holds for later sends until the read
// commit is found gone.
void FinishView::send_for_read_commit(Context<FinishView>& cx) {
    if (!head_moved) return;
    moved_on_ok = true;
    send(cx);
}

void FinishView::on_door_change(Context<FinishView>& cx, const github::Door::Change& change) {
    if (change.key.kind != github::WriteKind::Review) return;
    if (change.stage == github::Door::Change::Stage::Started) {
        // When this dialog's own send starts, `sending` is already true, so `sending_from_door`
        // stays false and the later changes of that send are ignored below.
        if (!sending) {
            sending = true;
            sending_from_door = true;
            cx.notify();
        }
        return;
    }
    // This dialog's own send ends in `finish_send`.
    if (!sending_from_door) return;
    sending_from_door = false;
    if (change.stage == github::Door::Change::Stage::Taken) {
        // Takes the same path as an own success: the kept note is forgotten and the holder is told
        // the review was sent.
        finish_send(cx, std::string("The review is on GitHub."), {}, true);
        return;
    }
    sending = false;
    error = "The review sent from the dialog before did not go through: sending it again first looks on GitHub for it.";
    cx.notify();
}

void FinishView::hold_until(Context<FinishView>& cx, std::chrono::system_clock::time_point until) {
    held_until = until;
    // A time already past gives a wait of zero, not a negative one.
    const auto wait = std::max(until - std::chrono::system_clock::now(), std::chrono::system_clock::duration::zero());
    hold_task = cx.spawn([wait](WeakEntity<FinishView> weak, App& app) -> Task<void> {
        // The cast to milliseconds cuts off the remainder, and the added second makes the timer
        // end after the limit and not just before it: 2500.7 ms becomes 3500 ms.
        co_await app.timer(std::chrono::duration_cast<std::chrono::milliseconds>(wait) + std::chrono::seconds(1));
        (void)weak.update(app, [](FinishView& view, Context<FinishView>& vcx) {
            view.held_until.reset();
            vcx.notify();
        });
    });
    cx.notify();
}

void FinishView::finish_send(Context<FinishView>& cx, base::Result<std::string> outcome, std::vector<Draft> posted,
                             bool review_posted, std::optional<std::chrono::system_clock::time_point> limited) {
    sending = false;
    if (limited) hold_until(cx, *limited);
    // Both flags are set anew by each outcome, so an earlier failure's offer to send anyway or to
    // read again does not linger after a different result.
    head_moved = !outcome && outcome.error().is(review::PostingErrorKind::HeadMoved);
    read_gone = !outcome && outcome.error().is(review::PostingErrorKind::ReadCommitGone);
    // Consent to send for the read commit is worthless once that commit is gone, so it is
    // withdrawn.
    if (read_gone) moved_on_ok = false;
    if (!outcome) {
        error = github::error_text(outcome.error());
        // The review went up though something after it failed. From here on the dialog sends only
        // the remaining line comments, and a retry does not post the review a second time.
        if (review_posted) review_standing = true;
        // Drafts that went up before the failure are not sent again.
        if (!posted.empty()) {
            // Matched by value, since `drafts` may have changed during the send and positions
            // would no longer fit. One entry is removed for each posted draft, so of two identical
            // comments with one posted, one remains.
            for (const Draft& draft : posted)
                if (auto found = std::find(drafts.begin(), drafts.end(), draft); found != drafts.end())
                    drafts.erase(found);
            keep_drafts(cx);
            cx.emit(FinishEvent{finish_event::DraftsChanged{drafts}});
        }
    } else {
        // Only success drops the note; after a failure it stays in the box and in the store for
        // the next try.
        store::forget_typed(store, message_key());
        cx.emit(FinishEvent{finish_event::Sent{std::move(*outcome)}});
    }
    cx.notify();
}

}  // namespace pulls
