/*
 * Draws two dialogs over a workspace screen: a form that sends one prompt to the `RunStarter`, and
 * a list of the workspace's stored runs. Each `open` makes the view, puts it in a dialog, then
 * gives it the dialog's number so that it can close the dialog later. Slow work runs in tasks the
 * views hold, which come back through weak entities to `described`, `runs_started` or `loaded`;
 * these set the state that `render` picks its elements from. A successful start or a lane's chat
 * button closes the dialog and passes on to the screen.
 */
#include "workspace/screen/parallel_runs.h"

#include <fmt/format.h>

#include "agent/connection/supported_agents.h"
#include "base/text.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "workspace/app/screen_requests.h"
#include "workspace/operations/dialogs.h"
#include "workspace/screen/input_updates.h"

namespace workspace::parallel {

namespace {

using ScreenCx = runtime::Context<WorkspaceScreen>;

// An id the supported list doesn't know is shown as it is, so its lane still has a label.
std::string agent_name(std::string_view id) {
    if (const auto* agent = agent::supported_agent(id)) return std::string(agent->name);
    return std::string(id);
}

// The last part of the path: "/work/app-2" gives "app-2". With a slash at the end the filename is
// empty, so "/work/app-2/" comes back whole.
std::string folder_name(const std::string& path) {
    const std::filesystem::path p(path);
    std::string name = p.filename().string();
    return name.empty() ? path : name;
}

}  // namespace

base::Error not_available_error() { return base::Error("Parallel runs are not available yet."); }

// ----- The start form

StartView::StartView(std::int64_t workspace_id, std::filesystem::path folder, gui::TextInput input,
                     runtime::WeakEntity<WorkspaceScreen> screen)
    : m_workspace_id(workspace_id),
      m_folder(std::move(folder)),
      m_input(std::move(input)),
      m_screen(std::move(screen)) {}

runtime::Entity<StartView> StartView::open(WorkspaceScreen& screen, std::string text, gui::Window& window,
                                           ScreenCx& cx) {
    runtime::App& app = cx;
    gui::TextInput input({.mode = gui::InputMode::MultiLine,
                          .placeholder = "What every agent should do",
                          .rows = {4, 12},
                          .enter = gui::EnterKey::NewLine});
    input.model().set_text(text);
    auto view = app.new_entity<StartView>(
        [&] { return StartView(screen.project.id, screen.project.path, input, cx.weak_entity()); });
    // The callback captures the entity itself, not a weak one, so the form lives as long as the
    // dialog keeps the callback.
    const std::uint64_t dialog = open_view_dialog(window, ViewDialog::RunWithSeveralAgents,
                                                  [view](gui::Window&, runtime::App&) { return gui::view(view); });
    // The dialog needs the view before it has a number, so the number is filled in afterwards;
    // `runs_started` closes the dialog by it.
    view.update(app, [&](StartView& v, Cx& vcx) {
        v.m_dialog = dialog;
        const auto* starter = app.try_global<RunStarter>();
        // With no starter, or one without `describe`, no task starts and `render` leaves the
        // description out.
        if (!starter || !starter->describe) return;
        // The task gets its own copies of the function and the folder, and goes back to the form
        // through `weak`, so a slow answer doesn't keep a closed form alive.
        v.m_describing = vcx.spawn([describe = starter->describe, folder = v.m_folder](
                                       runtime::WeakEntity<StartView> weak, runtime::App& a) -> runtime::Task<void> {
            auto task = describe(folder, a);
            std::optional<std::string> description = co_await std::move(task);
            (void)weak.update(a, [&](StartView& sv, Cx& scx) { sv.described(std::move(description), scx); });
        });
    });
    input_updates::focus(input, window);
    return view;
}

// An answer of none is stored too and shows no line.
void StartView::described(std::optional<std::string> description, Cx& cx) {
    m_description = std::move(description);
    cx.notify();
}

// Marks the form busy, takes a snapshot of the input and leaves the rest to a task that ends in
// `runs_started`.
void StartView::start(gui::Window& window, Cx& cx) {
    // The button is disabled while busy, but this method is public, so the check also covers
    // callers that don't go through the button.
    if (m_busy) return;
    m_busy = true;
    // The last failure goes away as soon as a new try begins.
    m_status.reset();
    cx.notify();
    // Built before the task is spawned, so later edits don't reach this start. Space around the
    // text is cut: "  add tests\n" is sent as "add tests".
    StartRequest request{.workspace_id = m_workspace_id,
                         .folder = m_folder,
                         .prompt = std::string(base::trim_unicode_space(m_input.text()))};
    m_starting = cx.spawn([request = std::move(request), win = window.weak_handle()](
                              runtime::WeakEntity<StartView> weak, runtime::App& app) -> runtime::Task<void> {
        // Begins as a failure, so a missing starter or `start` function takes the same path as a
        // failed start: `runs_started` shows the message and clears the busy flag.
        base::Result<StartedRuns> result = std::unexpected(not_available_error());
        // Looked up on each start rather than when the form opens, so a starter set in between is
        // found.
        const auto* starter = app.try_global<RunStarter>();
        if (starter && starter->start) {
            auto task = starter->start(request, app);
            result = co_await std::move(task);
        }
        // The form lives in its dialog: without the window there is nothing to tell.
        auto alive = win.lock();
        if (!alive || !*alive) co_return;
        gui::Window* shown_in = *alive;
        (void)weak.update(app, [&](StartView& v, Cx& vcx) { v.runs_started(std::move(result), *shown_in, vcx); });
    });
}

void StartView::runs_started(base::Result<StartedRuns> result, gui::Window& window, Cx& cx) {
    // Cleared before the result is looked at, so that after a failure the form can be edited and
    // sent again.
    m_busy = false;
    if (!result) {
        m_status = std::make_shared<const std::string>(result.error().with_causes());
        cx.notify();
        return;
    }
    // The form closes before the chats open, so that it doesn't cover them. No notify is needed
    // here, as nothing of the form is left to redraw.
    window.close_dialog(m_dialog);
    StartedRuns runs = std::move(*result);
    (void)m_screen.update(cx.app(), [&](WorkspaceScreen& s, ScreenCx& scx) {
        start_parallel_chats(s, runs.prompt, runs.agents, runs.lanes, window, scx);
    });
}

gui::Element StartView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // The click handler belongs to an element of this view, so it holds the view weakly; a strong
    // entity there could keep the view alive through its own button.
    auto weak = cx.weak_entity();
    const auto muted = kit::color(app, "muted.foreground");
    auto form = gui::div().id("parallel-start-form").flex_col().gap(gui::rem(0.75));
    form.child(kit::text_area(window, "parallel-prompt", m_input).disabled(m_busy));
    if (m_description)
        form.child(gui::div().id("parallel-description").text_sm().text_color(muted).child(*m_description));
    form.child(gui::div().flex_row().justify_end().child(
        kit::button(window, "parallel-start")
            .label(m_busy ? "Starting…" : "Start")
            .primary()
            .loading(m_busy)
            .disabled(m_busy)
            .on_click([weak](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                (void)weak.update(a, [&](StartView& v, Cx& vcx) { v.start(w, vcx); });
            })));
    // Null until a start fails, and null again once the next one begins.
    if (m_status)
        form.child(gui::div()
                       .id("parallel-status")
                       .text_sm()
                       .text_color(kit::color(app, "danger.background"))
                       .child(*m_status));
    return form;
}

// ----- The list of runs

RunsView::RunsView(std::int64_t workspace_id, std::optional<store::StoreHandle> store,
                   runtime::WeakEntity<WorkspaceScreen> screen)
    : m_workspace_id(workspace_id), m_store(std::move(store)), m_screen(std::move(screen)) {}

runtime::Entity<RunsView> RunsView::open(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    runtime::App& app = cx;
    auto view = app.new_entity<RunsView>([&] { return RunsView(screen.project.id, screen.store, cx.weak_entity()); });
    const std::uint64_t dialog = open_view_dialog(window, ViewDialog::ParallelRuns,
                                                  [view](gui::Window&, runtime::App&) { return gui::view(view); });
    view.update(app, [&](RunsView& v, Cx& vcx) {
        v.m_dialog = dialog;
        // Without a store there is nothing to read. An empty list, unlike none, makes `render` say
        // that there are no runs instead of showing the loading note for good.
        if (!v.m_store) {
            v.m_runs.emplace();
            return;
        }
        v.m_loading = vcx.spawn([store = *v.m_store, id = v.m_workspace_id](runtime::WeakEntity<RunsView> weak,
                                                                            runtime::App& a) -> runtime::Task<void> {
            // The read itself goes to the background executor, with the store and id copied in, so
            // that it neither holds up the window nor touches the view.
            auto reading = a.background().spawn([store, id] { return store::parallel_runs_of_project(store, id); });
            base::Result<std::vector<store::ParallelRun>> runs = co_await std::move(reading);
            (void)weak.update(a, [&](RunsView& rv, Cx& rcx) { rv.loaded(std::move(runs), rcx); });
        });
    });
    return view;
}

// Each outcome clears the other's field, so `m_runs` and `m_error` aren't both set; while both are
// empty, the read is still going on.
void RunsView::loaded(base::Result<std::vector<store::ParallelRun>> runs, Cx& cx) {
    if (runs) {
        m_runs = std::move(*runs);
        m_error.reset();
    } else {
        m_runs.reset();
        m_error = "Could not read the parallel runs: " + runs.error().with_causes();
    }
    cx.notify();
}

void RunsView::open_chat(std::int64_t chat_id, gui::Window& window, Cx& cx) {
    window.close_dialog(m_dialog);
    (void)m_screen.update(cx.app(), [&](WorkspaceScreen& s, ScreenCx& scx) { s.open_session(chat_id, scx); });
}

gui::Element RunsView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    const auto muted = kit::color(app, "muted.foreground");
    const auto note = [&](std::string id, std::string text, QColor color) {
        return gui::div().id(std::move(id)).text_sm().text_color(color).child(std::move(text));
    };
    // Tested before `m_runs`, because a failed read leaves that empty too and would otherwise look
    // like one still under way.
    if (m_error) return note("parallel-runs-error", *m_error, kit::color(app, "danger.background"));
    if (!m_runs) return note("parallel-runs-loading", "Reading the parallel runs…", muted);
    if (m_runs->empty()) {
        return note("parallel-runs-empty",
                    "No parallel runs in this workspace yet. A chat's \"Run with several agents\" starts one.", muted);
    }

    auto list = gui::div().id("parallel-runs").flex_col().gap(gui::rem(1)).max_h(gui::rem(30)).overflow_y_scroll();
    // Cards follow the vector's order and nothing is sorted here, so newest first has to come from
    // the read.
    for (const store::ParallelRun& run : *m_runs) {
        auto card = gui::div()
                        .id(fmt::format("parallel-run-{}", run.id))
                        .flex_col()
                        .gap(gui::rem(0.375))
                        .p(gui::rem(0.75))
                        .rounded(gui::rem(0.5))
                        .border(1.0f)
                        .border_color(kit::color(app, "border"));
        std::string title = parallel_chat_title(run.prompt);
        if (title.empty()) title = "Without a prompt";
        // The title takes the space left over; the minimum width of zero lets it shrink and be
        // truncated instead of pushing the base out of the row.
        card.child(gui::div()
                       .id(fmt::format("parallel-run-title-{}", run.id))
                       .flex_row()
                       .gap(gui::rem(0.5))
                       .items_center()
                       .child(gui::div().flex_1().min_w(gui::px(0)).truncate().font_medium().child(std::move(title)))
                       .when(!run.base.empty(), [&](gui::Element& e) {
                           e.child(gui::div().text_xs().text_color(muted).child("from " + run.base));
                       }));
        for (const store::ParallelLane& lane : run.lanes) {
            // The agent's name has a fixed width, so the folder names of a card's lanes start at
            // the same place.
            auto row = gui::div()
                           .id(fmt::format("parallel-lane-{}", lane.id))
                           .flex_row()
                           // Rows with and without a chat button stand alike.
                           .min_h(gui::rem(1.75))
                           .items_center()
                           .gap(gui::rem(0.5))
                           .text_sm()
                           .child(gui::div().w(gui::rem(6)).truncate().child(agent_name(lane.agent_id)))
                           .child(gui::div()
                                      .flex_1()
                                      .min_w(gui::px(0))
                                      .truncate()
                                      .text_color(muted)
                                      .child(folder_name(lane.worktree)))
                           .when(!lane.state.empty(), [&](gui::Element& e) {
                               e.child(gui::div().text_xs().text_color(muted).child(lane.state));
                           });
            // A lane without a session has no chat to open, so it gets no button.
            if (lane.session_id) {
                // The handler copies the chat's id, since it runs after this loop is done and
                // `m_runs` may have been replaced by then.
                row.child(kit::button(window, fmt::format("lane-chat-{}", *lane.session_id))
                              .label("Chat")
                              .small()
                              .outline()
                              .tooltip("Open this agent's chat")
                              .on_click([weak, chat = *lane.session_id](const gui::ClickEvent&, gui::Window& w,
                                                                        runtime::App& a) {
                                  (void)weak.update(a, [&](RunsView& v, Cx& vcx) { v.open_chat(chat, w, vcx); });
                              }));
            }
            card.child(std::move(row));
        }
        list.child(std::move(card));
    }
    return list;
}

}  // namespace workspace::parallel

namespace workspace {

// The returned entity can be dropped, as the dialog's callback holds its own.
void show_parallel_runs(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx) {
    (void)parallel::RunsView::open(screen, window, cx);
}

// The text just fills the form; no run starts until `start` is called.
void open_parallel_start(WorkspaceScreen& screen, std::string text, gui::Window& window,
                         runtime::Context<WorkspaceScreen>& cx) {
    (void)parallel::StartView::open(screen, std::move(text), window, cx);
}

}  // namespace workspace
