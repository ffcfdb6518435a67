#include "pull_views/accounts_view.h"

#include <fmt/format.h>

#include <QUrl>

#include "base/log.h"
#include "base/text.h"
#include "gui/services.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/indicators.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "ui/tip.h"

namespace pull_views {

using pulls::AccountsPage;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

gui::Element account_row(gui::Window& window, App& app, const WeakEntity<AccountsPage>& page,
                         const github::Account& account, const AccountsPage& model) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element texts = gui::div()
                             .flex_col()
                             .flex_1()
                             .min_w(gui::px(0))
                             .child(gui::div().text_sm().child(account.host))
                             .child(gui::div().text_xs().text_color(muted).child(
                                 fmt::format("Signed in as {} \u00b7 token in the system keychain", account.login)));
    gui::Element status = gui::div().id("account-status").flex_none();
    if (auto found = model.statuses.find(account.id); found != model.statuses.end()) {
        if (std::holds_alternative<pulls::account_status::Checking>(found->second)) {
            status.child(kit::spinner(window, "account-checking").small());
        } else if (std::holds_alternative<pulls::account_status::Ok>(found->second)) {
            status.child(gui::svg("icons/circle-check.svg")
                             .id("account-ok")
                             .size(gui::rem(1))
                             .text_color(kit::color(app, "success.background")));
        } else {
            const auto& failed = std::get<pulls::account_status::Failed>(found->second);
            texts.child(gui::div()
                            .id("account-failure")
                            .text_xs()
                            .whitespace_normal()
                            .text_color(kit::color(app, "danger.background"))
                            .child(failed.message));
            if (!failed.detail.empty())
                texts.child(gui::div()
                                .id("account-failure-detail")
                                .text_xs()
                                .whitespace_normal()
                                .text_color(muted)
                                .child(failed.detail));
            status.child(gui::svg("icons/triangle-alert.svg")
                             .id("account-failed")
                             .size(gui::rem(1))
                             .text_color(kit::color(app, "danger.background")));
        }
    }
    return gui::div()
        .id("account-" + account.id)
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .py(gui::rem(0.5))
        .px(gui::rem(0.75))
        .set(kit::bordered_look(app))
        .child(gui::svg("icons/git-pull-request.svg").size(gui::rem(1)).flex_none().text_color(muted))
        .child(std::move(texts))
        .child(std::move(status))
        .child(kit::button(window, "remove-" + account.id)
                   .label("Remove")
                   .ghost()
                   .small()
                   .on_click([page, id = account.id](const gui::ClickEvent&, gui::Window&, App& a) {
                       page.update_if_live(a, [&](AccountsPage& p, auto& cx) { p.remove_account(cx, id); });
                   }));
}

void follow(const gui::TextInput& input, const WeakEntity<AccountsPage>& page, std::string AccountsPage::*field) {
    input.on_event([page, field](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
        if (event != gui::TextInputEvent::Changed) return;
        page.update_if_live(app, [&](AccountsPage& p, Context<AccountsPage>& cx) {
            p.*field = text;
            // The add button follows the token's text.
            cx.notify();
        });
    });
}

}  // namespace

Entity<AccountsView> AccountsView::create(App& app, Entity<AccountsPage> page) {
    return app.new_entity<AccountsView>([&](Context<AccountsView>& cx) {
        AccountsView view{.page = page,
                          .host = gui::TextInput({.placeholder = "Host: github.com, or your GitHub Enterprise host"}),
                          // Masked: the token is drawn and read out as stars and never copied out.
                          .token = gui::TextInput({.placeholder = "Personal access token", .masked = true}),
                          .api_url = gui::TextInput({.placeholder = "API URL (optional, e.g. https://host/api/v3)"}),
                          .form_revision = 0,
                          .page_observation = {}};
        follow(view.host, page.downgrade(), &AccountsPage::host);
        follow(view.token, page.downgrade(), &AccountsPage::token);
        follow(view.api_url, page.downgrade(), &AccountsPage::api_url);
        view.page_observation = cx.observe(page, [](AccountsView&, Context<AccountsView>& vcx) { vcx.notify(); });
        return view;
    });
}

gui::Element AccountsView::render(gui::Window& window, Context<AccountsView>& cx) {
    App& app = cx.app();
    const AccountsPage& model = page.read(app);
    const WeakEntity<AccountsPage> weak = page.downgrade();
    if (model.form_revision != form_revision) {
        form_revision = model.form_revision;
        host.model().set_text(model.host);
        token.model().set_text(model.token);
        api_url.model().set_text(model.api_url);
    }
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element list = gui::div().id("accounts-list").flex_col().gap(gui::rem(0.25));
    if (model.accounts.empty())
        list.child(gui::div()
                       .id("accounts-empty")
                       .text_sm()
                       .text_color(muted)
                       .child("No accounts yet. Add one to see and review pull requests here."));
    for (const auto& account : model.accounts) list.child(account_row(window, app, weak, account, model));

    const std::string token_link = pulls::token_page(model.host, model.api_url);
    gui::Element form =
        gui::div()
            .id("accounts-form")
            .flex_col()
            .gap(gui::rem(0.5))
            .p(gui::rem(0.75))
            .rounded(gui::rem(0.375))
            .bg(kit::color(app, "muted.background"))
            .child(gui::div().text_sm().font_medium().child("Add an account"))
            .child(kit::text_field(window, "account-host", host).small())
            .child(kit::text_field(window, "account-token", token).small())
            .child(kit::text_field(window, "account-api-url", api_url).small())
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .child(kit::button(window, "create-token")
                                  .label("Create a token")
                                  .icon("icons/external-link.svg")
                                  .small()
                                  .tooltip(ui::wrap_tip_text("Opens your GitHub's token page (scopes: repo, read:org)"))
                                  .on_click([token_link](const gui::ClickEvent&, gui::Window&, App& a) {
                                      const auto& desktop = gui::services(a).desktop;
                                      if (!desktop) return;
                                      if (auto opened = desktop->open_url(QUrl(QString::fromStdString(token_link)));
                                          !opened)
                                          QM_WARN("opening the token page failed: {}", opened.error().with_causes());
                                  }))
                       .child(gui::div().flex_1())
                       .child(kit::button(window, "add-account")
                                  .label(model.adding ? "Checking\u2026" : "Add account")
                                  .primary()
                                  .small()
                                  .disabled(model.adding || base::trim_unicode_space(model.token).empty())
                                  .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                                      weak.update_if_live(a, [](AccountsPage& p, auto& pcx) { p.add_account(pcx); });
                                  })));
    if (model.notice)
        form.child(gui::div()
                       .id("accounts-notice")
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.375))
                       .text_xs()
                       .text_color(kit::color(app, "success.background"))
                       .child(gui::svg("icons/circle-check.svg").size(gui::rem(0.875)))
                       .child(*model.notice));
    if (model.error)
        form.child(gui::div()
                       .id("accounts-error")
                       .text_xs()
                       .whitespace_normal()
                       .text_color(kit::color(app, "danger.background"))
                       .child(*model.error));
    if (model.error && !model.error_detail.empty())
        form.child(gui::div()
                       .id("accounts-error-detail")
                       .text_xs()
                       .whitespace_normal()
                       .text_color(muted)
                       .child(model.error_detail));
    form.child(gui::div().text_xs().whitespace_normal().text_color(muted).child(
        "Quillmarch checks the token with the host, then keeps it in the system keychain. It talks only to the "
        "hosts you add."));

    gui::Element root = gui::div()
                            .id("accounts-page")
                            .flex_col()
                            .w_full()
                            .gap(gui::rem(0.75))
                            .child(std::move(list))
                            .child(std::move(form));
    if (!model.accounts.empty()) {
        const pulls::ReviewSettings settings = model.review_settings;
        auto note = [&](std::string text) {
            return gui::div().text_xs().whitespace_normal().pl(gui::rem(1.5)).text_color(muted).child(std::move(text));
        };
        root.child(gui::div()
                       .id("accounts-reviews")
                       .flex_col()
                       .gap(gui::rem(0.375))
                       .child(gui::div().text_sm().font_medium().child("When a pull request asks for your review"))
                       .child(kit::checkbox(window, "reviews-announce")
                                  .label("Tell me")
                                  .checked(settings.announce)
                                  .on_change([weak, settings](bool on, gui::Window&, App& a) {
                                      weak.update_if_live(a, [&](AccountsPage& p, auto& pcx) {
                                          p.set_review_settings(pcx, {on, settings.auto_review});
                                      });
                                  }))
                       .child(note("A system notification. The lists are read every few minutes while the app runs."))
                       .child(kit::checkbox(window, "reviews-auto")
                                  .label("Have an agent review it")
                                  .checked(settings.auto_review)
                                  .on_change([weak, settings](bool on, gui::Window&, App& a) {
                                      weak.update_if_live(a, [&](AccountsPage& p, auto& pcx) {
                                          p.set_review_settings(pcx, {settings.announce, on});
                                      });
                                  }))
                       .child(note("With the default agent and review template, on its own copy of the repository. "
                                   "It only reads: nothing is sent to GitHub until you finish the review. Three run at "
                                   "a time. Drafts and bots' pull requests are left alone.")));
    }
    return root;
}

std::uint64_t open_accounts_dialog(gui::Window& window, App& app, const store::StoreHandle& store) {
    auto view = AccountsView::create(app, AccountsPage::create(app, store));
    return kit::open_dialog(window,
                            kit::Dialog{.id = "github-accounts-dialog",
                                        .title = "GitHub",
                                        .body =
                                            [view](gui::Window&, App&) {
                                                return gui::div()
                                                    .flex_col()
                                                    .max_h(gui::rem(34))
                                                    .overflow_y_scroll()
                                                    .pr(gui::rem(0.5))
                                                    .child(gui::view(view));
                                            },
                                        .width = gui::rem(36),
                                        .buttons = {kit::DialogButton{.id = "github-accounts-done", .label = "Done"}}});
}

}  // namespace pull_views
