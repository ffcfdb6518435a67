#include "workspace/screen/pulls_page.h"

#include "agent/setup/installed.h"
#include "pull_views/accounts_view.h"
#include "pull_views/pulls_panel_view.h"
#include "pulls/agent_chats.h"
#include "pulls/pulls_panel.h"
#include "repo_views/notices.h"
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
            m_panel, [this, store, project = context.project.id, sink = context.event, target = window.weak_handle()](
                         const pulls::PullsEvent& event, runtime::App& a) {
                auto alive = target.lock();
                if (!alive || !*alive) return;
                // The accounts page opens in a dialog of its own until the
                // settings dialog holds it.
                if (std::holds_alternative<pulls::pulls_event::OpenSettings>(event)) {
                    pull_views::open_accounts_dialog(**alive, a, store);
                    return;
                }
                const auto* request = std::get_if<pulls::pulls_event::Request>(&event);
                if (!request) return;
                // Task work on a pull request has no handler yet; the user is
                // told so rather than left waiting.
                if (!pulls::is_chat_action(request->action) || !sink || !request->link) {
                    repo_views::show_notice(**alive, repo::Notice{repo::Notice::Kind::Warning, std::nullopt,
                                                                  std::string(agent_work_not_available)});
                    return;
                }
                prepare(pulls::PullChatInput{.store = store,
                                             .project_id = project,
                                             .agent_id = std::string(agent::default_agent(store).id),
                                             .link = *request->link,
                                             .action = request->action},
                        sink, target, a);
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
    // The copy and the round are made off the UI thread; the chat opens in
    // the window the request came from, and a failure is that window's notice.
    void prepare(pulls::PullChatInput input, std::function<void(const ToolEvent&, gui::Window&, runtime::App&)> sink,
                 std::weak_ptr<gui::Window*> target, runtime::App& app) {
        m_preparing = app.spawn([input = std::move(input), sink = std::move(sink),
                                 target = std::move(target)](runtime::App& a) mutable -> runtime::Task<void> {
            // Named first: g++ 12 destroys a capturing lambda made inside a
            // co_await expression twice.
            auto job = a.background().spawn([input = std::move(input)] { return pulls::prepare_pull_chat(input); });
            base::Result<pulls::PullChat> made = co_await std::move(job);
            auto alive = target.lock();
            if (!alive || !*alive) co_return;
            if (!made) {
                repo_views::show_notice(**alive,
                                        repo::Notice{repo::Notice::Kind::Error, "Pull request",
                                                     "Could not start the agent: " + made.error().with_causes()});
                co_return;
            }
            sink(ToolEvent{PullsToolEvent{pulls_tool_event::StartChat{.folder = made->folder,
                                                                      .agent_id = made->agent_id,
                                                                      .title = made->title,
                                                                      .shown = made->opening_message,
                                                                      .prompt = made->prompt,
                                                                      .review_id = made->review_id}}},
                 **alive, a);
        });
    }

    runtime::Entity<PullsPanel> m_panel;
    runtime::Entity<pull_views::PullsPanelView> m_view;
    runtime::Subscription m_changes;
    runtime::Subscription m_events;
    runtime::Task<void> m_preparing;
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
