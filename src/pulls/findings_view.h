#pragma once

// The findings of a pull request's newest finished agent review as the
// Findings tab shows them: read from the store, narrowed by the filter, and
// judged one at a time, each judgement written to the store at once (the
// review's verdict follows). Headless: the drawing is `pull_views`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "review/posting.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/reviews.h"

namespace pulls {

enum class FindingsFilter : std::uint8_t { Open = 0, Done = 1, All = 2 };

// The status words a finding can be judged with.
inline constexpr std::string_view finding_statuses[] = {"open", "fixed", "wont_fix", "not_problem"};
// "Open", "Fixed", "Won't fix", "Not a problem"; the word itself otherwise.
std::string status_words(std::string_view status);

struct FindingsView {
    FindingsView(review::PullRef pull, store::StoreHandle handle)
        : pull_ref(std::move(pull)), store(std::move(handle)) {}
    static runtime::Entity<FindingsView> create(runtime::App& app, store::StoreHandle store, review::PullRef pull);

    review::PullRef pull_ref;
    store::StoreHandle store;
    std::optional<store::PrReview> review;
    // In the store's order; empty without a review.
    std::vector<store::PrFinding> findings;
    FindingsFilter filter = FindingsFilter::Open;
    // The finding whose reply box is open, and the box's text.
    std::optional<std::string> replying;
    std::string reply_text;
    // The running GitHub operation's label; one at a time.
    std::optional<std::string> status;
    runtime::Task<void> github_task;

    // Reads the newest finished review and its findings again; a failed read
    // leaves no review.
    void reload(runtime::Context<FindingsView>& cx);
    std::vector<const store::PrFinding*> visible() const;
    void set_filter(runtime::Context<FindingsView>& cx, FindingsFilter value);
    // Judges the finding `label`; a failed write is a notice.
    void judge(runtime::Context<FindingsView>& cx, std::string_view label, std::string_view status,
               std::string_view reason = {});

    void start_reply(runtime::Context<FindingsView>& cx, std::string label);
    void cancel_reply(runtime::Context<FindingsView>& cx);
    // Posts the box's text where the finding lives on GitHub.
    void send_reply(runtime::Context<FindingsView>& cx);
    void finish_github_task(runtime::Context<FindingsView>& cx, base::Result<void> outcome, std::string done);
};

}  // namespace pulls
