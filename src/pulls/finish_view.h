#pragma once

// Finishing the review of one pull request: how it ends on GitHub, which
// of the agent's unsent findings go out as line comments in the user's
// name (ticked from the least severity kept for next time), the user's own
// unsent line comments, a note to the author and whether a summary comment
// goes with it. The send runs off the UI thread, one at a time. Headless:
// the dialog is drawn by `pull_views`, which keeps the note's input and
// writes its text into `message`.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "github/records.h"
#include "pulls/door_sends.h"
#include "pulls/files_tab.h"
#include "review/posting.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/reviews.h"

namespace pulls {

inline constexpr std::string_view finish_least_key = "review.finish.least";
inline constexpr std::string_view finish_summary_key = "review.finish.summary";
inline constexpr std::string_view finish_clean_key = "review.finish.clean";

// None when the key is absent, null or not exactly one JSON boolean.
std::optional<bool> read_bool_setting(const store::StoreHandle& store, std::string_view key);
[[nodiscard]] base::Result<void> write_bool_setting(const store::StoreHandle& store, std::string_view key, bool value);
// The stored least severity, "minor" unless it reads as one of the four words.
std::string read_finish_least(const store::StoreHandle& store);
// "Tick: all", "Tick: minor and above" ...
std::string least_label(std::string_view least);

namespace finish_event {
struct Sent {
    std::string message;
};
struct DraftsChanged {
    std::vector<Draft> drafts;
};
// The commit read is gone from GitHub: the user asks to read Files again.
struct ReadAgain {};
}  // namespace finish_event
using FinishEvent = std::variant<finish_event::Sent, finish_event::DraftsChanged, finish_event::ReadAgain>;

struct FinishView {
    FinishView(review::PullRef pull, store::StoreHandle handle) : pull_ref(std::move(pull)), store(std::move(handle)) {}
    // `open_count` counts the open findings of the user's own stored round,
    // none without one; `findings` are those that can still be sent.
    static runtime::Entity<FinishView> create(runtime::App& app, store::StoreHandle store, review::PullRef pull,
                                              std::optional<std::size_t> open_count,
                                              std::vector<store::PrFinding> findings, std::vector<Draft> drafts,
                                              bool own_pull, std::string read_commit = {});

    review::PullRef pull_ref;
    store::StoreHandle store;
    std::optional<std::size_t> open_count;
    std::vector<store::PrFinding> findings;
    std::vector<Draft> drafts;
    std::string least = "minor";
    std::set<std::string> ticked;
    // The note's text, written by the drawing on every edit.
    std::string message;
    // On the user's own pull request the review can only end as a comment.
    bool own_pull = false;
    bool summary = true;
    bool clean = true;
    bool sending = false;
    // `sending` mirrors a review an earlier dialog on this pull request left
    // going, which the door still waits on.
    bool sending_from_door = false;
    DoorFollow door_follow;
    // An earlier send put the review itself (verdict and note) on GitHub but
    // not all its comments: sending again sends only the kept comments.
    bool review_standing = false;
    // The head commit of the Files the user read; the review goes to it.
    std::string read_commit;
    // The last send found the pull request moved on from `read_commit`;
    // `moved_on_ok` once the user chose to send for it all the same.
    bool head_moved = false;
    bool moved_on_ok = false;
    // The last send found the commit read no longer on GitHub.
    bool read_gone = false;
    github::ReviewEvent event = github::ReviewEvent::Comment;
    // GitHub's rate limit holds until then: the send waits, and says so.
    std::optional<std::chrono::system_clock::time_point> held_until;
    runtime::Task<void> send_task;
    runtime::Task<void> hold_task;
    std::optional<std::string> error;

    void retick();
    void set_least(runtime::Context<FinishView>& cx, std::string word);
    void set_summary(runtime::Context<FinishView>& cx, bool on);
    void set_clean(runtime::Context<FinishView>& cx, bool on);
    void set_event(runtime::Context<FinishView>& cx, github::ReviewEvent value);
    void toggle_finding(runtime::Context<FinishView>& cx, const std::string& label, bool on);
    void drop_draft(runtime::Context<FinishView>& cx, std::size_t index);
    // The drafts as they stand, kept on the store's writer lane (tried again
    // while the database is locked): a draft dropped or sent stays gone.
    void keep_drafts(runtime::Context<FinishView>& cx) const;
    // The own round has no open finding left.
    bool clean_case() const;
    bool can_send() const;
    std::string message_text() const;
    // What the user typed to the author, kept as typed (under
    // `message_key`) until the review is sent, and found again by the next
    // dialog on the same pull request.
    void set_message(runtime::Context<FinishView>& cx, std::string text);
    std::string message_key() const;
    // What `send` hands to GitHub, from the choices as they stand.
    review::SendOptions to_send() const;
    // The footer's account of what a send would post, or why nothing can be.
    std::string summary_line() const;
    void send(runtime::Context<FinishView>& cx);
    // After the head moved on: sends for the commit the user read.
    void send_for_read_commit(runtime::Context<FinishView>& cx);
    // After the commit read went: closes the review for Files to be read again.
    void read_again(runtime::Context<FinishView>& cx);
    // `posted`: the drafts that stand on GitHub although the send failed;
    // `review_posted`: whether the review itself does.
    void finish_send(runtime::Context<FinishView>& cx, base::Result<std::string> outcome, std::vector<Draft> posted,
                     bool review_posted, std::optional<std::chrono::system_clock::time_point> limited = std::nullopt);
    // The door told a change of a send on this pull request.
    void on_door_change(runtime::Context<FinishView>& cx, const github::Door::Change& change);
    // Holds the send until `until`, then frees it.
    void hold_until(runtime::Context<FinishView>& cx, std::chrono::system_clock::time_point until);
};

// The first line of a draft's body that is not blank, trimmed.
std::string draft_first_line(std::string_view body);
review::NewLineComment line_comment(const Draft& draft);

}  // namespace pulls
