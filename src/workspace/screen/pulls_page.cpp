#include "workspace/screen/pulls_page.h"

#include "pull_views/accounts_view.h"
#include "pull_views/pulls_panel_view.h"
#include "pulls/pulls_panel.h"
#include "repo_views/notices.h"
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
                // Nothing in the program answers agent work yet; the user is
                // told so rather than left waiting.
                if (std::holds_alternative<pulls::pulls_event::Request>(event))
                    repo_views::show_notice(**alive, repo::Notice{repo::Notice::Kind::Warning, std::nullopt,
                                                                  std::string(agent_work_not_available)});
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
    auto page = std::make_shared<PanelPage>(panel, pull_views::PullsPanelView::create(app, panel));
    page->listen(store, context, window, app);
    return page;
}

}  // namespace workspace
