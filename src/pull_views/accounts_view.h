#pragma once

// The GitHub accounts page as drawn: each saved account with its token
// check, the form that adds one with the link to GitHub's token page, and
// the review-request choices. The model (`pulls::AccountsPage`) keeps the
// truth; this view keeps the three inputs. Until the settings dialog exists
// it opens in a plain dialog of the kit.

#include <cstdint>

#include "gui/input.h"
#include "gui/window.h"
#include "pulls/accounts_page.h"
#include "runtime/app.h"

namespace pull_views {

struct AccountsView {
    static runtime::Entity<AccountsView> create(runtime::App& app, runtime::Entity<pulls::AccountsPage> page);

    runtime::Entity<pulls::AccountsPage> page;
    gui::TextInput host;
    gui::TextInput token;
    gui::TextInput api_url;
    std::uint64_t form_revision = 0;
    runtime::Subscription page_observation;

    gui::Element render(gui::Window& window, runtime::Context<AccountsView>& cx);
};

// The page in a dialog of the window ("github-accounts-dialog").
std::uint64_t open_accounts_dialog(gui::Window& window, runtime::App& app, const store::StoreHandle& store);

}  // namespace pull_views
