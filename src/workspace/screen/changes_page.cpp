#include "workspace/screen/changes_page.h"

#include "agent/hub/oneshot.h"
#include "repo/changes_panel.h"
#include "repo_views/changes_panel_view.h"
#include "repo_views/file_history_view.h"
#include "ui/links.h"
#include "workspace/screen/file_hosts.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using repo::ChangesPanel;
using repo::PanelActivity;

PanelActivity activity_of(PageVisibility visibility) {
    switch (visibility) {
        case PageVisibility::OnScreen:
            return PanelActivity::Visible;
        case PageVisibility::Loaded:
            return PanelActivity::Hidden;
        case PageVisibility::Background:
            break;
    }
    return PanelActivity::Idle;
}

class PanelPage final : public ChangesPage {
public:
    PanelPage(runtime::Entity<ChangesPanel> panel, runtime::Entity<repo_views::ChangesPanelView> view)
        : m_panel(std::move(panel)), m_view(std::move(view)) {}

    void listen(const PageContext& context, gui::Window& window, runtime::App& app) {
        m_events =
            app.subscribe<repo::ChangesPanelEvent>(m_panel, [sink = context.event, target = window.weak_handle()](
                                                                const repo::ChangesPanelEvent& event, runtime::App& a) {
                auto alive = target.lock();
                if (!alive || !*alive) return;
                forward(event, sink, **alive, a);
            });
    }

    void set_visibility(PageVisibility visibility, runtime::App& app) override {
        on_panel(app, [&](ChangesPanel& p, auto& cx) { p.set_activity(cx, activity_of(visibility)); });
    }
    gui::AnyView view() const override { return gui::AnyView(m_view); }
    void show_review(std::vector<FindingNote> notes, std::vector<FindingEntry> entries, runtime::App& app) override {
        std::vector<repo::ReviewNote> review_notes;
        for (FindingNote& n : notes)
            review_notes.push_back({.path = std::move(n.path),
                                    .line_text = std::move(n.first_line),
                                    .text = std::move(n.text),
                                    .line = n.line,
                                    .from_review = true,
                                    .removed = false});
        std::vector<repo::ChangeFinding> findings;
        for (FindingEntry& e : entries)
            findings.push_back({.key = std::move(e.label),
                                .severity = std::move(e.severity),
                                .title = std::move(e.title),
                                .path = std::move(e.path),
                                .body = std::move(e.body),
                                .fix = std::move(e.advice),
                                .line = e.line});
        on_panel(app, [&](ChangesPanel& p, auto& cx) {
            p.set_review_result(cx, std::move(review_notes), std::move(findings));
        });
    }
    void refresh(runtime::App& app) override {
        on_panel(app, [](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    }
    void refresh_on_focus(runtime::App& app) override {
        on_panel(app, [](ChangesPanel& p, auto& cx) { p.request_refresh(cx); });
    }

private:
    template <class F>
    void on_panel(runtime::App& app, F&& fn) {
        m_panel.update(app, [&](ChangesPanel& p, runtime::Context<ChangesPanel>& cx) { fn(p, cx); });
    }

    static void forward(const repo::ChangesPanelEvent& event,
                        const std::function<void(const ToolEvent&, gui::Window&, runtime::App&)>& sink,
                        gui::Window& window, runtime::App& app) {
        std::visit(
            [&]<class E>(const E& e) {
                if constexpr (std::is_same_v<E, repo::changes_event::OpenFile>) {
                    // Without a files tool the file is shown where the system keeps it.
                    if (!tool_available(app, ContextTab::Files)) {
                        ui::reveal_path(app, e.path);
                        return;
                    }
                    if (sink)
                        sink(ToolEvent{ChangesEvent{changes_event::OpenFile{.path = e.path.string(), .line = e.line}}},
                             window, app);
                } else if (sink) {
                    if constexpr (std::is_same_v<E, repo::changes_event::AskAgent>)
                        sink(ToolEvent{ChangesEvent{changes_event::ReviewNotes{.text = e.text}}}, window, app);
                    else if constexpr (std::is_same_v<E, repo::changes_event::ReviewRequested>)
                        sink(ToolEvent{ChangesEvent{changes_event::ReviewMyChanges{}}}, window, app);
                    else if constexpr (std::is_same_v<E, repo::changes_event::ExplainRequested>)
                        sink(ToolEvent{ChangesEvent{changes_event::Explain{}}}, window, app);
                    // An opened commit asks nothing of the screen, which explains no single commit yet.
                }
            },
            event);
    }

    runtime::Entity<ChangesPanel> m_panel;
    runtime::Entity<repo_views::ChangesPanelView> m_view;
    runtime::Subscription m_events;
};

}  // namespace

std::shared_ptr<const repo::MessageWriter> changes_agent_runner(store::StoreHandle store) {
    return std::make_shared<const repo::MessageWriter>(
        agent::one_shot_runner(std::move(store), agent::supported_one_shot_agents()));
}

std::shared_ptr<ChangesPage> make_changes_page(std::shared_ptr<const repo::MessageWriter> agent_runner,
                                               const PageContext& context, gui::Window& window, runtime::App& app) {
    if (!context.repo) return nullptr;
    auto panel = ChangesPanel::create(app, *context.repo, context.files_changed);
    // Before the view is made, which hands it to the commit box.
    panel.update(app, [&](ChangesPanel& p, runtime::Context<ChangesPanel>&) { p.set_agent_runner(agent_runner); });
    auto page = std::make_shared<PanelPage>(panel, repo_views::ChangesPanelView::create(app, panel));
    page->listen(context, window, app);
    return page;
}

void install_file_history(runtime::App& app) {
    if (!app.try_global<FileHosts>()) app.set_global(FileHosts{});
    app.update_global<FileHosts>([](FileHosts& hosts) { hosts.file_history = repo_views::open_file_history; });
}

void WorkspaceScreen::add_folder_sources(PageContext& context, Cx& cx) {
    if (folder_list().empty()) return;
    context.repo = switch_folder(active_folder, cx);
    const auto& models = folder_models(cx);
    context.files_changed = [model = models[std::min(active_folder, models.size() - 1)],
                             &app = cx.app()](std::function<void(runtime::App&)> changed) {
        return app.subscribe<FolderChanged>(
            model, [changed = std::move(changed)](const FolderChanged&, runtime::App& a) { changed(a); });
    };
}

}  // namespace workspace
