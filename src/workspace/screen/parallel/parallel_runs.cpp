/*
 * Runs two dialogs of the workspace screen: a form that gives one prompt to several agents, and a
 * list in which each agent's lane can be kept, discarded, opened as a chat or rid of its copy. The
 * form hands its request to the `RunStarter` global and, on success, has the screen open the
 * chats. The list is read from the store by `reload`, while `m_keeping`, `m_kept` and `m_removing`
 * say what has happened or is under way since that read and block a second action on the same
 * lane. Slow work runs in tasks that come back through weak handles, so a view that has gone is
 * left alone.
 */
#include "workspace/screen/parallel/parallel_runs.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "agent/connection/supported_agents.h"
#include "agent/hub/workspace_chats.h"
#include "base/log.h"
#include "base/text.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "store/writer_lane.h"
#include "ui/time_labels.h"
#include "workspace/app/screen_requests.h"
#include "workspace/operations/dialogs.h"
#include "workspace/operations/operation_notices.h"
#include "workspace/screen/input_updates.h"
#include "workspace/screen/parallel/parallel_start.h"

namespace workspace::parallel {

namespace {

using ScreenCx = runtime::Context<WorkspaceScreen>;

// A prompt of several lines reads on in its one-line header.
std::string one_line(std::string text) {
    // A Windows line end loses its carriage return and keeps one space: "a\r\nb" becomes "a b".
    std::ranges::replace(text, '\n', ' ');
    std::erase(text, '\r');
    return text;
}

}  // namespace

// ----- The start form

StartView::StartView(std::int64_t workspace_id, std::filesystem::path folder, gui::TextInput input,
                     std::vector<const agent::SupportedAgent*> offered, runtime::WeakEntity<WorkspaceScreen> screen)
    : m_workspace_id(workspace_id),
      m_folder(std::move(folder)),
      m_input(std::move(input)),
      m_screen(std::move(screen)) {
    // The size is read while the list grows, so it is 0 and 1 for the first two agents, which
    // start ticked, and 2 or more for the rest, which do not. Two is also the fewest that `start`
    // accepts, so a form with enough agents opens ready to go.
    for (const agent::SupportedAgent* agent : offered) m_agents.emplace_back(agent, m_agents.size() < 2);
}

// Builds the input, fills it, makes the view, opens the dialog and then gives the view what exists
// only after that: the dialog's id and the task that measures the project. The closure given to
// the dialog holds the view strongly, so the view lives on even if the caller drops the returned
// entity.
runtime::Entity<StartView> StartView::open(WorkspaceScreen& screen, std::string text, gui::Window& window,
                                           ScreenCx& cx) {
    runtime::App& app = cx;
    gui::TextInput input({.mode = gui::InputMode::MultiLine,
                          .placeholder = "What every agent should do",
                          .rows = {4, 4},
                          .enter = gui::EnterKey::NewLine,
                          .keeping = gui::kept_under("parallel.prompt.{workspace id}")});
    // Kept as it is typed until the runs start; what the form is handed
    // comes first, the kept prompt only fills a form opened blank.
    std::optional<store::TypedKeep> keep;
    // The key carries the workspace's id, so workspace 7 keeps its prompt under
    // "parallel.prompt.7" and does not mix it with another's. Without a store nothing is kept, and
    // the form works all the same.
    if (screen.store)
        keep = store::TypedKeep{.store = *screen.store, .key = fmt::format("parallel.prompt.{}", screen.project.id)};
    // Text made up of blanks counts as none here. If no prompt was kept under the key, the text
    // stays as it was handed in.
    if (keep && base::trim_unicode_space(text).empty()) {
        const store::TypedFields kept = keep->kept();
        if (auto prompt = kept.find("prompt"); prompt != kept.end()) text = prompt->second;
    }
    input.model().set_text(text);
    // The handler takes its own copy of the keep, because the original moves into the view further
    // down, where `start_finished` uses it to forget the prompt.
    if (keep)
        input.on_event(
            [keep = *keep](gui::TextInputEvent event, const std::string& typed, gui::Window&, runtime::App&) {
                if (event == gui::TextInputEvent::Changed) keep.keep({{"prompt", typed}});
            });
    // Neither the global nor its `offered` function has to be there. Without them the list is
    // empty, and `render` shows the note about too few agents.
    const auto* starter = app.try_global<RunStarter>();
    std::vector<const agent::SupportedAgent*> offered =
        starter && starter->offered ? starter->offered() : std::vector<const agent::SupportedAgent*>{};
    auto view = app.new_entity<StartView>(
        [&] { return StartView(screen.project.id, screen.project.path, input, std::move(offered), cx.weak_entity()); });
    const std::uint64_t dialog = open_view_dialog(window, ViewDialog::RunWithSeveralAgents,
                                                  [view](gui::Window&, runtime::App&) { return gui::view(view); });
    view.update(app, [&](StartView& v, Cx& vcx) {
        // The id is known only once the dialog is open, which is why it is set here and not in the
        // constructor. `start_finished` needs it to close the form.
        v.m_dialog = dialog;
        v.m_keep = std::move(keep);
        // The keep is already stored at this point, so a starter that cannot measure costs the
        // form nothing but the size in its description.
        if (!starter || !starter->measure) return;
        v.m_measuring = vcx.spawn([measure = starter->measure, folder = v.m_folder](
                                      runtime::WeakEntity<StartView> weak, runtime::App& a) -> runtime::Task<void> {
            auto task = measure(folder, a);
            std::optional<std::uint64_t> size = co_await std::move(task);
            (void)weak.update(a, [&](StartView& sv, Cx& scx) { sv.set_size(size, scx); });
        });
    });
    input_updates::focus(input, window);
    return view;
}

// Counted afresh at each call, so the description and the Start button in `render` cannot disagree
// with the ticks.
std::size_t StartView::ticked() const {
    return static_cast<std::size_t>(std::ranges::count_if(m_agents, [](const auto& agent) { return agent.second; }));
}

// An index past the end changes no tick; the view is redrawn either way.
void StartView::toggle_agent(std::size_t index, bool ticked, Cx& cx) {
    if (index < m_agents.size()) m_agents[index].second = ticked;
    cx.notify();
}

// An empty size means that it could not be had, and `copies_description` is given it as it is.
void StartView::set_size(std::optional<std::uint64_t> size, Cx& cx) {
    m_size = size;
    cx.notify();
}

// Checks the form, marks it as starting and hands the request to the starter in a task, whose
// result goes to `start_finished`. The checks that turn a start away all come before the mark is
// set, so a refused start leaves the form open for editing.
void StartView::start(gui::Window& window, Cx& cx) {
    // A second click while the copies are being prepared must not start a second set of runs.
    if (m_starting_flag) return;
    // The prompt is trimmed before it is tested, so one of nothing but spaces and line breaks is
    // refused like an empty one.
    StartRequest request{.workspace_id = m_workspace_id,
                         .folder = m_folder,
                         .prompt = std::string(base::trim_unicode_space(m_input.text())),
                         .agents = {}};
    // The ids go in the order in which the agents were offered, not the order in which they were
    // ticked.
    for (const auto& [agent, ticked] : m_agents)
        if (ticked) request.agents.emplace_back(agent->id);
    // The Start button looks at the ticks alone, so an empty prompt is caught here and nowhere
    // earlier.
    if (request.prompt.empty() || request.agents.size() < 2) {
        m_error = std::string(nothing_to_do);
        cx.notify();
        return;
    }
    // The screen has to open the chats in the end, so without it no copies are made. Leaving
    // before the flag is set keeps the form from being stuck on "Preparing…".
    if (m_screen.is_released()) return;
    m_starting_flag = true;
    m_error.reset();
    cx.notify();
    // The task owns the request and holds the window and the view weakly, so it keeps neither of
    // them alive while the copies are made.
    m_starting = cx.spawn([request = std::move(request), win = window.weak_handle()](
                              runtime::WeakEntity<StartView> weak, runtime::App& app) -> runtime::Task<void> {
        // The start installs the starter; the wiring test asks it.
        const auto* starter = app.try_global<RunStarter>();
        if (!starter || !starter->start) co_return;
        auto task = starter->start(request, app);
        base::Result<StartedRuns> result = co_await std::move(task);
        // The form lives in its dialog: without the window there is nothing to tell.
        auto alive = win.lock();
        if (!alive || !*alive) co_return;
        gui::Window* shown_in = *alive;
        (void)weak.update(app, [&](StartView& v, Cx& vcx) { v.start_finished(std::move(result), *shown_in, vcx); });
    });
}

// Ends a start that ran. A failure leaves the dialog open with the prompt and ticks in place, so
// the user can try again; a success closes the form and passes the runs to the screen.
void StartView::start_finished(base::Result<StartedRuns> result, gui::Window& window, Cx& cx) {
    m_starting_flag = false;
    if (!result) {
        m_error = result.error().with_causes();
        cx.notify();
        return;
    }
    // The kept prompt is dropped only now that the runs exist. Dropping it when Start was clicked
    // would lose the text if the start failed.
    if (m_keep) m_keep->forget();
    window.close_dialog(m_dialog);
    // Taken out of the result first, because the prompt, agents and lanes are all used inside the
    // screen's update below.
    StartedRuns runs = std::move(*result);
    (void)m_screen.update(cx.app(), [&](WorkspaceScreen& s, ScreenCx& scx) {
        start_parallel_chats(s, runs.prompt, runs.agents, runs.lanes, window, scx);
    });
}

// Draws the form from the view's fields alone: `m_starting_flag` locks the prompt and the button,
// and `m_error` adds a line. Whatever changes one of these fields has to call `notify` for it to
// show.
gui::Element StartView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    auto form = gui::div().id("parallel-start-form").flex_col().gap(gui::rem(0.75));
    form.child(kit::text_area(window, "parallel-prompt", m_input).disabled(m_starting_flag));
    auto ticks = gui::div().id("parallel-agents").flex_row().flex_wrap().items_center().gap(gui::rem(0.75));
    // The handler remembers the agent by its position. That holds because the constructor sets the
    // order and toggling changes a tick but moves nothing.
    for (std::size_t i = 0; i < m_agents.size(); ++i) {
        ticks.child(kit::checkbox(window, fmt::format("parallel-agent-{}", i))
                        .label(std::string(m_agents[i].first->name))
                        .checked(m_agents[i].second)
                        .on_change([weak, i](bool on, gui::Window&, runtime::App& a) {
                            (void)weak.update(a, [&](StartView& v, Cx& vcx) { v.toggle_agent(i, on, vcx); });
                        }));
    }
    form.child(std::move(ticks));
    // This looks at how many agents are offered, not how many are ticked. With one offered,
    // `ticked()` cannot reach 2 and Start stays disabled, so the note gives the reason.
    if (m_agents.size() < 2)
        form.child(gui::div()
                       .id("parallel-too-few")
                       .text_sm()
                       .text_color(kit::color(app, "warning.background"))
                       .child(std::string(too_few_agents)));
    // The number of ticked agents goes in along with the size of one copy, so the text follows
    // each tick and changes again when the measured size arrives.
    form.child(gui::div()
                   .id("parallel-description")
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(copies_description(m_size, ticked())));
    if (m_error)
        form.child(
            gui::div().id("parallel-error").text_xs().text_color(kit::color(app, "danger.background")).child(*m_error));
    form.child(gui::div().flex_row().items_center().justify_end().child(
        kit::button(window, "parallel-start")
            .label(m_starting_flag ? "Preparing\u2026" : "Start")
            .primary()
            .disabled(m_starting_flag || ticked() < 2)
            .on_click([weak](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                (void)weak.update(a, [&](StartView& v, Cx& vcx) { v.start(w, vcx); });
            })));
    return form;
}

// ----- The list of runs

RunsView::RunsView(std::int64_t workspace_id, std::filesystem::path folder, std::optional<store::StoreHandle> store,
                   runtime::WeakEntity<WorkspaceScreen> screen)
    : m_workspace_id(workspace_id),
      m_folder(std::move(folder)),
      m_store(std::move(store)),
      m_screen(std::move(screen)) {}

// The view is read for the first time inside the update that gives it its dialog's id, since
// `reload` needs a context of the view itself. As with the form, the closure held by the dialog
// keeps the view alive.
runtime::Entity<RunsView> RunsView::open(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    runtime::App& app = cx;
    auto view = app.new_entity<RunsView>(
        [&] { return RunsView(screen.project.id, screen.project.path, screen.store, cx.weak_entity()); });
    const std::uint64_t dialog = open_view_dialog(window, ViewDialog::ParallelRuns,
                                                  [view](gui::Window&, runtime::App&) { return gui::view(view); });
    view.update(app, [&](RunsView& v, Cx& vcx) {
        v.m_dialog = dialog;
        v.reload(vcx);
    });
    return view;
}

// Reads the runs again and starts a new round of measuring. `m_measurements` is not emptied, so
// lanes measured before go on showing their old counts until new ones replace them, instead of
// falling back to "Measuring…". The marks for keeping, kept and removing also outlast a reload.
void RunsView::reload(Cx& cx) {
    auto runs = m_store ? store::parallel_runs_of_project(*m_store, m_workspace_id)
                        : base::Result<std::vector<store::ParallelRun>>(std::vector<store::ParallelRun>{});
    m_runs = runs ? std::move(*runs) : std::vector<store::ParallelRun>{};
    // Cutting the tail leaves the ten newest only if the store lists the newest first: of 14 runs,
    // the first 10 stay.
    if (m_runs.size() > shown_runs) m_runs.resize(shown_runs);
    // The task is given its own list of lanes, because `m_runs` may be replaced while it waits.
    // Assigning it to `m_measuring` puts it in the place of the round an earlier reload began.
    m_measuring = cx.spawn([lanes = lanes_to_measure(m_runs)](runtime::WeakEntity<RunsView> weak,
                                                              runtime::App& app) -> runtime::Task<void> {
        for (const LaneToMeasure& lane : lanes) {
            // Lanes are measured one after the other, as the loop waits for each before it starts
            // the next. The closure owns the base string, which `measure_lane` merely views.
            auto measuring = app.background().spawn(
                [worktree = lane.worktree, base = lane.base] { return measurement_of(measure_lane(worktree, base)); });
            LaneMeasurement measured = co_await std::move(measuring);
            // An update without a value means that the list was closed, so the lanes still left
            // are not measured for nobody.
            const bool alive =
                weak.update(app,
                            [&](RunsView& v, Cx& vcx) { v.record_measurement(lane.lane, std::move(measured), vcx); })
                    .has_value();
            if (!alive) co_return;
        }
    });
    cx.notify();
}

// A newer measurement overwrites the older one for the same lane. The redraw after each lets the
// counts appear lane by lane.
void RunsView::record_measurement(std::int64_t lane, LaneMeasurement measurement, Cx& cx) {
    m_measurements.insert_or_assign(lane, std::move(measurement));
    cx.notify();
}

// Applies a lane's work to the project in the background and reports to `keep_finished`. A lane
// goes through here only while it is open, not being kept and not kept already.
void RunsView::keep(const store::ParallelLane& lane, const std::string& base, gui::Window& window, Cx& cx) {
    // A lane is kept once: a second apply would take another checkpoint and
    // put the same change in again.
    if (lane.state != "open" || m_keeping.contains(lane.id) || m_kept.contains(lane.id)) return;
    // Marked before the job is spawned, so a second click finds the mark, and the redraw swaps the
    // Keep button for a disabled "Applying…".
    m_keeping.insert(lane.id);
    cx.notify();
    // The job takes copies of the folder, the path and the base, so a reload that replaces the
    // runs cannot pull them away.
    auto job = cx.background().spawn([folder = m_folder, worktree = std::filesystem::path(lane.worktree), base] {
        return keep_lane(folder, worktree, base);
    });
    // Detached: a keep that began applies its patch even when the list closes.
    cx.spawn([job = std::move(job), id = lane.id, win = window.weak_handle()](
                 runtime::WeakEntity<RunsView> weak, runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<bool> outcome = co_await std::move(job);
          auto alive = win.lock();
          if (!alive || !*alive) co_return;
          gui::Window* shown_in = *alive;
          (void)weak.update(app,
                            [&](RunsView& v, Cx& vcx) { v.keep_finished(id, std::move(outcome), *shown_in, vcx); });
      }).detach();
}

// Settles a keep in one of three ways: failed, applied without a store to tell, or applied with
// the new state on its way to the store. Each way takes the lane out of `m_keeping` and reads the
// list again, the last one only after the store has answered.
void RunsView::keep_finished(std::int64_t lane, base::Result<bool> outcome, gui::Window& window, Cx& cx) {
    if (!outcome) {
        // `m_kept` is left alone on a failure, so once the mark is gone the Keep button comes back
        // and the user can try again.
        m_keeping.erase(lane);
        QM_LOG_TO("qm_workspace::parallel", ::base::log::Level::Warn, "keeping lane {} failed: {}", lane,
                  outcome.error().with_causes());
        window.notify(notice("parallel-keep", keep_failed_notice(outcome.error()), gui::NotificationKind::Error));
        reload(cx);
        return;
    }
    // The change is in the project: the lane is kept here from now on,
    // whatever the store answers, and the list reads again once it did.
    m_kept.insert(lane);
    // A true outcome means that conflicts were left. The work is in the project even so, hence a
    // warning and not an error, and the lane counts as kept in both cases.
    window.notify(*outcome ? notice("parallel-keep", std::string(conflicts_notice), gui::NotificationKind::Warning)
                           : notice("parallel-keep", std::string(kept_notice), gui::NotificationKind::Success));
    // With no store there is no answer to wait for, so the mark comes off at once.
    if (!m_store) {
        m_keeping.erase(lane);
        reload(cx);
        return;
    }
    store::write_in_background(
        cx.app(), *m_store, fmt::format("keeping that lane {} was applied", lane),
        [lane](const store::StoreHandle& s) { return store::set_lane_state(s, lane, "applied"); },
        [weak = cx.weak_entity(), lane](const base::Result<void>& saved, runtime::App& app) {
            // A failed write is logged and then handled like a good one. The reload may read the
            // lane as "open" again, but `m_kept` still makes the card show it as kept and keeps
            // `keep` from applying it twice.
            if (!saved)
                QM_LOG_TO("qm_workspace::parallel", ::base::log::Level::Warn,
                          "the store has not taken that lane {} was kept yet: {}", lane, saved.error().with_causes());
            (void)weak.update(app, [&](RunsView& v, Cx& vcx) {
                v.m_keeping.erase(lane);
                v.reload(vcx);
            });
        });
    // Shows the "Kept" status right away. The lane is still in `m_keeping`, so its button reads
    // "Applying…" until the store has answered.
    cx.notify();
}

// Turns down lanes that are settled or busy, since a copy must not be removed while its work is
// being applied from it. No question is asked, and the work need not be in the project.
void RunsView::discard(const store::ParallelLane& lane, gui::Window& window, Cx& cx) {
    if (lane.state != "open" || m_keeping.contains(lane.id) || m_kept.contains(lane.id) || m_removing.contains(lane.id))
        return;
    remove_lane_copy(lane, "discarded", window, cx);
}

// Finds out in the background whether the lane's work is still in the project, then removes the
// copy at once or after a question. It passes no new state on, because the lane stays "applied" in
// the store.
void RunsView::remove_copy(const store::ParallelLane& lane, const std::string& base, gui::Window& window, Cx& cx) {
    // A copy whose work is not in the project is the work's last working
    // copy: the user is asked first, told where the work will still be. A
    // second click while it is looked at asks nothing more.
    if (!m_removing.insert(lane.id).second) return;
    auto job = cx.background().spawn([folder = m_folder, worktree = std::filesystem::path(lane.worktree), base] {
        return lane_work_place(folder, worktree, base);
    });
    cx.spawn([job = std::move(job), lane, win = window.weak_handle()](
                 runtime::WeakEntity<RunsView> weak, runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<git::ParallelResultPlace> place = co_await std::move(job);
          // The lane's mark comes off next, even if the window has gone. `remove_lane_copy` sets
          // the same mark itself and would return without doing anything if it were still there.
          auto alive = win.lock();
          (void)weak.update(app, [&](RunsView& v, Cx&) { v.m_removing.erase(lane.id); });
          if (!alive || !*alive) co_return;
          gui::Window* shown_in = *alive;
          (void)weak.update(app, [&](RunsView& v, Cx& vcx) {
              // Work found in the project needs no question. If it is not there, or if the look
              // failed, the user is asked, with the text that fits the case.
              if (place && place->in_project) return v.remove_lane_copy(lane, std::nullopt, *shown_in, vcx);
              kit::confirm(*shown_in,
                           {.id = "remove-copy-dialog",
                            .title = "Remove the copy?",
                            .message = place ? remove_copy_question(*place) : unchecked_copy_question(place.error()),
                            .confirm_label = "Remove copy",
                            .cancel_label = "Cancel",
                            .danger = true,
                            .on_confirm =
                                [weak, lane](gui::Window& w, runtime::App& a) {
                                    (void)weak.update(a, [&](RunsView& rv, Cx& rcx) {
                                        // The answer may come long after the question, so the view
                                        // is looked up again through its weak handle. A cancel has
                                        // nothing to undo, as the mark was taken off before the
                                        // question appeared.
                                        rv.remove_lane_copy(lane, std::nullopt, w, rcx);
                                    });
                                },
                            .on_cancel = {}});
          });
      }).detach();
}

// The shared last part of `discard` and `remove_copy`. The state is what the store should hold
// once the copy is gone: "discarded" from the first, nothing from the second.
void RunsView::remove_lane_copy(const store::ParallelLane& lane, std::optional<std::string> state, gui::Window& window,
                                Cx& cx) {
    // Insertion is test and mark in one step, so two confirmed removals of one lane lead to a
    // single job.
    if (!m_removing.insert(lane.id).second) return;
    // The lane's agent ends before its copy goes, so that it writes nowhere
    // while the copy is removed, and its chat says why it takes no prompt.
    agent::end_lane(cx.app(), m_workspace_id, lane.session_id, lane.worktree,
                    agent::lane_copy_discarded(std::filesystem::path(lane.worktree)));
    auto job = cx.background().spawn([folder = m_folder, worktree = std::filesystem::path(lane.worktree)] {
        return remove_lane_worktree(folder, worktree);
    });
    cx.spawn([job = std::move(job), id = lane.id, state = std::move(state), win = window.weak_handle()](
                 runtime::WeakEntity<RunsView> weak, runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<void> removed = co_await std::move(job);
          auto alive = win.lock();
          // A closed window does not end the task here, as it does after a keep. The null pointer
          // means that nobody can be told, while the state is still saved if the view is there.
          gui::Window* shown_in = alive && *alive ? *alive : nullptr;
          (void)weak.update(
              app, [&](RunsView& v, Cx& vcx) { v.lane_copy_removed(id, state, std::move(removed), shown_in, vcx); });
      }).detach();
}

// Takes the mark off, tells of a failure if there is a window, and then writes the state or goes
// straight to a reload.
void RunsView::lane_copy_removed(std::int64_t lane, const std::optional<std::string>& state, base::Result<void> removed,
                                 gui::Window* window, Cx& cx) {
    m_removing.erase(lane);
    // The message alone is shown, without its causes, because `remove_lane_worktree` words it for
    // the user and has already logged git's text.
    if (!removed && window)
        window->notify(notice("parallel-copy", removed.error().message(), gui::NotificationKind::Error));
    // The state is written only after the copy has really gone. If the removal failed, a discarded
    // lane stays "open" in the store, so its Discard button is there for another try.
    if (!state || !removed || !m_store) {
        reload(cx);
        return;
    }
    // The list reads again once the store answered.
    store::write_in_background(
        cx.app(), *m_store, fmt::format("keeping the state of lane {}", lane),
        [lane, state = *state](const store::StoreHandle& s) { return store::set_lane_state(s, lane, state); },
        [weak = cx.weak_entity()](const base::Result<void>&, runtime::App& app) {
            (void)weak.update(app, [](RunsView& v, Cx& vcx) { v.reload(vcx); });
        });
}

// The dialog closes first, so that the chat is not opened behind it. If the screen has gone,
// closing is all that happens.
void RunsView::open_lane_chat(std::int64_t chat_id, gui::Window& window, Cx& cx) {
    window.close_dialog(m_dialog);
    (void)m_screen.update(cx.app(), [&](WorkspaceScreen& s, ScreenCx& scx) { s.open_session(chat_id, scx); });
}

namespace {

// A lane this list kept, as the store will hold it.
store::ParallelLane kept_lane(store::ParallelLane lane) {
    // The lane came in by value, so the row in `m_runs` keeps the state that was read from the
    // store.
    lane.state = "applied";
    return lane;
}

}  // namespace

// Draws one lane: its agent, its status line and the buttons its state allows. `kept` joins the
// store's word with this list's own `m_kept`, so a card is right even before the store has caught
// up. A discarded lane gets neither Keep nor Remove copy, just its status and, if it has one, its
// chat.
gui::Element RunsView::lane_card(const store::ParallelLane& lane, const std::string& base, gui::Window& window,
                                 Cx& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    const bool kept = lane.state == "applied" || m_kept.contains(lane.id);
    const bool keeping = m_keeping.contains(lane.id);
    // An id that no supported agent has gives null, and the card then says "Agent".
    const auto* agent = agent::supported_agent(lane.agent_id);
    auto card = gui::div()
                    .id(fmt::format("lane-{}", lane.id))
                    .flex_row()
                    .items_center()
                    .gap(gui::rem(0.5))
                    .py(gui::rem(0.375))
                    .px(gui::rem(0.75))
                    .rounded(gui::px(kit::active_theme(app).radius))
                    .bg(kit::color(app, "muted.background"))
                    .child(gui::div()
                               .flex_1()
                               .min_w(gui::px(0))
                               .flex_col()
                               .child(gui::div().text_sm().child(agent ? std::string(agent->name) : "Agent"))
                               .child(gui::div()
                                          .id(fmt::format("lane-status-{}", lane.id))
                                          .text_xs()
                                          .text_color(kit::color(app, "muted.foreground"))
                                          .child(lane_status(kept ? kept_lane(lane) : lane, m_measurements))));
    // A lane without a session has no chat to open, so the button is left out.
    if (lane.session_id) {
        card.child(
            kit::button(window, fmt::format("lane-chat-{}", lane.id))
                .label("Chat")
                .small()
                .outline()
                .on_click([weak, chat = *lane.session_id](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                    (void)weak.update(a, [&](RunsView& v, Cx& vcx) { v.open_lane_chat(chat, w, vcx); });
                }));
    }
    // A copy on a network drive is not looked at from the UI thread: it is
    // offered for removal, which looks at it on the drive's own thread.
    const bool copy_there =
        kept && !keeping && (platform::drive_at(lane.worktree) || platform::names_anything(lane.worktree));
    // The test above stops at `drive_at` for a path on a mapped drive, so `names_anything` is
    // asked about other paths alone. While a keep is still settling, the button is held back even
    // though the lane already counts as kept.
    if (copy_there) {
        card.child(kit::button(window, fmt::format("lane-remove-{}", lane.id))
                       .label("Remove copy")
                       .small()
                       .outline()
                       .tooltip("Its changes are in the project; free the space its copy takes")
                       .on_click([weak, lane, base](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                           (void)weak.update(a, [&](RunsView& v, Cx& vcx) { v.remove_copy(lane, base, w, vcx); });
                       }));
    }
    // This comes before the test for an open lane, because the store's row still says "open" while
    // its work is being applied. Discard disappears along with Keep for that time.
    if (keeping) {
        card.child(kit::button(window, fmt::format("lane-apply-{}", lane.id))
                       .label("Applying\u2026")
                       .small()
                       .primary()
                       .disabled(true));
    } else if (lane.state == "open" && !kept) {
        // The handler carries copies of the lane and the base, since the rows this card was drawn
        // from may be replaced before the click.
        card.child(kit::button(window, fmt::format("lane-apply-{}", lane.id))
                       .label("Keep")
                       .small()
                       .primary()
                       .tooltip("Apply this agent's changes to the project (a checkpoint is taken first)")
                       .on_click([weak, lane, base](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                           (void)weak.update(a, [&](RunsView& v, Cx& vcx) { v.keep(lane, base, w, vcx); });
                       }));
        card.child(kit::button(window, fmt::format("lane-discard-{}", lane.id))
                       .label("Discard")
                       .small()
                       .outline()
                       .tooltip("Remove this agent's copy of the project")
                       .on_click([weak, lane](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                           (void)weak.update(a, [&](RunsView& v, Cx& vcx) { v.discard(lane, w, vcx); });
                       }));
    }
    return card;
}

// Draws the runs as last read and looks nothing up in the store. An empty list returns early with
// a hint on how to start a run.
gui::Element RunsView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    const auto muted = kit::color(app, "muted.foreground");
    auto list = gui::div().id("parallel-runs").flex_col().gap(gui::rem(0.75)).max_h(gui::rem(32.5)).overflow_y_scroll();
    if (m_runs.empty()) {
        return list.child(
            gui::div()
                .id("parallel-runs-empty")
                .text_sm()
                .text_center()
                .text_color(muted)
                .py(gui::rem(1.5))
                .child("No parallel runs yet. Start one from the composer's + menu: Run with several agents."));
    }
    for (const store::ParallelRun& run : m_runs) {
        auto card = gui::div().id(fmt::format("parallel-run-{}", run.id)).flex_col().gap(gui::rem(0.25));
        card.child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .child(gui::div()
                                  .id(fmt::format("parallel-run-prompt-{}", run.id))
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .text_sm()
                                  .truncate()
                                  .child(one_line(run.prompt)))
                       .child(gui::div().flex_none().text_xs().text_color(muted).child(
                           ui::relative_time_label(app.clock(), run.created_at / 1000))));
        // The base belongs to the run and not to the lane, so it is handed down for the lane's
        // buttons to pass on to `keep` and `remove_copy`.
        for (const store::ParallelLane& lane : run.lanes) card.child(lane_card(lane, run.base, window, cx));
        list.child(std::move(card));
    }
    return list;
}

}  // namespace workspace::parallel

namespace workspace {

// The entity that `open` returns can be dropped, because the dialog holds the view until it is
// closed.
void show_parallel_runs(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx) {
    (void)parallel::RunsView::open(screen, window, cx);
}

void open_parallel_start(WorkspaceScreen& screen, std::string text, gui::Window& window,
                         runtime::Context<WorkspaceScreen>& cx) {
    (void)parallel::StartView::open(screen, std::move(text), window, cx);
}

}  // namespace workspace
