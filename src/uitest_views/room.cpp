// The room of one UI test: what it is, its actions, its status, the notice,
// the proposal of a repairing agent and its steps with their results.

#include <fmt/format.h>

#include "base/shown_text.h"

#include "gui/measure.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/loader.h"
#include "ui/time_labels.h"
#include "ui/tip.h"
#include "uitest/runner/look.h"
#include "uitest_views/parts.h"
#include "uitest_views/room_state.h"
#include "uitest_views/tests_panel.h"

namespace uitest {

namespace fs = std::filesystem;

namespace {

using Cx = TestsPanel::Cx;

// Shortens a web target for the header by cutting the scheme and trailing slashes. Text with
// neither comes back as it was. The argument is taken by value, so the test's own target text
// stays untouched.
std::string shown_url(std::string url) {
    // The match is exact and case-sensitive, so a scheme written in capitals stays in the text.
    // Neither prefix begins with the other, so their order here doesn't matter.
    for (std::string_view scheme : {"https://", "http://"}) {
        if (url.starts_with(scheme)) {
            url.erase(0, scheme.size());
            // Leaving after the first match removes one scheme at most; a second one further in
            // belongs to the rest of the address and stays.
            break;
        }
    }
    while (url.ends_with('/')) url.pop_back();
    return url;
}

// Copies the reports out of their runs, in the same order, because run_summary takes plain reports
// without the folders.
std::vector<Report> reports_only(const std::vector<RunReport>& runs) {
    std::vector<Report> out;
    for (const RunReport& run : runs) out.push_back(run.report);
    return out;
}

// Stricter than the step outcomes alone: a step that passed but whose look differs makes the whole
// report count as not passing, and so does a skipped step. A passed step without a visual still
// counts as passing, and a report with no steps passes.
bool report_passes(const Report& report) {
    return std::ranges::all_of(report.steps, [](const StepResult& s) {
        return s.outcome == StepOutcome::Passed && !(s.visual && s.visual->differs());
    });
}

// A result and the folder of the run it came from, borrowed and not owned. Both pointers are set
// together or both are null, where null means that the row has no result to show. They point into
// the runs or the shown report, so they must be used within the same render.
struct RowResult {
    const StepResult* result = nullptr;
    const fs::path* folder = nullptr;
};

// Finds what to show beside one row. While the test runs, results come from the live run alone, so
// rows not reached yet stay blank and don't show marks from an earlier run. Otherwise they come
// from the shown report.
RowResult row_result(std::size_t index, const RoomState& state, const WorkspaceTestRuns& runs) {
    if (state.running) {
        // This pointer is used without a null check, so state.running must be true only while
        // runs.current holds a UiTest.
        const auto* live = std::get_if<current::UiTest>(&*runs.current);
        // Live results carry their own step index and are searched by it; their place in the list
        // is not taken as the row number.
        for (const StepProgress& p : live->live_results)
            if (p.step_index == index) return {&p.result, &p.run_folder};
        return {};
    }
    if (!state.shown) return {};
    const auto& results = state.shown->report.steps;
    // A report is matched by position and then by content. If a step was inserted at row 2 after
    // the run, the old result 2 belongs to another step, the comparison fails and the row shows no
    // result in place of a misleading one. Rows past the end of the report, such as steps added
    // since, are blank too.
    if (index >= results.size() || index >= state.steps.size() || !(results[index].step == state.steps[index]))
        return {};
    return {&results[index], &state.shown->folder};
}

// The screen's height over its width, when the shown run knows its size.
std::optional<float> screen_aspect(const RoomState& state) {
    // Gives no value when there is no shown run or its report has no picture size.
    if (!state.shown || !state.shown->report.picture) return std::nullopt;
    const auto [w, h] = *state.shown->report.picture;
    // Guards the division below. A picture 1080 wide and 2400 high gives about 2.22, so a tall
    // phone screen is above 1 and a wide browser window below it.
    if (w == 0) return std::nullopt;
    return float(h) / float(w);
}

// Shared by the room's menu and the menus of the steps. It turns MenuEntry values into kit items
// and sends each click to act with the entry's action, so the callers write just one handler with
// the cases they know.
gui::Element menu_of(std::string id, gui::Element button, std::vector<MenuEntry> entries,
                     std::function<void(MenuAction, gui::Window&, runtime::App&)> act, gui::Window& window,
                     runtime::App& app) {
    // The builder owns its entries and its copy of act, because it can be called after this
    // function has returned and the caller's variables are gone.
    return kit::dropdown_menu(
        std::move(id), std::move(button),
        [entries = std::move(entries), act](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            for (const MenuEntry& entry : entries) {
                // An entry with an empty label stands for a separator; its other fields are
                // ignored.
                if (entry.label.empty()) {
                    menu.separator();
                    continue;
                }
                // The click handler copies act and the action. A reference to entry would tie it
                // to the builder's list, while the item may be clicked later.
                kit::MenuItem item{
                    .label = entry.label,
                    .id = entry.id,
                    .checked = entry.checked,
                    .disabled = entry.disabled,
                    .on_click = [act, action = entry.action](gui::Window& w, runtime::App& a) { act(action, w, a); }};
                if (entry.trash) item.icon = "icons/trash.svg";
                menu.item(std::move(item));
            }
            return menu;
        },
        window, app);
}

// What every region of a test's room reads.
struct Room {
    // Most fields are references to the panel's data or to locals of render_room, so a Room is
    // good for one render. Click handlers must not capture it; they copy the path and the weak
    // handle instead.
    const fs::path& path;
    const TestCase& test;
    const RoomState& state;
    const std::vector<RunReport>& reports;
    // Handlers reach the panel through this weak handle, so a button left on screen doesn't keep
    // the panel alive.
    runtime::WeakEntity<TestsPanel> weak;
    QColor mute;
    bool web = false;
    bool has_steps = false;
    gui::Window& window;
    runtime::App& app;
};

// Stacks the name, the description if there is one, and the target. An empty description adds no
// child, so it leaves no extra gap between the other two.
gui::Element room_header(const Room& room) {
    auto header = gui::div().id("ui-test").flex_col().gap(gui::rem(0.25));
    header.child(gui::div()
                     .id("test-title")
                     .text_size(gui::rem(1))
                     .font_weight(600)
                     .child(gui::text(base::with_hidden_shown(room.test.name, false))));
    if (!room.test.description.empty())
        header.child(gui::div()
                         .text_size(gui::rem(0.875))
                         .line_clamp(3)
                         .child(gui::text(base::with_hidden_shown(room.test.description, true))));
    // For a web test the target text is an address and is shortened; for any other kind it is
    // shown as written, after "On a phone, in".
    header.child(small_text(room.web ? "In the browser, from " + shown_url(room.test.target.text)
                                     : "On a phone, in " + room.test.target.text,
                            0.75f, room.mute)
                     .id("test-target"));
    return header;
}

// Builds the room's menu from the test's current state and maps the chosen action to a panel
// method. The entries themselves come from test_menu, so a new action needs both an entry there
// and a case here.
gui::Element more_actions_menu(const Room& room) {
    // Although this is a reference, the handler below captures it by copy and so holds a path of
    // its own.
    const fs::path& path = room.path;
    return menu_of(
        "menu:test-more",
        kit::icon_button(room.window, "test-more", "icons/ellipsis.svg")
            .small()
            .tooltip("More")
            .build()
            .label("More test actions"),
        test_menu(
            {.web = room.web, .busy = room.state.busy, .no_steps = !room.has_steps, .clean = room.test.starts_clean()}),
        [weak = room.weak, path](MenuAction action, gui::Window&, runtime::App& a) {
            weak.update_if_live(a, [&](TestsPanel& p, Cx& pcx) {
                switch (action) {
                    case MenuAction::RunEveryVariant:
                        // The true asks for every variant; the Run button calls the same method
                        // with false.
                        p.run_test(path, true, pcx);
                        break;
                    case MenuAction::RecordAgain:
                        p.record_test(path, pcx);
                        break;
                    case MenuAction::ToggleClean:
                        p.flip_clean(path, pcx);
                        break;
                    case MenuAction::Export:
                        p.export_test(path, pcx);
                        break;
                    case MenuAction::EditSteps:
                        // The panel doesn't open the file itself: it emits an event for its
                        // listeners, with no line to jump to.
                        p.emit(workspace::tests_event::OpenFile{.path = path.string(), .line = std::nullopt}, pcx);
                        break;
                    case MenuAction::Delete:
                        p.delete_test(path, pcx);
                        break;
                    // MenuAction is shared with the menus of the steps, whose actions, such as
                    // InsertLook, have no meaning for a whole test and do nothing here.
                    default:
                        break;
                }
            });
        },
        room.window, room.app);
}

// The row starts with one primary button: Run for a test with steps, Record for one without, as
// there is nothing to run yet. Repair and Accept appear when the state calls for them, and the
// More menu closes the row. The buttons made here are disabled while state.busy is set, so that a
// second action doesn't start over the first.
gui::Element room_actions(const Room& room) {
    gui::Window& window = room.window;
    const RoomState& state = room.state;
    const auto& weak = room.weak;
    const fs::path& path = room.path;
    auto actions = gui::div().id("test-actions").flex_row().items_center().gap(gui::rem(0.25));
    if (room.has_steps) {
        // Running is checked before waiting, so if both were set the label would read "Running…".
        // The button stays in place and changes its words, which keeps the row steady during a
        // run.
        actions.child(kit::button(window, "test-run")
                          .icon("icons/play.svg")
                          .label(state.running   ? "Running…"
                                 : state.waiting ? "Waiting…"
                                                 : "Run")
                          .primary()
                          .small()
                          .disabled(state.busy)
                          .on_click(on_panel(
                              weak, [path](TestsPanel& p, gui::Window&, Cx& pcx) { p.run_test(path, false, pcx); })));
    } else {
        actions.child(
            kit::button(window, "test-record")
                .icon("icons/circle.svg")
                .label("Record with agent")
                .primary()
                .small()
                .disabled(state.busy)
                .on_click(on_panel(weak, [path](TestsPanel& p, gui::Window&, Cx& pcx) { p.record_test(path, pcx); })));
    }
    if (state.repairable) {
        actions.child(
            kit::button(window, "test-repair")
                .icon("icons/wrench.svg")
                .label("Repair with agent")
                .ghost()
                .small()
                .tooltip(
                    ui::wrap_tip_text("The agent goes on from the broken step; you keep or discard what it records"))
                .disabled(state.busy)
                .on_click(on_panel(weak, [path](TestsPanel& p, gui::Window&, Cx& pcx) { p.repair_test(path, pcx); })));
    }
    if (state.looks_to_accept > 0) {
        actions.child(kit::button(window, "test-look")
                          .icon("icons/check.svg")
                          .label("Accept every look")
                          .ghost()
                          .small()
                          .disabled(state.busy)
                          .on_click(on_panel(weak, [path](TestsPanel& p, gui::Window&, Cx& pcx) {
                              // The false and 0 are the form for the whole test. The button under
                              // a single step, in look_check, passes true and its own row index.
                              p.accept_look(path, false, 0, pcx);
                          })));
    }
    actions.child(more_actions_menu(room));
    return actions;
}

// The field is bound to prompt.input, which belongs to the panel's prompt and not to this render,
// so typed text isn't lost when the room is drawn again. Neither button passes a name or a value:
// the panel works from the prompt it has open.
gui::Element password_prompt(const Room& room, const SecretPrompt& prompt) {
    gui::Window& window = room.window;
    const auto& weak = room.weak;
    return gui::div()
        .id("test-secret-prompt")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .child(small_text("“" + base::with_hidden_shown(prompt.name, false) + "”", 0.75f, room.mute).flex_none())
        .child(gui::div().grow().child(kit::text_field(window, "test-secret-input", prompt.input).small()))
        .child(kit::button(window, "test-secret-save")
                   .label("Save")
                   .primary()
                   .small()
                   .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.save_password(pcx); })))
        .child(
            kit::button(window, "test-secret-cancel")
                .label("Cancel")
                .ghost()
                .small()
                .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.close_password_prompt(pcx); })));
}

// Offers one button for each password name. Pressing one opens the prompt, and render_room then
// draws that prompt in place of this row.
gui::Element kept_passwords(const Room& room, const std::vector<std::string>& passwords) {
    auto row = gui::div()
                   .id("test-secrets")
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.25))
                   .text_size(gui::rem(0.75))
                   .text_color(room.mute)
                   .child(gui::svg("icons/key-round.svg").size(gui::rem(0.875)).text_color(room.mute))
                   .child(gui::text("Types a password kept on this computer."));
    for (const std::string& name : passwords) {
        // The name is part of the id so that several buttons can be told apart. With one password
        // the label is just "Change"; with two or more each label quotes its name.
        row.child(kit::button(room.window, "test-secret-" + name)
                      .label(passwords.size() == 1 ? "Change" : "Change “" + name + "”")
                      .ghost()
                      .xsmall()
                      .on_click(on_panel(room.weak, [name](TestsPanel& p, gui::Window& w, Cx& pcx) {
                          p.open_password_prompt(name, w, pcx);
                      })));
    }
    return row;
}

// One tab for each report, where the position in the list is the key: the same i is compared with
// the selected run and handed to choose_run. Reordering the tabs apart from the reports would
// select the wrong run.
gui::Element variant_tabs(const Room& room, std::size_t selected_run) {
    auto tabs = gui::div().id("test-variants").flex_row().items_center().gap(gui::rem(0.25));
    for (std::size_t i = 0; i < room.reports.size(); ++i) {
        const Report& report = room.reports[i].report;
        // A report without a variant is labelled "This device". The mark follows report_passes, so
        // a run whose steps passed but whose look differs gets the cross here, not the warning
        // triangle used elsewhere in the room.
        auto tab =
            kit::button(room.window, fmt::format("test-variant-{}", i))
                .label(report.variant ? variant_label(*report.variant) : "This device")
                .icon(report_passes(report) ? "icons/circle-check.svg" : "icons/circle-x.svg")
                .xsmall()
                .on_click(on_panel(room.weak, [i](TestsPanel& p, gui::Window&, Cx& pcx) { p.choose_run(i, pcx); }));
        if (i == selected_run)
            tab.primary();
        else
            tab.outline();
        tabs.child(std::move(tab));
    }
    return tabs;
}

// Sets the alpha of a theme colour, from 0 to 1, in place of whatever alpha it had. The banner
// uses 0.12, which lets most of the background through so that text stays readable on it.
QColor tinted(runtime::App& app, std::string_view name, float alpha) {
    QColor c = kit::color(app, name);
    c.setAlphaF(alpha);
    return c;
}

// Shows how many steps are recorded so far and the ways to end the recording. Stop and Discard are
// there in each case; saving without passwords is offered when the recording lists secrets.
gui::Element recording_banner(const Room& room, const TestRecording& recording) {
    gui::Window& window = room.window;
    runtime::App& app = room.app;
    const auto& weak = room.weak;
    auto banner =
        gui::div()
            .id("test-recording")
            .flex_row()
            .items_center()
            .px(gui::rem(0.75))
            .py(gui::rem(0.5))
            .gap(gui::rem(0.5))
            .rounded(gui::px(corner_radius(app)))
            .bg(tinted(app, "danger.background", 0.12f))
            .child(gui::svg("icons/circle.svg").size(gui::rem(0.875)).text_color(kit::color(app, "danger.background")))
            .child(gui::div()
                       .flex_col()
                       .grow()
                       .child(small_text("Recording: " + step_count(recording.steps.size()) + " so far", 0.875f,
                                         kit::color(app, "foreground")))
                       .child(small_text("It stops when the agent finishes.", 0.75f, room.mute)))
            .child(kit::button(window, "test-stop")
                       .label("Stop and save")
                       .outline()
                       .xsmall()
                       .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.stop_recording(pcx); })));
    // The ways out that a save the secret store refused names.
    if (!recording.secrets.empty())
        banner.child(kit::button(window, "test-save-without-passwords")
                         .label("Save without passwords")
                         .tooltip("Save the steps, leaving out those that type a password")
                         .ghost()
                         .xsmall()
                         .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) {
                             // The same method as "Stop and save", but with an explicit end that
                             // leaves out the steps typing a password.
                             p.stop_recording(pcx, RecordingEnd::save_without_passwords);
                         })));
    banner.child(kit::button(window, "test-discard-recording")
                     .label("Discard")
                     .tooltip("End the recording and save nothing")
                     .ghost()
                     .xsmall()
                     .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.discard_recording(pcx); })));
    return banner;
}

// Like row_result, this needs runs.current to hold a UiTest, which state.running has to guarantee.
gui::Element running_status(const Room& room, const WorkspaceTestRuns& runs) {
    const auto* live = std::get_if<current::UiTest>(&*runs.current);
    const std::size_t n = room.state.steps.size();
    // The step now under way is one past the finished ones: with 2 results of 5 it is step 3. Once
    // the fifth result is in, the minimum keeps the text at "step 5 of 5" and not 6.
    const std::size_t at = std::min(live->live_results.size() + 1, n);
    const bool web = room.web;
    return gui::div()
        .id("test-running")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .text_size(gui::rem(0.875))
        .text_color(room.mute)
        .child(ui::Loader{.id = "test-loader"}.render(room.window, room.app))
        .child(gui::div().grow().child(gui::text(fmt::format("Running · step {} of {}", at, n))))
        .child(kit::button(room.window, "test-watch")
                   .icon("icons/eye.svg")
                   .label("Watch")
                   .ghost()
                   .xsmall()
                   .tooltip(web ? "Show the browser" : "Show the phone")
                   .on_click(on_panel(room.weak, [web](TestsPanel& p, gui::Window&, Cx& pcx) {
                       // The event asks for the phone when device is true and for the browser when
                       // it is false. The handler copies the flag because the Room is gone by the
                       // time of a click.
                       p.emit(workspace::tests_event::ShowTarget{.device = !web}, pcx);
                   })));
}

// The icon and the text speak for the reports as a whole, while the duration and the time are
// those of the shown run. Choosing another variant tab can therefore change the numbers on the
// right and leave the verdict as it is.
gui::Element last_run_status(const Room& room, const RunReport& shown, const RunSummary& summary) {
    // If nothing needs attention the outcome is "passed". If something does although the steps
    // passed, what remains is a changed look, so it is "differs"; otherwise a step failed. The
    // words must match those that outcome_icon knows, or the neutral dash is drawn.
    const char* outcome = !summary.attention ? "passed" : all_steps_passed(room.reports) ? "differs" : "failed";
    std::uint64_t millis = 0;
    // The run's duration is the sum of its steps: steps of 1200, 300 and 500 milliseconds give
    // 2000. Time spent between steps is not counted.
    for (const StepResult& s : shown.report.steps) millis += s.millis;
    return gui::div()
        .id("test-status")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .text_size(gui::rem(0.875))
        .child(outcome_icon(outcome, room.app))
        .child(gui::div().grow().min_w(gui::px(0)).child(gui::text(summary.text)))
        .child(small_text(fmt::format("{} · {}", duration_text(millis),
                                      ui::relative_time_label(room.app.clock(), shown.report.started_at / 1000)),
                          0.75f, room.mute)
                   .flex_none());
}

// The order of the checks is the rule of what wins. A recording hides everything else, and a run
// or a wait comes before the last result, so an old verdict isn't shown while a new one is on its
// way. The last three cases tell apart a test that has run, one with steps but no run, and one
// with no steps.
gui::Element room_status(const Room& room, const WorkspaceTestRuns& runs, const RunSummary& summary) {
    const RoomState& state = room.state;
    if (state.recording) return recording_banner(room, *state.recording);
    if (state.running) return running_status(room, runs);
    if (state.waiting) return small_text("Waits for its turn.", 0.875f, room.mute).id("test-status");
    // A test without steps doesn't show an old run; it falls through to the text about recording.
    if (room.has_steps && state.shown) return last_run_status(room, *state.shown, summary);
    if (room.has_steps) return small_text("Not run yet.", 0.875f, room.mute).id("test-status");
    return small_text(
               "Not recorded yet. An agent does it once in the browser or on the phone; what it does "
               "becomes the steps.",
               0.875f, room.mute)
        .id("test-status");
}

// Lists the proposed steps with the choice to keep or discard them. The handlers pass no path or
// steps, so the panel acts on the proposal it holds itself.
gui::Element proposal_box(const Room& room, const Proposal& proposal) {
    runtime::App& app = room.app;
    const auto& weak = room.weak;
    // The list has its own height limit and scrolls inside it. The title and buttons are added
    // outside it, so a long proposal can't push them out of reach.
    auto list = gui::div().id("test-proposal").flex_col().max_h(gui::rem(8.75)).overflow_y_scroll();
    // Numbering starts at 1 within the proposal; these are not the row numbers of the test.
    for (std::size_t i = 0; i < proposal.steps.size(); ++i)
        list.child(small_text(fmt::format("{}. {}", i + 1, proposal.steps[i].describe()), 0.8125f,
                              kit::color(app, "foreground")));
    return gui::div()
        .id("test-proposal-box")
        .flex_col()
        .p(gui::rem(0.75))
        .gap(gui::rem(0.25))
        .rounded(gui::px(corner_radius(app)))
        .bg(tinted(app, "info.background", 0.10f))
        .child(small_text("Proposed fix: " + step_count(proposal.steps.size()), 0.875f, kit::color(app, "foreground")))
        .child(std::move(list))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .child(kit::button(room.window, "proposal-discard")
                              .label("Discard")
                              .ghost()
                              .xsmall()
                              .on_click(on_panel(
                                  weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.discard_proposal(pcx); })))
                   .child(kit::button(room.window, "proposal-keep")
                              .label("Keep")
                              .primary()
                              .xsmall()
                              .on_click(
                                  on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.keep_proposal(pcx); }))));
}

}  // namespace

// Draws the room from top to bottom. It first works out one RoomState and passes it to the parts,
// so that the buttons, the status and the rows agree within a render. The parts that follow depend
// on it: a prompt or the kept passwords, the tabs, the status, the notices, the proposal and last
// the steps.
gui::Element TestsPanel::render_room(const fs::path& path, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const ListedTest* listed = find_test(path);
    // The path may no longer be in the list, for instance after a delete. An empty element is
    // drawn then, before anything below reads the test.
    if (!listed) return gui::div();
    const TestCase& test = listed->test;
    // Static, so that the reference to the reports has a living object to bind to when the test
    // has no runs. Both sides of the choice below are existing vectors, so nothing is copied.
    static const std::vector<RunReport> no_reports;
    const auto found_runs = m_loaded.runs.find(path);
    const std::vector<RunReport>& reports = found_runs == m_loaded.runs.end() ? no_reports : found_runs->second;
    const WorkspaceTestRuns& runs = m_test_runs.read(app);
    const RoomState state = room_state({.path = path,
                                        .test = test,
                                        .reports = reports,
                                        .chosen_step = m_chosen_step,
                                        .selected_run = m_selected_run,
                                        .runs = runs,
                                        .recording = app.try_global<TestRecordingSlot>()});
    // Holds references to the locals above, so it must stay after them and not leave this
    // function.
    const Room parts{.path = path,
                     .test = test,
                     .state = state,
                     .reports = reports,
                     .weak = cx.weak_entity(),
                     .mute = muted(app),
                     .web = test.target.kind == TargetKind::Web,
                     .has_steps = !test.steps.empty(),
                     .window = window,
                     .app = app};

    // The probe has to be a child of the room for its width to be measured. Until a width is known
    // the value is empty, and the rows get 0.
    auto [width, probe] = gui::measure_width("ui-test-room", window);
    auto room = gui::div()
                    .id("tests-room")
                    .relative()
                    .flex_col()
                    .size_full()
                    .p(gui::rem(1))
                    .gap(gui::rem(0.75))
                    .child(std::move(probe));
    room.child(room_header(parts));
    room.child(room_actions(parts));

    // Kept passwords, or the prompt for one.
    const std::vector<std::string> passwords = test.secret_names();
    // The prompt takes the place of the password row, so the two are not on screen together.
    if (m_secret_prompt)
        room.child(password_prompt(parts, *m_secret_prompt));
    else if (!passwords.empty())
        room.child(kept_passwords(parts, passwords));

    // A single report needs no choice. During a run the tabs are hidden, because the rows then
    // show live results and not the selected report.
    if (reports.size() >= 2 && !state.running) room.child(variant_tabs(parts, m_selected_run));

    // Worked out over all reports, not just the selected one. It is needed here as well as in the
    // status, since the notice below is compared with its text.
    const RunSummary summary = run_summary(reports_only(reports));
    room.child(room_status(parts, runs, summary));

    // A notice with an empty test belongs to no test in particular and shows in any room;
    // otherwise its test must be this one. It is held back during a run, and also when it would
    // repeat the summary word for word. Without reports there is no summary on screen to repeat,
    // so it is shown.
    if (m_notice && !state.running && (m_notice->test.empty() || m_notice->test == path) &&
        (reports.empty() || m_notice->text != summary.text)) {
        room.child(
            small_text(m_notice->text, 0.75f, m_notice->error ? kit::color(app, "danger.background") : parts.mute)
                .id("test-notice"));
    }
    if (state.changed)
        room.child(small_text("The test changed since it last ran.", 0.75f, parts.mute).id("test-changed"));
    // The panel holds one proposal at a time, so it is checked against this path before it is
    // drawn in the room.
    if (m_proposal && m_proposal->test == path) room.child(proposal_box(parts, *m_proposal));

    // The steps.
    const StepRowContext row_context{.path = path,
                                     .test = test,
                                     .added_steps = state.added_steps,
                                     .busy = state.busy,
                                     .aspect = screen_aspect(state),
                                     .width = width.value_or(0)};
    // A basis of zero with grow gives the list the height that the parts above leave over. The
    // zero minimum lets it shrink below its content and scroll, where it would otherwise stretch
    // the room.
    auto list = gui::div()
                    .id("test-steps")
                    .flex_col()
                    .grow()
                    .shrink()
                    .basis(gui::fraction(0))
                    .min_h(gui::px(0))
                    .overflow_y_scroll()
                    .gap(gui::rem(0.125));
    for (std::size_t i = 0; i < state.steps.size(); ++i) {
        // The result and folder may be null for a row without a result; render_step_row accepts
        // that.
        const RowResult found = row_result(i, state, runs);
        list.child(render_step_row(i, state.steps[i], found.result, found.folder, state.focus_step == i, row_context,
                                   window, cx));
    }
    room.child(std::move(list));
    return room;
}

namespace {

// The step's line: its outcome's mark, its number, what it does and how
// long it took.
gui::Element step_line(std::size_t index, const Step& step, const StepResult* result, runtime::App& app) {
    // The dash and the muted colour are the starting point, and they stay for a row without a
    // result and for a skipped step.
    const QColor mute = muted(app);
    QString icon = "icons/minus.svg";
    QColor color = mute;
    // Passed splits in two: with a visual that differs the row gets the warning triangle,
    // otherwise the check. A look with nothing accepted yet has no visual and so gets the check
    // here; look_check adds the words about it.
    if (result && result->outcome == StepOutcome::Passed) {
        const bool differs = result->visual && result->visual->differs();
        icon = differs ? "icons/triangle-alert.svg" : "icons/check.svg";
        color = kit::color(app, differs ? "warning.background" : "success.background");
    } else if (result && result->outcome == StepOutcome::Failed) {
        icon = "icons/circle-x.svg";
        color = kit::color(app, "danger.background");
    }
    auto line =
        gui::div()
            .id(fmt::format("test-step-{}", index))
            .flex_row()
            .items_center()
            .px(gui::rem(0.5))
            .gap(gui::rem(0.5))
            .min_h(gui::rem(1.75))
            .rounded(gui::px(corner_radius(app)))
            .text_size(gui::rem(0.875))
            .child(gui::svg(icon).flex_none().size(gui::rem(0.875)).text_color(color))
            .child(gui::div()
                       .flex_none()
                       .w(gui::rem(1.125))
                       .text_size(gui::rem(0.75))
                       .text_color(mute)
                       .child(gui::text(std::to_string(index + 1))))
            .child(gui::div().grow().shrink().min_w(gui::px(0)).py(gui::rem(0.25)).child(gui::text(step.describe())));
    // A skipped step did not run, so a time for it would mean nothing.
    if (result && result->outcome != StepOutcome::Skipped)
        line.child(small_text(duration_text(result->millis), 0.75f, mute).flex_none());
    return line;
}

// A failed step's error, with the way out its hint names.
gui::Element step_error(std::size_t index, const StepResult& result, const hints::Secret* secret,
                        const runtime::WeakEntity<TestsPanel>& weak, gui::Window& window, runtime::App& app) {
    // Reads result.error directly, so it may be called only when the error is set; render_step_row
    // checks that first. Long messages are cut after six lines.
    auto error = gui::div()
                     .id(fmt::format("test-step-error-{}", index))
                     .flex_col()
                     .items_start()
                     .pl(gui::rem(3.5))
                     .pr(gui::rem(0.5))
                     .pb(gui::rem(0.25))
                     .gap(gui::rem(0.25))
                     .child(small_text(*result.error, 0.75f, kit::color(app, "danger.background")).line_clamp(6));
    // A hint holds one kind at a time, and secret is taken from this same hint, so at most one of
    // the two buttons is added. Other hints, or none, leave the error text alone.
    if (result.hint && std::holds_alternative<hints::StartApp>(*result.hint)) {
        error.child(kit::button(window, "test-hint-run")
                        .icon("icons/play.svg")
                        .label("Open Run")
                        .tooltip("Where the app is started")
                        .outline()
                        .xsmall()
                        .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) {
                            p.emit(workspace::tests_event::ShowRuns{}, pcx);
                        })));
    } else if (secret) {
        error.child(kit::button(window, "test-hint-secret")
                        .icon("icons/key-round.svg")
                        .label("Enter it")
                        .outline()
                        .xsmall()
                        .on_click(on_panel(weak, [name = secret->name](TestsPanel& p, gui::Window& w, Cx& pcx) {
                            // The name is copied into the handler, because secret points into a
                            // result that a later run may replace.
                            p.open_password_prompt(name, w, pcx);
                        })));
    }
    return error;
}

// A look check's words and buttons, when its look differs or none is
// accepted yet.
std::optional<gui::Element> look_check(std::size_t index, const StepResult& result, std::optional<std::size_t> own,
                                       const StepRowContext& context, const runtime::WeakEntity<TestsPanel>& weak,
                                       gui::Window& window, runtime::App& app) {
    // There are three cases. A visual that differs and a missing visual both lead to words and an
    // accept button; a visual without a difference needs neither, and the function returns
    // nothing.
    const bool differs = result.visual && result.visual->differs();
    const bool none_accepted = !result.visual;
    if (!differs && !none_accepted) return std::nullopt;
    // A local copy that the handlers can capture by name, so they don't hold on to the context.
    const fs::path path = context.path;
    auto under = gui::div()
                     .flex_row()
                     .items_center()
                     .flex_wrap()
                     .pl(gui::rem(3.5))
                     .pr(gui::rem(0.5))
                     .pb(gui::rem(0.25))
                     .gap(gui::rem(0.25));
    // Lets the code below read v in both cases. With no visual, v is this blank one, whose lists
    // of areas are empty.
    const Visual empty;
    const Visual& v = differs ? *result.visual : empty;
    // A change of size is told before any count, as a count of pixels says little between two
    // sizes. Otherwise 1 pixel in 1 area reads "Looks different: 1 pixel changed, in 1 place.",
    // and 1200 in 3 areas reads "1200 pixels changed, in 3 places."
    const std::string text =
        none_accepted ? "No look is accepted yet: there is nothing to compare with."
        : v.resized   ? "The screen has another size than the accepted look."
                      : fmt::format("Looks different: {} changed, in {}.",
                                  v.pixels == 1 ? "1 pixel" : fmt::format("{} pixels", v.pixels),
                                  v.areas.size() <= 1 ? "1 place" : fmt::format("{} places", v.areas.size()));
    under.child(small_text(text, 0.75f, kit::color(app, differs ? "warning.background" : "muted.foreground"))
                    .id(fmt::format("test-look-words-{}", index)));
    under.child(kit::button(window, "test-look-accept")
                    .label(none_accepted ? "Accept this look" : "Accept new look")
                    .outline()
                    .xsmall()
                    .disabled(context.busy)
                    .on_click(on_panel(weak, [path, index](TestsPanel& p, gui::Window&, Cx& pcx) {
                        // Accepting goes by the row index, which counts steps added by a repair.
                        // Ignoring areas, further down, goes by the position in the test's own
                        // steps. The two must not be swapped.
                        p.accept_look(path, true, index, pcx);
                    })));
    // Prefers the areas marked as ignorable and falls back to the changed areas when there are
    // none.
    const std::vector<Area> areas = !v.ignorable.empty() ? v.ignorable : v.areas;
    // Ignoring edits a step of the test, so the step must be the test's own: one that a repair
    // added has no position there. While busy this button is left out, whereas the accept button
    // stays and is disabled.
    if (differs && !areas.empty() && own && !context.busy) {
        under.child(kit::button(window, "test-look-ignore")
                        .label("Ignore what changed")
                        .ghost()
                        .xsmall()
                        .tooltip(ui::wrap_tip_text(
                            "For what changes by itself, like a clock: those areas are left out from now on"))
                        .on_click(on_panel(weak, [path, areas, step_at = *own](TestsPanel& p, gui::Window&, Cx& pcx) {
                            p.ignore_changed_areas(path, areas, step_at, pcx);
                        })));
    }
    return under;
}

// The More menu of a step of the test's own (not one a repair added).
gui::Element step_more_menu(std::size_t index, std::size_t at, const steps::ExpectLook* look,
                            const StepRowContext& context, const runtime::WeakEntity<TestsPanel>& weak,
                            gui::Window& window, runtime::App& app) {
    const fs::path path = context.path;
    // Looks at the step after this one so that the menu can take it into account. The bounds check
    // comes first, so the last step gives false.
    const bool next_is_look =
        at + 1 < context.test.steps.size() && std::holds_alternative<steps::ExpectLook>(context.test.steps[at + 1]);
    // The id uses the row index, which is unique in the list, while the edits use at, the position
    // in the test's own steps. For a step that is not a look, look is null and has_left_out stays
    // false without reading it.
    return menu_of(
        fmt::format("menu:test-step-more-{}", index),
        kit::icon_button(window, "test-step-more", "icons/ellipsis.svg")
            .xsmall()
            .ghost()
            .tooltip("More about this step")
            .build()
            .label("More about this step"),
        step_menu(
            {.is_look = look != nullptr, .next_is_look = next_is_look, .has_left_out = look && !look->ignore.empty()}),
        [weak, path, at](MenuAction action, gui::Window&, runtime::App& a) {
            // The handler knows three edits, and an action matches one of them at most; anything
            // else does nothing. Each edit names its step by position, so the position must belong
            // to the steps as they were drawn.
            weak.update_if_live(a, [&](TestsPanel& p, Cx& pcx) {
                if (action == MenuAction::InsertLook) p.edit_test_file(path, StepEdit::InsertLookAfter, at, pcx);
                if (action == MenuAction::ClearLeftOut) p.edit_test_file(path, StepEdit::ClearLeftOutAreas, at, pcx);
                if (action == MenuAction::RemoveStep) p.edit_test_file(path, StepEdit::RemoveStep, at, pcx);
            });
        },
        window, app);
}

}  // namespace

// Builds a row from the top down: the line, then an error, then the words about a look, then the
// pictures. Each of these below the line depends on a result, so a row without one is just its
// line.
gui::Element TestsPanel::render_step_row(std::size_t index, const Step& step, const StepResult* result,
                                         const fs::path* run_folder, bool focus, const StepRowContext& context,
                                         gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    auto line = step_line(index, step, result, app);
    if (focus) line.bg(kit::color(app, "list.active.background"));
    // Choosing a row serves to show its pictures, so a row without a screenshot doesn't react to
    // clicks.
    if (result && result->screenshot) {
        line.cursor_pointer().on_click(
            on_panel(weak, [index](TestsPanel& p, gui::Window&, Cx& pcx) { p.select_step(index, pcx); }));
        // The focused row gets no hover colour, which would cover its highlight.
        if (!focus) line.hover(gui::paint().bg(kit::color(app, "list.hover.background")));
    }
    // Points into the result's hint and stays null for any other hint, so it must not be kept past
    // this render.
    const hints::Secret* secret = nullptr;
    if (result && result->hint) secret = std::get_if<hints::Secret>(&*result->hint);
    // A password saved since the run no longer stands in the way.
    const bool saved_since = secret && m_saved_passwords.contains(secret->name);
    // Steps added by a repair come first in the list. With 2 of them, rows 0 and 1 have no
    // position of their own, and row 3 is step 1 of the test.
    const std::optional<std::size_t> own =
        index >= context.added_steps ? std::optional<std::size_t>(index - context.added_steps) : std::nullopt;
    const auto* look = std::get_if<steps::ExpectLook>(&step);
    if (own) line.child(step_more_menu(index, *own, look, context, weak, window, app));

    auto row = gui::div().id(fmt::format("test-step-row-{}", index)).flex_col().child(std::move(line));
    // When the missing password has been saved since, the error and its button go away, but the
    // failed mark on the line stays until the test is run again.
    if (result && result->error && !saved_since) row.child(step_error(index, *result, secret, weak, window, app));
    // Without a screenshot there is no look to accept or compare, so nothing is added even if the
    // step is a look check.
    if (look && result && result->screenshot)
        if (std::optional<gui::Element> under = look_check(index, *result, own, context, weak, window, app))
            row.child(std::move(*under));
    // Pictures are drawn for the chosen row alone, and the folder is needed to find their files.
    if (result && run_folder && m_chosen_step == index) {
        // The room's padding and the row's indent on both sides.
        const float max_width = std::max(context.width - 5.5f * window.rem_size(), 160.0f);
        if (auto pictures = look_pictures(*result, *run_folder, max_width, 320.0f, context.aspect, window, cx))
            row.child(gui::div().pl(gui::rem(3.5)).pr(gui::rem(0.5)).pb(gui::rem(0.5)).child(std::move(*pictures)));
    }
    return row;
}

}  // namespace uitest
