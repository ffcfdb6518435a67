/*
 * Keeps one pull request's walkthrough in step with the store. Creation and the arrival of a newly
 * loaded pull request both end in the same load, which notifies on each of its paths and clears
 * the in-progress flag. A wish for a new walkthrough or for a file leaves as an emitted event.
 */
#include "pulls/walkthrough_view.h"

#include <fmt/format.h>

#include "review/markers.h"
#include "store/reviews.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;

Entity<WalkthroughView> WalkthroughView::create(App& app, store::StoreHandle store, std::string host, std::string owner,
                                                std::string name, std::uint64_t number, std::string address,
                                                std::vector<std::string> files) {
    return app.new_entity<WalkthroughView>([&](Context<WalkthroughView>& cx) {
        // Moves out of create's own parameters by reference, so this builder has to run once,
        // before create returns.
        WalkthroughView view(std::move(store), std::move(host), std::move(owner), std::move(name), number,
                             std::move(address));
        view.load(cx, files);
        return view;
    });
}

void WalkthroughView::load(Context<WalkthroughView>& cx, const std::vector<std::string>& paths) {
    if (!paths.empty()) files = paths;
    in_progress = false;
    const runtime::App& app = cx;
    if (const auto* author = app.try_global<WalkthroughAuthor>(); author && author->name)
        agent_name = author->name(app);
    const store::PullKey key{.host = host, .owner = owner, .repo = name, .number = static_cast<std::int64_t>(number)};
    auto found = store::latest_finished_review(store, key, "walkthrough");
    // The outer test is the store read, the inner one whether a finished round exists.
    if (!found || !*found) {
        unreadable = false;
        walkthrough.reset();
        cx.notify();
        return;
    }
    const store::PrReview& round = **found;
    std::optional<std::string> markdown = review::Walkthrough::from_json(round.data);
    if (!markdown) {
        unreadable = true;
        walkthrough.reset();
        cx.notify();
        return;
    }
    unreadable = false;
    std::string text = review::link_code_refs(*markdown, files, address, round.head_sha);
    // Taken before the old walkthrough is replaced. With none kept, the count goes from 0 to 1; at
    // revision 3, the same text stays 3 and changed text becomes 4.
    std::uint64_t revision = walkthrough ? walkthrough->revision : 0;
    if (!walkthrough || walkthrough->text != text) ++revision;
    walkthrough = LoadedWalkthrough{
        .markdown = std::move(*markdown), .head_sha = round.head_sha, .text = std::move(text), .revision = revision};
    cx.notify();
}

void WalkthroughView::take_pull(Context<WalkthroughView>& cx, github::PullRequest next,
                                std::vector<std::string> paths) {
    // Set before load, whose notify then covers both the new head and the reloaded text.
    pull = std::move(next);
    load(cx, paths);
}

void WalkthroughView::open_link(Context<WalkthroughView>& cx, std::string_view target) {
    // The line a link may name is not followed: the file is shown whole.
    if (auto link = review::parse_file_link(target)) cx.emit(WalkthroughFileOpened{std::move(link->first)});
}

void WalkthroughView::ask(Context<WalkthroughView>& cx) {
    if (!pull) return;
    in_progress = true;
    cx.emit(pull_action::Walkthrough{*pull});
    cx.notify();
}

// False until both a walkthrough and a pull request are there to compare.
bool WalkthroughView::outdated() const { return walkthrough && pull && walkthrough->head_sha != pull->head.sha; }

}  // namespace pulls
