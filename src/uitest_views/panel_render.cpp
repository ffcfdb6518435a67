// The panel's frame: header with the status and the panel-wide buttons, the
// empty state, the list pane and which detail the pane beside it shows.

#include <fmt/format.h>

#include "gui/list_element.h"
#include "gui/measure.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/loader.h"
#include "uitest/runner/recording.h"
#include "uitest/test_files.h"
#include "uitest_views/parts.h"
#include "uitest_views/room_state.h"
#include "uitest_views/tests_panel.h"

namespace uitest {

namespace {

// Set before render_row branches on the kind of row, so headings and empty notes get this height
// too. They are all items of the one uniform list in render_list.
constexpr float row_height_rem = 1.75f;

// The slot belongs to the app and not to a panel, so a recording started elsewhere counts as well.
// A slot that was never set means that nothing records.
bool recording_anywhere(const runtime::App& app) {
    const auto* slot = app.try_global<TestRecordingSlot>();
    return slot && slot->current.has_value();
}

// Shows one thing at a time, the most pressing first: what runs, then the search for tests, then
// that there are none, and only then the counts. A reload during a run therefore still shows the
// run.
gui::Element status_line(const TestsPanel& panel, const TestCounts& counts, gui::Window& window, runtime::App& app) {
    auto line = gui::div()
                    .id("tests-status")
                    .flex_row()
                    .items_center()
                    .gap(gui::rem(0.5))
                    .grow()
                    .shrink()
                    .min_w(gui::px(0))
                    .text_size(gui::rem(0.8125))
                    .text_color(muted(app));
    const WorkspaceTestRuns& runs = panel.test_runs().read(app);
    if (runs.current) {
        // The alternatives of the current run name themselves differently: the one with a `label`
        // member uses it, the others must have a `name`. A new alternative with neither does not
        // compile here.
        const std::string name = std::visit(
            [](const auto& c) -> std::string {
                if constexpr (requires { c.label; })
                    return c.label;
                else
                    return c.name;
            },
            *runs.current);
        // `done` counts the runs already finished, so the current one is the next: with 2 done of
        // 5 it reads "3 of 5". A single run gets no position, as "1 of 1" would tell nothing.
        const std::string text = runs.total < 2 ? fmt::format("Running {}", name)
                                                : fmt::format("Running {} · {} of {}", name, runs.done + 1, runs.total);
        return line.child(ui::Loader{.id = "tests-loader"}.render(window, app))
            .child(gui::div().grow().min_w(gui::px(0)).truncate().child(gui::text(text)));
    }
    if (panel.loading()) return line.child(gui::text("Looking for tests…"));
    // After a failed load an empty list proves nothing about the project, so the wording differs
    // from a load that really found none.
    if (panel.loaded().suites.empty() && panel.loaded().tests.empty())
        return line.child(gui::text(panel.load_error() ? "Tests not read yet" : "No tests yet"));
    // The id ends in the first word only: "not run" gives "tests-count-not". For a word without a
    // space, find returns npos and substr keeps all of it.
    auto chip = [&](std::size_t n, std::string word, QColor color) {
        line.child(gui::div()
                       .id("tests-count-" + word.substr(0, word.find(' ')))
                       .text_color(color)
                       .child(gui::text(fmt::format("{} {}", n, word))));
    };
    // Zero counts are left out. The line can even stay blank although there are tests: a suite
    // that exits with 0 and whose cases neither passed nor failed adds to none of the three.
    if (counts.failed) chip(counts.failed, "failed", kit::color(app, "danger.background"));
    if (counts.passed) chip(counts.passed, "passed", kit::color(app, "success.background"));
    if (counts.not_run) chip(counts.not_run, "not run", muted(app));
    return line;
}

}  // namespace

namespace {

using Cx = TestsPanel::Cx;

// The menu holds the panel weakly, because it may still be open when the panel is gone; a click
// then changes nothing.
kit::PopupMenu tests_more_menu(const runtime::WeakEntity<TestsPanel>& weak, kit::PopupMenu menu) {
    return std::move(menu)
        .item({.label = "Add a test command…",
               .icon = "icons/terminal.svg",
               .on_click =
                   [weak](gui::Window& w, runtime::App& app) {
                       weak.update_if_live(app, [&](TestsPanel& p, Cx& pcx) { p.open_command_form(w, pcx); });
                   }})
        .item({.label = "Look for tests again",
               .icon = "icons/rotate-cw.svg",
               .on_click = [weak](gui::Window&, runtime::App& app) {
                   weak.update_if_live(app, [](TestsPanel& p, Cx& pcx) { p.reload(pcx); });
               }});
}

// The header: the status, and the panel-wide buttons, their labels left
// out in a narrow panel.
gui::Element panel_header(const TestsPanel& panel, const TestCounts& counts, const PanelLayout& layout,
                          bool only_failed, gui::Window& window, Cx& cx) {
    // The handlers below capture `weak` and not the panel reference, which is only good for this
    // render, while a click comes later.
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const WorkspaceTestRuns& runs = panel.test_runs().read(app);
    auto header = gui::div()
                      .id("tests-header")
                      .flex_row()
                      .items_center()
                      .flex_none()
                      .gap(gui::rem(0.25))
                      .h(gui::rem(2.25))
                      .px(gui::rem(0.5))
                      .border_b(1)
                      .border_color(kit::color(app, "border"))
                      .child(status_line(panel, counts, window, app));
    // In a narrow panel only the icon stays. The label that each caller sets after build() does
    // not depend on the width, so a button without visible text still carries its name.
    auto labelled = [&](kit::Button b, std::string label) {
        if (!layout.narrow)
            b.label(std::move(label));
        else
            b.icon_only();
        return b;
    };
    // The button also stays while the filter is on and nothing fails any more. Otherwise a rerun
    // that passes would take away the only button here that turns the filter off.
    if (counts.failed > 0 || only_failed) {
        header.child(labelled(kit::button(window, "tests-only-failed")
                                  .icon("icons/circle-x.svg")
                                  .ghost()
                                  .small()
                                  .selected(only_failed)
                                  .tooltip(only_failed ? "Show every test" : "Show only what failed")
                                  .on_click(on_panel(
                                      weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.toggle_only_failed(pcx); })),
                              "Failed")
                         .build()
                         .label("Show only what failed"));
    }
    // Run all and Stop share one place, so a second run cannot be started from here while one is
    // going. A recording does not bring up Stop; it only disables Run all, as does a project with
    // nothing to run.
    if (!runs.current) {
        const bool none = panel.loaded().suites.empty() && panel.loaded().tests.empty();
        header.child(
            labelled(kit::button(window, "tests-run-all")
                         .icon("icons/play.svg")
                         .ghost()
                         .small()
                         .tooltip("Run the project's tests, then the UI tests")
                         .disabled(recording_anywhere(app) || none)
                         .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.run_all(pcx); })),
                     "Run all")
                .build()
                .label("Run all tests"));
    } else {
        header.child(labelled(kit::button(window, "tests-stop")
                                  .icon("icons/square.svg")
                                  .ghost()
                                  .small()
                                  .tooltip("Stop what runs, and what waits")
                                  .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.stop(pcx); })),
                              "Stop")
                         .build()
                         .label("Stop the tests"));
    }
    header.child(
        kit::icon_button(window, "test-new", "icons/plus.svg")
            .small()
            .tooltip("New UI test")
            .on_click(on_panel(weak, [](TestsPanel& p, gui::Window& w, Cx& pcx) { p.open_new_test_form(w, pcx); }))
            .build()
            .label("New UI test"));
    // The builder gets its own copy of `weak`, since it is called when the menu opens and not
    // during this render.
    header.child(kit::dropdown_menu(
        "menu:tests-more",
        kit::icon_button(window, "tests-more", "icons/ellipsis.svg")
            .small()
            .tooltip("More")
            .build()
            .label("More about tests"),
        [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            return tests_more_menu(weak, std::move(menu));
        },
        window, app));
    return header;
}

// The way back to the list in a compact panel, where the detail takes the whole body. It calls
// close_forms even when no form is open and a selected test or suite is in front.
gui::Element back_bar(gui::Window& window, const runtime::WeakEntity<TestsPanel>& weak) {
    return gui::div()
        .flex_row()
        .items_center()
        .flex_none()
        .px(gui::rem(0.5))
        .py(gui::rem(0.25))
        .child(kit::button(window, "tests-back")
                   .icon("icons/arrow-left.svg")
                   .label("Tests")
                   .ghost()
                   .small()
                   .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.close_forms(pcx); })));
}

// Why a load is missing a part, in the drive's words. It goes below the
// rows, so the rows do not move under the pointer when it comes.
gui::Element load_error_note(const std::string& sentence, runtime::App& app) {
    // The text may shrink to nothing and wraps, so a long sentence grows downwards instead of
    // pushing past the edge of a narrow list. The icon keeps its size meanwhile.
    return gui::div()
        .id("tests-load-error")
        .flex_none()
        .flex_row()
        .gap(gui::rem(0.375))
        .px(gui::rem(0.5))
        .py(gui::rem(0.375))
        .text_size(gui::rem(0.75))
        .text_color(muted(app))
        .child(gui::svg("icons/triangle-alert.svg")
                   .size(gui::rem(0.875))
                   .flex_none()
                   .text_color(kit::color(app, "warning.background")))
        .child(gui::div().grow().min_w(gui::px(0)).whitespace_normal().child(gui::text(sentence)));
}

// Stands in for both the list and the detail, so it must offer the two ways out of the empty state
// itself: a new UI test or a test command. Either click opens a form, and render then leaves this
// message out.
gui::Element no_tests_yet(gui::Window& window, runtime::App& app, const runtime::WeakEntity<TestsPanel>& weak) {
    return gui::div()
        .id("tests-empty")
        .flex_col()
        .items_center()
        .gap(gui::rem(0.75))
        .max_w(gui::rem(28))
        .p(gui::rem(1.5))
        .child(gui::div().text_size(gui::rem(1)).font_weight(600).child(gui::text("No tests yet")))
        .child(gui::div()
                   .text_center()
                   .text_size(gui::rem(0.8125))
                   .text_color(muted(app))
                   .child(gui::text("The project's own tests (cargo test, pytest, Vitest, Gradle…) show here "
                                    "once it has some. A UI test checks a flow in the browser or on a phone: "
                                    "say what to check, and an agent records the steps, which run again "
                                    "without AI.")))
        .child(gui::div()
                   .flex_row()
                   .gap(gui::rem(0.5))
                   .child(kit::button(window, "tests-empty-new")
                              .icon("icons/plus.svg")
                              .label("New UI test")
                              .primary()
                              .small()
                              .on_click(on_panel(
                                  weak, [](TestsPanel& p, gui::Window& w, Cx& pcx) { p.open_new_test_form(w, pcx); })))
                   .child(kit::button(window, "tests-empty-command")
                              .label("Add a test command")
                              .outline()
                              .small()
                              .on_click(on_panel(
                                  weak, [](TestsPanel& p, gui::Window& w, Cx& pcx) { p.open_command_form(w, pcx); }))));
}

}  // namespace

// Measures the panel, picks a layout from its width, builds the header and then fills the body
// with the list, the detail, both, or a message. The counts are worked out anew from m_loaded on
// each render, so nothing has to keep them up to date when a load or a result comes in.
gui::Element TestsPanel::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    // The width comes with a probe element, which is put into the root below. The layout is
    // decided before the header and the body are built because both depend on it.
    auto [width, probe] = gui::measure_width("tests-room", window);
    const PanelLayout layout = panel_layout(width, window.rem_size());
    const TestCounts counts = count_tests(m_loaded);
    const auto weak = cx.weak_entity();
    auto header = panel_header(*this, counts, layout, m_only_failed, window, cx);

    auto body = gui::div().flex_row().grow().shrink().basis(gui::fraction(0)).min_h(gui::px(0)).w_full();
    // A lambda and not an element, so that render_detail runs only in the branches that show the
    // detail. With the empty state, or the list alone in a compact panel, it is never called.
    auto detail_pane = [&] {
        return gui::div()
            .id("tests-detail")
            .flex_col()
            .grow()
            .shrink()
            .basis(gui::fraction(0))
            .min_w(gui::px(0))
            .h_full()
            .overflow_y_scroll()
            .child(render_detail(window, cx));
    };
    // An open command form makes the panel count as not empty: the form is reached from the empty
    // state, and the message would otherwise keep covering it. While loading, the list is drawn
    // instead, so the message does not flash up before the tests are found.
    const bool empty = !m_loading && m_loaded.suites.empty() && m_loaded.tests.empty() && !m_command_form;
    std::optional<gui::Element> front_bar;
    // The new test form is asked for first, ahead of the empty check, for it too can be opened
    // from the empty state. In a wide panel the list stays beside it.
    if (m_new_test) {
        if (layout.compact) {
            front_bar = back_bar(window, weak);
            body.child(detail_pane());
        } else {
            body.child(render_list(false, window, cx)).child(detail_pane());
        }
    } else if (empty) {
        // Nothing read is not "no tests": the drive's sentence says why.
        if (m_load_error)
            body.items_center().justify_center().child(load_error_note(*m_load_error, app));
        else
            body.items_center().justify_center().child(no_tests_yet(window, app, weak));
    } else if (layout.compact) {
        // A compact panel has room for one pane. The command form always comes to the front; a
        // selected item does so only while m_detail_in_front is set, and the list shows otherwise.
        if (m_command_form || m_detail_in_front) {
            front_bar = back_bar(window, weak);
            body.child(detail_pane());
        } else {
            body.child(render_list(true, window, cx));
        }
    } else {
        body.child(render_list(false, window, cx)).child(detail_pane());
    }

    auto root = gui::div()
                    .id("tests-panel")
                    .relative()
                    .flex_col()
                    .size_full()
                    .bg(kit::color(app, "background"))
                    .text_color(kit::color(app, "foreground"))
                    .child(std::move(probe))
                    .child(std::move(header));
    // The bar sits between header and body, outside the scrolling detail pane, so it stays in view
    // however far the detail is scrolled.
    if (front_bar) root.child(std::move(*front_bar));
    return root.child(std::move(body));
}

// Draws the search field, the rows and, after a failed load, the note with the reason. `compact`
// only decides the width: the whole panel, or a column that leaves room for the detail.
gui::Element TestsPanel::render_list(bool compact, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    // Rows are built on demand through a weak handle, so a callback that outlives the panel draws
    // an empty row. The row count is the one of this render, while m_rows is read when the row is
    // drawn.
    auto rows = gui::uniform_list(m_list_scroll, m_rows.size(),
                                  [weak](std::size_t index, gui::Window& w, runtime::App& a) -> gui::Element {
                                      auto panel = weak.upgrade();
                                      if (!panel) return gui::div();
                                      return panel.read(a).render_row(index, w, a);
                                  })
                    .id("tests-rows")
                    .size_full();
    auto column = gui::div()
                      .id("tests-list")
                      .flex_col()
                      .h_full()
                      .track_focus(m_list_focus)
                      .on_key_down([weak](gui::KeyDownEvent& event, gui::Window&, runtime::App& a) {
                          // Handling one phase only keeps a single key press from moving the
                          // selection once per phase.
                          if (event.phase() != gui::DispatchPhase::Bubble) return;
                          const std::string& key = event.keystroke().key;
                          // Other keys are left alone, so they remain free for whoever else
                          // listens.
                          if (key != "up" && key != "down") return;
                          weak.update_if_live(a, [&](TestsPanel& p, Cx& pcx) { p.move_selection(key == "down", pcx); });
                      });
    if (compact) {
        column.w_full();
    } else {
        // The column takes 36% of the panel within fixed bounds. With a rem of 16 pixels these are
        // 200 and 320: a panel of 500 pixels would give 180 and gets 200, one of 1000 would give
        // 360 and gets 320.
        column.flex_none()
            .w(gui::fraction(0.36f))
            .min_w(gui::rem(12.5))
            .max_w(gui::rem(20))
            .border_r(1)
            .border_color(kit::color(app, "border"));
    }
    return column
        .child(gui::div()
                   .flex_none()
                   .p(gui::rem(0.5))
                   .child(kit::text_field(window, "tests-search", m_search).small().prefix_icon("icons/search.svg")))
        .child(gui::div()
                   .grow()
                   .shrink()
                   .basis(gui::fraction(0))
                   .min_h(gui::px(0))
                   .px(gui::rem(0.25))
                   .pb(gui::rem(0.25))
                   .child(std::move(rows)))
        .when(m_load_error.has_value(), [&](gui::Element& e) { e.child(load_error_note(*m_load_error, app)); });
}

// Moves over the rows that hold an item and skips the rest, so the arrow keys never land on a row
// without one. It stops at both ends instead of wrapping round.
void TestsPanel::move_selection(bool down, Cx& cx) {
    std::vector<std::size_t> selectable;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (!std::holds_alternative<std::monostate>(m_rows[i].item)) selectable.push_back(i);
    if (selectable.empty()) return;
    const auto at = std::ranges::find_if(selectable, [&](std::size_t i) { return m_rows[i].item == m_selection; });
    // Used when the selected item is not among the rows, for instance because nothing is selected
    // yet. Either key then goes to the first item.
    std::size_t pick = selectable.front();
    if (at != selectable.end()) {
        const auto pos = std::size_t(at - selectable.begin());
        // With items in rows 1, 2 and 5 and row 2 selected, down picks 5 and up picks 1. Down from
        // row 5 stays there; the test for position 0 keeps the unsigned subtraction from wrapping.
        pick = down ? selectable[std::min(pos + 1, selectable.size() - 1)] : selectable[pos == 0 ? 0 : pos - 1];
    }
    // Restored after select, so that walking the list with the keys leaves the front pane as it
    // was. In a compact panel the detail would otherwise be able to cover the list at the first
    // key press.
    const bool front = m_detail_in_front;
    select(m_rows[pick].item, cx);
    m_detail_in_front = front;
    // `pick` is an index into m_rows and not into `selectable`, which is what the list needs,
    // since it counts headings too.
    m_list_scroll.scroll_to_item(pick, gui::ScrollStrategy::Nearest);
}

// Builds a row in stages: headings and empty notes return early as plain text, groups return with
// a click that opens or closes them, and what is left can be selected. Only suites and tests get a
// run button.
gui::Element TestsPanel::render_row(std::size_t index, gui::Window& window, runtime::App& app) const {
    // The rows may have become fewer since the list was given its count, so an index past the end
    // draws nothing.
    if (index >= m_rows.size()) return gui::div();
    const TestRow& row = m_rows[index];
    const QColor mute = muted(app);
    auto element = gui::div()
                       .id(row.element_id.empty() ? fmt::format("tests-row-{}", index) : row.element_id)
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.375))
                       .h(gui::rem(row_height_rem))
                       .w_full()
                       .rounded(gui::px(corner_radius(app)))
                       .text_size(gui::rem(0.875));
    if (row.kind == TestRow::Kind::Heading) {
        element.px(gui::rem(0.5)).text_size(gui::rem(0.75)).font_weight(500).text_color(mute);
        if (index > 0) element.mt(gui::rem(0.25));
        return element.child(gui::text(row.text));
    }
    if (row.kind == TestRow::Kind::Empty) return element.px(gui::rem(0.5)).text_color(mute).child(gui::text(row.text));
    // Each level indents by 14/16 rem, the width of the opener icon: level 0 starts at 0.375 rem,
    // level 1 at 1.25 and level 2 at 2.125.
    element.pl(gui::rem((6.0f + 14.0f * float(row.level)) / 16.0f)).pr(gui::rem(0.5));
    // The method is const and gets no panel context, so the click handlers reach the panel through
    // this stored handle.
    const auto self = m_self;
    const WorkspaceTestRuns& runs = m_test_runs.read(app);
    const auto* recording = app.try_global<TestRecordingSlot>();
    // Disables the run button of every row and not just of the one that runs: while anything runs
    // or records, no row can start another.
    const bool busy = runs.current.has_value() || (recording && recording->current);

    // The opener; a UI test keeps its place so the icons line up.
    if (row.kind == TestRow::Kind::Suite || row.kind == TestRow::Kind::Group || row.kind == TestRow::Kind::Test) {
        auto opener = gui::svg(row.open ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                          .flex_none()
                          .size(gui::rem(0.875))
                          .text_color(mute);
        // Only a suite's opener takes clicks of its own and needs an id for that. A group's opener
        // is mere decoration, as its whole row is the target.
        if (row.kind == TestRow::Kind::Suite) opener.id(element_id("suite-open", row.key));
        if (row.kind == TestRow::Kind::Test || !row.openable) {
            opener.invisible();
        } else if (row.kind == TestRow::Kind::Suite) {
            opener.cursor_pointer().on_click(
                [self, key = row.key](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                    // Without this the click would go on to the row, and opening a suite would
                    // select it as well.
                    w.stop_propagation();
                    self.update_if_live(a, [&](TestsPanel& p, Cx& pcx) { p.toggle_open(key, pcx); });
                });
        }
        element.child(std::move(opener));
    }
    // The state: running and waiting come from the queue and the recording.
    std::string outcome = row.mark == TestRow::Mark::Passed   ? "passed"
                          : row.mark == TestRow::Mark::Failed ? "failed"
                                                              : "none";
    // Both stay false for a row that is neither a suite nor a UI test, such as a single case,
    // which therefore shows its last outcome even while its suite runs.
    bool running = false;
    bool waiting = false;
    if (const auto* suite = std::get_if<selection::SuiteItem>(&row.item)) {
        const auto* now = runs.current ? std::get_if<current::SuiteRun>(&*runs.current) : nullptr;
        running = now && now->id == suite->id;
        // is_queued is given either a test path or a suite id, with null for the other. Running is
        // checked first, so an item that runs now and is queued once more shows the loader and not
        // the clock.
        waiting = !running && is_queued(runs, nullptr, &suite->id);
    } else if (const auto* test = std::get_if<selection::UiTest>(&row.item)) {
        const auto* now = runs.current ? std::get_if<current::UiTest>(&*runs.current) : nullptr;
        // A test being recorded shows as running too, although the queue knows nothing of it.
        running = (now && now->path == test->path) ||
                  (recording && recording->current && recording->current->file == test->path);
        waiting = !running && is_queued(runs, &test->path, nullptr);
    }
    if (row.kind != TestRow::Kind::Group) {
        if (running)
            element.child(ui::Loader{.id = row.element_id + "-loader"}.render(window, app));
        else if (waiting)
            element.child(gui::svg("icons/clock.svg").flex_none().size(gui::rem(0.875)).text_color(mute));
        else
            element.child(outcome_icon(outcome, app));
    }
    auto label = gui::div().grow().min_w(gui::px(0)).truncate().child(gui::text(row.text));
    if (!row.tooltip.empty()) label.tooltip(row.tooltip);
    element.child(std::move(label));

    // The end of the row: the summary, or the run button while the pointer is over a suite or a test.
    const QColor danger = kit::color(app, "danger.background");
    // Groups leave here, before the selection code: a click anywhere on the row toggles it, and it
    // is never highlighted as selected.
    if (row.kind == TestRow::Kind::Group) {
        element.child(small_text(row.trailing, 0.75f, row.trailing_failed ? danger : mute).flex_none());
        return element.cursor_pointer()
            .hover(gui::paint().bg(kit::color(app, "muted.background")))
            .on_click([self, key = row.key](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                self.update_if_live(a, [&](TestsPanel& p, Cx& pcx) { p.toggle_open(key, pcx); });
            });
    }
    if (row.kind == TestRow::Kind::Suite || row.kind == TestRow::Kind::Test) {
        const auto* test = std::get_if<selection::UiTest>(&row.item);
        const ListedTest* listed = test ? find_test(test->path) : nullptr;
        // A test without recorded steps has nothing to replay, so its run button is disabled. For
        // a suite `listed` is null and this stays false.
        const bool no_steps = listed && listed->test.steps.empty();
        auto trailing = gui::div().relative().flex_none().flex_row().items_center().justify_end().min_w(gui::rem(1.5));
        gui::Element summary =
            test ? gui::svg(listed && listed->test.target.kind == TargetKind::Android ? "icons/smartphone.svg"
                                                                                      : "icons/globe.svg")
                       .size(gui::rem(0.875))
                       .text_color(mute)
                 : small_text(row.trailing, 0.75f, row.trailing_failed ? danger : mute);
        // A hover group is known by its name in the whole window: each row has its own.
        const std::string hover_group = "test-row-" + row.element_id;
        // The summary turns transparent but keeps its space, and the run button lies over it. The
        // row's label therefore does not shift when the pointer comes and goes.
        summary.group_hover(hover_group, gui::paint().opacity_of(0));
        // For a test, the button's id is made from the row's element_id without its first 8
        // characters. That id must be at least 8 characters long, or substr throws.
        auto run =
            kit::icon_button(
                window, test ? element_id("ui-test-run", row.element_id.substr(8)) : element_id("suite-run", row.key),
                "icons/play.svg")
                .xsmall()
                .ghost()
                .tooltip(test ? "Run this test" : "Run this suite")
                .disabled(busy || no_steps)
                .on_click([self, item = row.item](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                    // Keeps the click from reaching the row, so starting a run leaves the
                    // selection and the detail beside it alone.
                    w.stop_propagation();
                    // The handler works on its own copy of the item, so it stays valid if m_rows
                    // is rebuilt before the click. At most one of the two checks matches, as the
                    // item holds one alternative at a time.
                    self.update_if_live(a, [&](TestsPanel& p, Cx& pcx) {
                        if (const auto* s = std::get_if<selection::SuiteItem>(&item)) p.run_suite(s->id, {}, pcx);
                        if (const auto* t = std::get_if<selection::UiTest>(&item)) p.run_test(t->path, false, pcx);
                    });
                })
                .build();
        // Taken out of the flow and hidden until the pointer is over the row's hover group, so it
        // needs no width of its own.
        run.absolute().right(gui::px(0)).invisible().group_hover(hover_group, gui::paint().visible());
        trailing.child(std::move(summary)).child(std::move(run));
        element.group(hover_group).child(std::move(trailing));
    }
    // The selected row gets no hover colour, which would otherwise replace its highlight under the
    // pointer. Headings and empty notes have returned by now, so they cannot match a selection
    // that is still empty.
    if (row.item == m_selection)
        element.bg(kit::color(app, "list.active.background"));
    else
        element.hover(gui::paint().bg(kit::color(app, "muted.background")));
    // The click also gives the list the focus: the arrow keys are handled on the focused column in
    // render_list, so they work right after a row is clicked.
    return element.cursor_pointer().on_click(
        [self, item = row.item](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            self.update_if_live(a, [&](TestsPanel& p, Cx& pcx) {
                w.focus(p.m_list_focus);
                p.select(item, pcx);
            });
        });
}

// An open form goes before the selection, which is kept underneath and shows again once the form
// closes. The new test form wins over the command form, in the same order as in render.
gui::Element TestsPanel::render_detail(gui::Window& window, Cx& cx) {
    if (m_new_test) return render_new_test_form(window, cx);
    if (m_command_form) return render_command_form(window, cx);
    // The last branch covers the empty selection and leaves the pane blank. A new kind of
    // selection would also end up there without a compile error, so it needs a branch of its own.
    return std::visit(
        [&]<class S>(const S& s) -> gui::Element {
            if constexpr (std::is_same_v<S, selection::UiTest>)
                return render_room(s.path, window, cx);
            else if constexpr (std::is_same_v<S, selection::SuiteItem>)
                return render_suite(s.id, window, cx);
            else if constexpr (std::is_same_v<S, selection::CaseItem>)
                return render_case(s, window, cx);
            else
                return gui::div();
        },
        m_selection);
}

}  // namespace uitest
