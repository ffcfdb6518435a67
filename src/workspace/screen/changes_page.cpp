/*
 * Connects the repository's changes panel and its explanation views to the screen's page
 * interface. Making a page creates the panel, gives it its writer and stored drafts, then builds
 * the view and starts listening. From then on calls from the screen go down to the panel or view,
 * and panel events come back up, translated into the screen's own event types. Explanations are
 * wrapped in a handle, one for the page itself and one for the commit that is open, which reloads
 * its view when records change.
 */
#include "workspace/screen/changes_page.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "agent/hub/oneshot.h"
#include "agent/notes/record_watches.h"
#include "agent/setup/installed.h"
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

// Translates the page's visibility into how active the panel should be. Background leaves the
// switch and shares the idle result after it, which also covers a value outside the enumeration.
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

using repo_views::ExplanationView;

std::string default_agent_name(const store::StoreHandle& store) {
    return std::string(agent::default_agent(store).name);
}

// The screen's handle on one explanation view; it reads the store again
// whenever an explanation is written, finished or dropped anywhere.
class ExplanationHandle final : public ExplanationPage {
public:
    // Gives the view its way to find a writing agent and ties it to changes in the explanation
    // records.
    ExplanationHandle(runtime::Entity<ExplanationView> view, const store::StoreHandle& store, runtime::App& app)
        : m_app(&app), m_view(std::move(view)) {
        m_view.update(app, [&](ExplanationView& v, auto&) {
            // The agent is looked up on each call, not fixed here, so a change of agent in the
            // store is picked up. No suitable agent gives no name.
            v.writer = [store](const runtime::App&) -> std::optional<std::string> {
                const agent::SupportedAgent* writer = explain::explanation_agent(store);
                return writer ? std::optional<std::string>(writer->name) : std::nullopt;
            };
        });
        // Listens to the global record set and not to one subject, so a change to any explanation
        // reloads this view. The weak reference keeps the subscription from holding the view
        // alive.
        m_written = app.subscribe<agent::RecordChanged>(
            agent::Explanations::global(app),
            [weak = m_view.downgrade()](const agent::RecordChanged&, runtime::App& a) {
                weak.update_if_live(a, [](ExplanationView& v, auto& cx) { v.reload(cx); });
            });
    }

    const runtime::Entity<ExplanationView>& entity() const { return m_view; }

    // Reads the subject from the view each time instead of keeping a copy. None means that the
    // view is not about a single commit.
    explain::ExplainSubject subject(const runtime::App& app) const override {
        const repo_views::ExplanationSubject& shown = m_view.read(app).subject;
        if (!shown) return std::nullopt;
        return explain::CommitSubject{.hash = shown->hash, .title = shown->title};
    }
    void set_asking(bool asking, const std::string& agent_name, runtime::App& app) override {
        m_view.update(app, [&](ExplanationView& v, auto& cx) { v.set_getting_ready(cx, asking, agent_name); });
    }
    void set_writing(runtime::App& app) override {
        m_view.update(app, [](ExplanationView& v, auto& cx) { v.set_writing(cx); });
    }
    void reload(runtime::App& app) override {
        m_view.update(app, [](ExplanationView& v, auto& cx) { v.reload(cx); });
    }
    // Translates the view's events into the screen's own types, so that listeners need not know
    // the repository views. The caller keeps the returned subscription for as long as it wants to
    // hear them.
    runtime::Subscription subscribe_events(
        std::function<void(const ExplanationViewEvent&, runtime::App&)> handler) override {
        // The interface passes no application here, which is why the handle keeps a pointer to it.
        return m_app->subscribe<repo_views::ExplanationEvent>(
            m_view, [handler = std::move(handler)](const repo_views::ExplanationEvent& event, runtime::App& a) {
                std::visit(
                    [&]<class E>(const E& e) {
                        if constexpr (std::is_same_v<E, repo_views::ExplanationAsked>) {
                            // Stays empty when the event names no commit, and is passed on that
                            // way.
                            explain::ExplainSubject subject;
                            if (e.subject)
                                subject = explain::CommitSubject{.hash = e.subject->hash, .title = e.subject->title};
                            handler(ExplanationViewEvent{explanation_event::Explain{.subject = std::move(subject)}}, a);
                        } else if constexpr (std::is_same_v<E, repo_views::ExplanationFileOpened>) {
                            std::optional<std::uint32_t> line;
                            if (e.line) line = static_cast<std::uint32_t>(std::min<std::uint64_t>(*e.line, UINT32_MAX));
                            handler(ExplanationViewEvent{explanation_event::OpenFile{.path = e.path, .line = line}}, a);
                        } else {
                            // Takes whatever is neither of the two kinds above, so a new kind of
                            // view event would be reported as changed files unless it gets its own
                            // branch.
                            handler(ExplanationViewEvent{explanation_event::FilesChanged{}}, a);
                        }
                    },
                    event);
            });
    }

private:
    // The application outlives every page and its views.
    runtime::App* m_app;
    runtime::Entity<ExplanationView> m_view;
    runtime::Subscription m_written;
};

// The page the screen holds for the changes tool. The panel entity carries the state and the view
// entity draws it; this class passes calls to one or the other and owns the explanation handles.
class PanelPage final : public ChangesPage {
public:
    PanelPage(runtime::Entity<ChangesPanel> panel, runtime::Entity<repo_views::ChangesPanelView> view,
              store::StoreHandle store, std::filesystem::path folder)
        : m_panel(std::move(panel)), m_view(std::move(view)), m_store(std::move(store)), m_folder(std::move(folder)) {}

    // The second half of construction, called once the page exists. It creates the page's own
    // explanation and starts the event flow, so explanation_view gives null until it has run.
    void listen(const PageContext& context, gui::Window& window, runtime::App& app) {
        // This handle has no commit as its subject, unlike the one made later for an opened
        // commit.
        m_explanation = std::make_shared<ExplanationHandle>(
            ExplanationView::create(app, m_folder, std::nullopt, m_store, default_agent_name(m_store)), m_store, app);
        m_view.update(
            app, [&](repo_views::ChangesPanelView& v, auto& cx) { v.set_explanation(cx, m_explanation->entity()); });
        name_reviewer(app);
        // The handler uses this page directly, which holds because the page owns the subscription.
        // The sink is copied, so the context need not outlive this call, and the window is held
        // weakly.
        m_events =
            app.subscribe<repo::ChangesPanelEvent>(m_panel, [this, sink = context.event, target = window.weak_handle()](
                                                                const repo::ChangesPanelEvent& event, runtime::App& a) {
                auto alive = target.lock();
                if (!alive || !*alive) return;
                if (const auto* shown = std::get_if<repo::changes_event::CommitShown>(&event)) {
                    // Handled here and not in forward, because it needs the page's own state. The
                    // event without a commit changes nothing.
                    if (shown->commit) offer_commit_explanation(*shown->commit, sink, **alive, a);
                    return;
                }
                forward(event, sink, **alive, a);
            });
    }

    void set_visibility(PageVisibility visibility, runtime::App& app) override {
        on_panel(app, [&](ChangesPanel& p, auto& cx) { p.set_activity(cx, activity_of(visibility)); });
    }
    gui::AnyView view() const override { return gui::AnyView(m_view); }
    // Converts the screen's review types into the panel's, moving the strings out of the vectors
    // passed by value. Some fields change name on the way: the first line becomes the line text,
    // the label the key and the advice the fix.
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
        // Notes and findings are handed over in one update, so the panel receives both parts of a
        // review together.
        on_panel(app, [&](ChangesPanel& p, auto& cx) {
            p.set_review_result(cx, std::move(review_notes), std::move(findings));
        });
    }
    std::shared_ptr<ExplanationPage> explanation_view() const override { return m_explanation; }
    void show_explanation_page(runtime::App& app) override {
        on_panel(app, [](ChangesPanel& p, auto& cx) { p.show_explanation(cx); });
    }
    void show_commit_explanation(const std::shared_ptr<ExplanationPage>& view, runtime::App& app) override {
        // The interface accepts any explanation page, but only a handle made here has an entity
        // the view can show. Null or another kind is ignored.
        auto handle = std::dynamic_pointer_cast<ExplanationHandle>(view);
        if (!handle) return;
        m_view.update(app, [&](repo_views::ChangesPanelView& v, auto& cx) {
            // The last argument is true here, where the screen asks for the explanation, and false
            // when a commit is merely opened.
            v.show_commit_explanation(cx, handle->entity(), true);
        });
    }
    // The screen calls it too when the default agent changed.
    void refresh(runtime::App& app) override {
        // The name is read again first, so the panel refreshes with the current default agent.
        name_reviewer(app);
        on_panel(app, [](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    }
    // Asks the panel through request_refresh, where refresh above calls its refresh directly.
    void refresh_on_focus(runtime::App& app) override {
        on_panel(app, [](ChangesPanel& p, auto& cx) { p.request_refresh(cx); });
    }

private:
    // Gives the callers' short lambdas the panel and its context with their types fixed, in one
    // place.
    template <class F>
    void on_panel(runtime::App& app, F&& fn) {
        m_panel.update(app, [&](ChangesPanel& p, runtime::Context<ChangesPanel>& cx) { fn(p, cx); });
    }

    // Passes panel events on to the screen. It is static because it needs nothing from the page,
    // only the sink and the window. Events without a branch here, and events without a sink, are
    // dropped.
    static void forward(const repo::ChangesPanelEvent& event,
                        const std::function<void(const ToolEvent&, gui::Window&, runtime::App&)>& sink,
                        gui::Window& window, runtime::App& app) {
        std::visit(
            [&]<class E>(const E& e) {
                if constexpr (std::is_same_v<E, repo::changes_event::OpenFile>) {
                    // Without a files tool the file is shown where the system keeps it.
                    if (!tool_available(app, ContextTab::Files)) {
                        // This path needs no sink, so a file can still be shown when nobody
                        // listens to the page.
                        ui::reveal_path(app, e.path);
                        return;
                    }
                    if (sink)
                        sink(ToolEvent{ChangesEvent{changes_event::OpenFile{.path = e.path.string(), .line = e.line}}},
                             window, app);
                } else if (sink) {
                    if constexpr (std::is_same_v<E, repo::changes_event::AskAgent>)
                        sink(ToolEvent{ChangesEvent{changes_event::ReviewNotes{.text = e.text, .taken = e.taken}}},
                             window, app);
                    else if constexpr (std::is_same_v<E, repo::changes_event::ReviewRequested>)
                        sink(ToolEvent{ChangesEvent{changes_event::ReviewMyChanges{}}}, window, app);
                    else if constexpr (std::is_same_v<E, repo::changes_event::ExplainRequested>)
                        sink(ToolEvent{ChangesEvent{changes_event::Explain{}}}, window, app);
                }
            },
            event);
    }

    void name_reviewer(runtime::App& app) {
        on_panel(app, [name = default_agent_name(m_store)](ChangesPanel& p, auto& cx) {
            // Without this check each refresh would notify the panel's observers even though the
            // name stayed the same.
            if (p.reviewer_name == name) return;
            p.reviewer_name = name;
            cx.notify();
        });
    }

    // The open commit's explanation view beside its changes, kept while the
    // same commit stays open; the screen hears it from then on.
    void offer_commit_explanation(const std::pair<std::string, std::string>& commit,
                                  const std::function<void(const ToolEvent&, gui::Window&, runtime::App&)>& sink,
                                  gui::Window& window, runtime::App& app) {
        const repo_views::ExplainedCommit subject{.hash = commit.first, .title = commit.second};
        // Hash and title are both compared, so opening another commit makes a new handle, while
        // opening the same one again keeps the view and what it shows.
        if (!m_commit_explanation || m_commit_explanation->entity().read(app).subject != subject) {
            m_commit_explanation = std::make_shared<ExplanationHandle>(
                ExplanationView::create(app, m_folder, subject, m_store, default_agent_name(m_store)), m_store, app);
            // Sent only for a new handle. Sending it again for the same commit would announce to
            // the screen a view it has already been given.
            if (sink)
                sink(ToolEvent{ChangesEvent{changes_event::CommitExplanation{.view = m_commit_explanation}}}, window,
                     app);
        }
        // Runs for a kept handle too, since the panel's view may have shown something else in
        // between.
        m_view.update(app, [&](repo_views::ChangesPanelView& v, auto& cx) {
            v.show_commit_explanation(cx, m_commit_explanation->entity(), false);
        });
    }

    runtime::Entity<ChangesPanel> m_panel;
    runtime::Entity<repo_views::ChangesPanelView> m_view;
    store::StoreHandle m_store;
    std::filesystem::path m_folder;
    std::shared_ptr<ExplanationHandle> m_explanation;
    // Holds the latest opened commit's handle; opening a different commit replaces it. Null until
    // a first commit is shown.
    std::shared_ptr<ExplanationHandle> m_commit_explanation;
    // Declared last and so destroyed first: the handler, which uses the members above, is
    // disconnected before they go.
    runtime::Subscription m_events;
};

}  // namespace

// Wraps the one-shot agents as the writer that the panel uses. The shared pointer to a constant
// lets one writer serve several pages.
std::shared_ptr<const repo::MessageWriter> changes_agent_runner(store::StoreHandle store) {
    return std::make_shared<const repo::MessageWriter>(
        agent::one_shot_runner(std::move(store), agent::supported_one_shot_agents()));
}

// Gives null for a context without a repository, so the caller must check before using the page.
// The order inside matters: panel, its settings, view, page, then listening.
std::shared_ptr<ChangesPage> make_changes_page(store::StoreHandle store,
                                               std::shared_ptr<const repo::MessageWriter> agent_runner,
                                               const PageContext& context, gui::Window& window, runtime::App& app) {
    if (!context.repo) return nullptr;
    auto panel = ChangesPanel::create(app, *context.repo, context.files_changed);
    // Before the view is made, which hands it to the commit box.
    panel.update(app, [&](ChangesPanel& p, runtime::Context<ChangesPanel>& cx) {
        p.set_agent_runner(agent_runner);
        // Notes and message are stored under separate keys that end in the folder's path, so each
        // folder keeps its own drafts. For the folder /work/app the notes key is
        // changes.notes./work/app.
        p.keep_notes_in(cx, store::TypedKeep{.store = store, .key = "changes.notes." + context.folder.string()});
        p.message_keep = store::TypedKeep{.store = store, .key = "changes.message." + context.folder.string()};
    });
    // The store is moved only here, after the two keeps above have taken their copies.
    auto page = std::make_shared<PanelPage>(panel, repo_views::ChangesPanelView::create(app, panel), std::move(store),
                                            context.folder);
    // Needs the finished page, because the handlers it sets up refer back to it.
    page->listen(context, window, app);
    return page;
}

// Creates the shared hosts when no one has yet, then sets just the history entry, so hosts already
// installed by others stay in place.
void install_file_history(runtime::App& app) {
    if (!app.try_global<FileHosts>()) app.set_global(FileHosts{});
    app.update_global<FileHosts>([](FileHosts& hosts) { hosts.file_history = repo_views::open_file_history; });
}

// Fills in the repository and the change source that a changes page is built from. Without folders
// the context is left as it came.
void WorkspaceScreen::add_folder_sources(PageContext& context, Cx& cx) {
    if (folder_list().empty()) return;
    context.repo = switch_folder(active_folder, cx);
    const auto& models = folder_models(cx);
    // The index is held to the last model: with two models, an active folder of 3 picks index 1.
    // The model is chosen now, so this source stays with that folder even if the active one
    // changes later.
    context.files_changed = [model = models[std::min(active_folder, models.size() - 1)],
                             &app = cx.app()](std::function<void(runtime::App&)> changed) {
        // The subscription goes back to whoever asked for it, and hearing stops when they let it
        // go.
        return app.subscribe<FolderChanged>(
            model, [changed = std::move(changed)](const FolderChanged&, runtime::App& a) { changed(a); });
    };
}

}  // namespace workspace
