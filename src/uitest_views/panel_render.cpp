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
#include "uitest_views/parts.h"
#include "uitest_views/tests_panel.h"

namespace uitest {

namespace {

constexpr float row_height_rem = 1.75f;

bool recording_anywhere(const runtime::App& app) {
    const auto* slot = app.try_global<TestRecordingSlot>();
    return slot && slot->current.has_value();
}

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
        const std::string name = std::visit(
            [](const auto& c) -> std::string {
                if constexpr (requires { c.label; })
                    return c.label;
                else
                    return c.name;
            },
            *runs.current);
        const std::string text = runs.total < 2 ? fmt::format("Running {}", name)
                                                : fmt::format("Running {} · {} of {}", name, runs.done + 1, runs.total);
        return line.child(ui::Loader{.id = "tests-loader"}.render(window, app))
            .child(gui::div().grow().min_w(gui::px(0)).truncate().child(gui::text(text)));
    }
    if (panel.loading()) return line.child(gui::text("Looking for tests…"));
    if (panel.loaded().suites.empty() && panel.loaded().tests.empty()) return line.child(gui::text("No tests yet"));
    auto chip = [&](std::size_t n, std::string word, QColor color) {
        line.child(gui::div()
                       .id("tests-count-" + word.substr(0, word.find(' ')))
                       .text_color(color)
                       .child(gui::text(fmt::format("{} {}", n, word))));
    };
    if (counts.failed) chip(counts.failed, "failed", kit::color(app, "danger.background"));
    if (counts.passed) chip(counts.passed, "passed", kit::color(app, "success.background"));
    if (counts.not_run) chip(counts.not_run, "not run", muted(app));
    return line;
}

}  // namespace

gui::Element TestsPanel::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto [width, probe] = gui::measure_width("tests-room", window);
    const PanelLayout layout = panel_layout(width, window.rem_size());
    const TestCounts counts = count_tests(m_loaded);
    const WorkspaceTestRuns& runs = m_test_runs.read(app);
    const auto weak = cx.weak_entity();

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
                      .child(status_line(*this, counts, window, app));
    auto labelled = [&](kit::Button b, std::string label) {
        if (!layout.narrow)
            b.label(std::move(label));
        else
            b.icon_only();
        return b;
    };
    if (counts.failed > 0 || m_only_failed) {
        header.child(labelled(kit::button(window, "tests-only-failed")
                                  .icon("icons/circle-x.svg")
                                  .ghost()
                                  .small()
                                  .selected(m_only_failed)
                                  .tooltip(m_only_failed ? "Show every test" : "Show only what failed")
                                  .on_click(on_panel(
                                      weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.toggle_only_failed(pcx); })),
                              "Failed")
                         .build()
                         .label("Show only what failed"));
    }
    if (!runs.current) {
        header.child(
            labelled(kit::button(window, "tests-run-all")
                         .icon("icons/play.svg")
                         .ghost()
                         .small()
                         .tooltip("Run the project's tests, then the UI tests")
                         .disabled(recording_anywhere(app) || (m_loaded.suites.empty() && m_loaded.tests.empty()))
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
    header.child(kit::dropdown_menu(
        "menu:tests-more",
        kit::icon_button(window, "tests-more", "icons/ellipsis.svg")
            .small()
            .tooltip("More")
            .build()
            .label("More about tests"),
        [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            return std::move(menu)
                .item({.label = "Add a test command…",
                       .on_click =
                           [weak](gui::Window& w, runtime::App& app) {
                               weak.update_if_live(app, [&](TestsPanel& p, Cx& pcx) { p.open_command_form(w, pcx); });
                           }})
                .item({.label = "Look for tests again", .on_click = [weak](gui::Window&, runtime::App& app) {
                           weak.update_if_live(app, [](TestsPanel& p, Cx& pcx) { p.reload(pcx); });
                       }});
        },
        window, app));

    auto body = gui::div().flex_row().grow().shrink().basis(gui::fraction(0)).min_h(gui::px(0)).w_full();
    auto back_bar = [&] {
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
    };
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
    const bool empty = !m_loading && m_loaded.suites.empty() && m_loaded.tests.empty() && !m_command_form;
    std::optional<gui::Element> front_bar;
    if (m_new_test) {
        if (layout.compact) {
            front_bar = back_bar();
            body.child(detail_pane());
        } else {
            body.child(render_list(false, window, cx)).child(detail_pane());
        }
    } else if (empty) {
        body.items_center().justify_center().child(
            gui::div()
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
                                      .on_click(on_panel(weak, [](TestsPanel& p, gui::Window& w,
                                                                  Cx& pcx) { p.open_new_test_form(w, pcx); })))
                           .child(kit::button(window, "tests-empty-command")
                                      .label("Add a test command")
                                      .outline()
                                      .small()
                                      .on_click(on_panel(weak, [](TestsPanel& p, gui::Window& w, Cx& pcx) {
                                          p.open_command_form(w, pcx);
                                      })))));
    } else if (layout.compact) {
        if (m_command_form || m_detail_in_front) {
            front_bar = back_bar();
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
    if (front_bar) root.child(std::move(*front_bar));
    return root.child(std::move(body));
}

gui::Element TestsPanel::render_list(bool compact, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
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
                          if (event.phase() != gui::DispatchPhase::Bubble) return;
                          const std::string& key = event.keystroke().key;
                          if (key != "up" && key != "down") return;
                          weak.update_if_live(a, [&](TestsPanel& p, Cx& pcx) { p.move_selection(key == "down", pcx); });
                      });
    if (compact) {
        column.w_full();
    } else {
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
                   .child(std::move(rows)));
}

void TestsPanel::move_selection(bool down, Cx& cx) {
    std::vector<std::size_t> selectable;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind != TestRow::Kind::Heading) selectable.push_back(i);
    if (selectable.empty()) return;
    const auto at = std::ranges::find_if(selectable, [&](std::size_t i) { return m_rows[i].item == m_selection; });
    std::size_t pick = selectable.front();
    if (at != selectable.end()) {
        const auto pos = std::size_t(at - selectable.begin());
        pick = down ? selectable[std::min(pos + 1, selectable.size() - 1)] : selectable[pos == 0 ? 0 : pos - 1];
    }
    const bool front = m_detail_in_front;
    select(m_rows[pick].item, cx);
    m_detail_in_front = front;
    m_list_scroll.scroll_to_item(pick, gui::ScrollStrategy::Nearest);
}

gui::Element TestsPanel::render_row(std::size_t index, gui::Window&, runtime::App& app) const {
    if (index >= m_rows.size()) return gui::div();
    const TestRow& row = m_rows[index];
    auto element = gui::div()
                       .id(fmt::format("tests-row-{}", index))
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.375))
                       .h(gui::rem(row_height_rem))
                       .px(gui::rem(0.5))
                       .rounded(gui::px(corner_radius(app)))
                       .text_size(gui::rem(0.8125));
    if (row.kind == TestRow::Kind::Heading) {
        return element.text_size(gui::rem(0.6875)).font_weight(600).text_color(muted(app)).child(gui::text(row.text));
    }
    const char* outcome = row.mark == TestRow::Mark::Passed   ? "passed"
                          : row.mark == TestRow::Mark::Failed ? "failed"
                                                              : "none";
    if (row.kind == TestRow::Kind::Case) element.pl(gui::rem(1.5));
    if (row.item == m_selection) element.bg(kit::color(app, "list.active.background"));
    const auto self = m_self;
    return element.hover(gui::paint().bg(kit::color(app, "muted.background")))
        .child(outcome_icon(outcome, app))
        .child(gui::div().grow().min_w(gui::px(0)).truncate().child(gui::text(row.text)))
        .on_click([self, item = row.item](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            self.update_if_live(a, [&](TestsPanel& p, Cx& pcx) { p.select(item, pcx); });
        });
}

gui::Element TestsPanel::render_detail(gui::Window& window, Cx& cx) {
    if (m_new_test) return render_new_test_form(window, cx);
    if (m_command_form) return render_command_form(window, cx);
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
