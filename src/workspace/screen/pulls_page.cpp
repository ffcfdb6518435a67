#include "workspace/screen/pulls_page.h"

#include "pull_views/accounts_view.h"
#include "pull_views/pulls_panel_view.h"
#include "pulls/pull_action.h"
#include "pulls/pulls_panel.h"
#include "workspace/github/github_screen.h"
#include "workspace/screen/changes_page.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using pulls::PullsPanel;

PullRequest summary_of(const github::PullRequest& pull) {
    return {.number = pull.number,
            .state = pull.state,
            .title = pull.title,
            .author_login = pull.user.login,
            .head_ref = pull.head.ref,
            .base_ref = pull.base.ref,
            .html_url = pull.html_url,
            .body = pull.body};
}

class PanelPage final : public PullsPage {
public:
    PanelPage(runtime::Entity<PullsPanel> panel, runtime::Entity<pull_views::PullsPanelView> view)
        : m_panel(std::move(panel)), m_view(std::move(view)) {}

    void listen(const store::StoreHandle& store, const PageContext& context, gui::Window& window, runtime::App& app) {
        m_changes = app.observe(m_panel, [changed = context.changed](runtime::App& a) {
            if (changed) changed(a);
        });
        m_events = app.subscribe<pulls::PullsEvent>(
            m_panel, [store, target = window.weak_handle()](const pulls::PullsEvent& event, runtime::App& a) {
                auto alive = target.lock();
                if (!alive || !*alive) return;
                // The accounts page opens in a dialog of its own until the
                // settings dialog holds it.
                if (std::holds_alternative<pulls::pulls_event::OpenSettings>(event)) {
                    pull_views::open_accounts_dialog(**alive, a, store);
                    return;
                }
                if (const auto* open = std::get_if<pulls::pulls_event::OpenChat>(&event)) {
                    open_chat_in_window((*alive)->id(), open->chat, a);
                    return;
                }
                // The panel sends every request with the repository it lists.
                const auto* request = std::get_if<pulls::pulls_event::Request>(&event);
                if (!request || !request->link) return;
                // A fix runs in a task; what is left is a chat's.
                if (hand_to_task((*alive)->id(), store, *request->link, request->action, a)) return;
                // Chats about a pull request run in the window's GitHub view,
                // in the pull request's checkout, never in this workspace.
                hand_to_github_view((*alive)->id(), *request->link, request->action, a);
            });
    }

    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(m_view); }
    std::vector<PullRequest> pull_requests(const runtime::App& app) const override {
        std::vector<PullRequest> listed;
        for (const github::PullRequest& pull : m_panel.read(app).pulls) listed.push_back(summary_of(pull));
        return listed;
    }
    void refresh(runtime::App& app) override {
        m_panel.update(app, [](PullsPanel& p, runtime::Context<PullsPanel>& cx) { p.reload(cx); });
    }

private:
    runtime::Entity<PullsPanel> m_panel;
    runtime::Entity<pull_views::PullsPanelView> m_view;
    runtime::Subscription m_changes;
    runtime::Subscription m_events;
};

}  // namespace

std::shared_ptr<PullsPage> make_pulls_page(const store::StoreHandle& store, const PageContext& context,
                                           gui::Window& window, runtime::App& app) {
    runtime::Entity<PullsPanel> panel = context.repo
                                            ? PullsPanel::for_repo(app, {store}, *context.repo)
                                            : PullsPanel::create(app, {store}, pulls::LocalSource{context.folder});
    // A folder's new pull request can have its description written by the
    // same one-shot agent jobs as the changes tool's commit messages.
    if (context.repo)
        panel.update(app,
                     [&](PullsPanel& p, runtime::Context<PullsPanel>&) { p.describe = changes_agent_runner(store); });
    auto page = std::make_shared<PanelPage>(panel, pull_views::PullsPanelView::create(app, panel));
    page->listen(store, context, window, app);
    return page;
}

}  // namespace workspace
