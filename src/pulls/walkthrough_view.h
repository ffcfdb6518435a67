#pragma once

// The walkthrough of one pull request: the briefing an agent wrote before
// the review, as its newest finished round stores it, with its code
// references made into links at the commit it was written for. Loading is
// synchronous on the UI thread (one store read); asking for a new one is a
// request for the holder. Headless: the drawing is `pull_views`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "github/records.h"
#include "pulls/pull_action.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/handle.h"

namespace pulls {

struct LoadedWalkthrough {
    std::string markdown;
    // The commit the walkthrough was written for.
    std::string head_sha;
    // The Markdown with its links put in.
    std::string text;
    // Bumped only when `text` changed, so an unchanged walkthrough is not
    // laid out again by the drawing.
    std::uint64_t revision = 0;
};

// A file of the pull request named by a link in the walkthrough.
struct WalkthroughFileOpened {
    std::string path;
};

// Who writes new walkthroughs. The program installs it at start, since
// only it knows the agents; without it the view names nobody.
struct WalkthroughAuthor {
    std::function<std::string(const runtime::App&)> name;
};
QM_HOOK(pulls, WalkthroughAuthor);

struct WalkthroughView {
    WalkthroughView(store::StoreHandle handle, std::string host_name, std::string owner_name, std::string repo_name,
                    std::uint64_t pull_number, std::string web_address)
        : host(std::move(host_name)),
          owner(std::move(owner_name)),
          name(std::move(repo_name)),
          address(std::move(web_address)),
          number(pull_number),
          store(std::move(handle)) {}
    // Loaded once when it is returned; `address` is the repository's web
    // address (`RepoLink::web_url`), which the code references link into.
    static runtime::Entity<WalkthroughView> create(runtime::App& app, store::StoreHandle store, std::string host,
                                                   std::string owner, std::string name, std::uint64_t number,
                                                   std::string address, std::vector<std::string> files = {});

    std::string host;
    std::string owner;
    std::string name;
    std::string address;
    std::uint64_t number = 0;
    std::optional<github::PullRequest> pull;
    std::vector<std::string> files;
    store::StoreHandle store;
    std::optional<LoadedWalkthrough> walkthrough;
    // The display name of the agent that would write the next one.
    std::string agent_name;
    // A finished walkthrough exists but its stored data cannot be read.
    bool unreadable = false;
    // Asked for, and not arrived yet.
    bool in_progress = false;

    // Reads the newest finished walkthrough again; an empty `paths` keeps
    // the files known before. A failed store read looks like none.
    void load(runtime::Context<WalkthroughView>& cx, const std::vector<std::string>& paths);
    // Takes the pull request as last loaded, then loads with its files.
    void take_pull(runtime::Context<WalkthroughView>& cx, github::PullRequest next, std::vector<std::string> paths);
    // Emits a `pull_action::Walkthrough`; nothing before a pull request is known.
    void ask(runtime::Context<WalkthroughView>& cx);
    // A clicked link naming a file of the program shows that file; any other
    // target is not ours to follow (web links are the drawing's).
    void open_link(runtime::Context<WalkthroughView>& cx, std::string_view target);
    // The pull request has commits the walkthrough was not written for.
    bool outdated() const;
};

}  // namespace pulls
