/*
 * Exercises the small shared widgets in a test window: loader, empty state, pill tabs, spaced
 * menus, copy button and copy notices. Most views read local variables by reference, so a test
 * changes a variable, has the window draw again and checks the new frame by element id. Time moves
 * when a test calls advance, which makes steps, tooltips and resets exact. Copied text is read
 * back from the fake clipboard that the fixture installs.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"
#include "kit/theme.h"
#include "ui/copy_button.h"
#include "ui/copy_notice.h"
#include "ui/empty_state.h"
#include "ui/loader.h"
#include "ui/menu.h"
#include "ui/pill_tabs.h"

namespace {

using gui::px;
using kit::tests::make_view;
using namespace std::chrono_literals;

// Does nothing unless QM_SCREENSHOTS names a directory, so ordinary runs write no pictures.
void save_screenshot(gui::testing::TestWindow& w, const char* name) {
    if (const char* out = std::getenv("QM_SCREENSHOTS")) w.screenshot().save(QString(out) + "/" + name);
}

// Shared setup for the tests that draw widgets. The services are installed into app before a view
// exists, so what a widget copies ends up in services.clipboard.
struct Widgets : ::testing::Test {
    Widgets() {
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        services.install(app);
    }
    runtime::TestApp app;
    gui::testing::FakeServices services;
};

// ----- Loader

TEST(LoaderGeometry, bars_keep_their_proportions_and_minimums) {
    // The expected values follow 0.2 of the height for a bar's width, at least 2, and 0.12 of it
    // for the gap, at least 1.5. At 12 the width is 2.4, but the gap would be 1.44 and is raised
    // to 1.5.
    struct Case {
        float s, width, gap;
    } cases[] = {{5, 2, 1.5}, {10, 2, 1.5}, {12, 2.4f, 1.5}, {16, 3.2f, 1.92f}, {24, 4.8f, 2.88f}};
    for (const auto& c : cases) {
        auto g = ui::pennant_geometry(c.s);
        EXPECT_FLOAT_EQ(g.bar_width, c.width) << c.s;
        EXPECT_FLOAT_EQ(g.gap, c.gap) << c.s;
    }
    EXPECT_FLOAT_EQ(ui::loader_height(kit::Size::xsmall()), 10);
    EXPECT_FLOAT_EQ(ui::loader_height(kit::Size::large()), 24);
    EXPECT_FLOAT_EQ(ui::loader_height(kit::Size::pixels(5)), 5);
    // At the start of the cycle the first bar stands at 0.81 of its full height. The animated test
    // below relies on the same number.
    EXPECT_NEAR(ui::pennant_wave(0, 0), 0.81f, 1e-5);
    // The crest reaches the second bar 0.16 of a cycle after the first.
    EXPECT_NEAR(ui::pennant_wave(0.25f + 0.16f, 1), ui::pennant_wave(0.25f, 0), 1e-5);
}

TEST_F(Widgets, the_animated_pennant_starts_with_the_wave_at_its_first_bar) {
    auto view = make_view(app, [](gui::Window& w) {
        return gui::div().items_start().child(
            ui::Loader{.id = "busy", .size = kit::Size::pixels(10)}.render(w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {200, 100});
    // 0.81 of the 10 px asked for, which shows that the first frame is drawn at the start of the
    // cycle.
    EXPECT_NEAR(w.bounds("busy-bar-0").height(), 8.1, 0.01);
    EXPECT_NEAR(w.get("busy-bar-0").style().background->color.alphaF(), 0.9145, 0.01);
    EXPECT_FLOAT_EQ(w.bounds("busy-bar-0").width(), 2);
    EXPECT_NEAR(w.bounds("busy-bar-1").left() - w.bounds("busy-bar-0").right(), 1.5, 0.01);
}

TEST_F(Widgets, the_still_pennant_steps_its_highlight_every_380_ms) {
    auto view = make_view(app, [](gui::Window& w) {
        return gui::div()
            .items_start()
            .child(ui::Loader{.id = "a", .size = kit::Size::pixels(5)}.render(w, w.app()))
            .child(ui::Loader{.id = "b", .color = QColor::fromRgbF(1, 0, 0, 0.5), .size = kit::Size::small()}.render(
                w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {200, 100});
    // With reduced motion the loader moves a highlight from bar to bar instead of changing their
    // heights. The draw is needed so that the bars read below belong to that form.
    w.window().set_reduced_motion(true);
    w.draw();
    // Finds the highlighted bar by its opacity, or gives -1 if none stands out. The limit of 0.45
    // also has to work for loader b, whose bars have alpha 0.5 when lit and 0.2 when not.
    auto lit = [&](const char* id) {
        int found = -1;
        for (int k = 0; k < 4; ++k) {
            float alpha = float(w.get(fmt::format("{}-bar-{}", id, k)).style().background->color.alphaF());
            if (alpha > 0.45f) found = k;
        }
        return found;
    };
    EXPECT_EQ(lit("a"), 0);
    // All at full height; none lower than 2 px.
    EXPECT_FLOAT_EQ(w.bounds("a-bar-0").height(), 5);
    // The bars differ in height even when still: the last is 2.1 px against 5 px for the first.
    EXPECT_FLOAT_EQ(w.bounds("a-bar-3").height(), 2.1f);
    std::vector<int> steps;
    for (int i = 0; i < 5; ++i) {
        w.advance(380ms);
        steps.push_back(lit("a"));
    }
    // Five steps over four bars, so the highlight is seen going from the last bar back to the
    // first.
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 0, 1}));
    // An explicit colour of alpha 0.5: lit 0.5, unlit 0.2.
    int b = lit("b");
    EXPECT_NEAR(w.get(fmt::format("b-bar-{}", b)).style().background->color.alphaF(), 0.5, 0.01);
    // The remainder keeps the neighbour's index valid when the lit bar is the last one.
    EXPECT_NEAR(w.get(fmt::format("b-bar-{}", (b + 1) % 4)).style().background->color.alphaF(), 0.2, 0.01);
}

// ----- Empty state

TEST_F(Widgets, the_empty_state_centres_its_column) {
    // The view reads this by reference each time it is built, so the same window can show the
    // state with and without its icon.
    bool with_icon = true;
    auto view = make_view(app, [&](gui::Window& w) {
        ui::EmptyState state{.title = "No folders in this workspace",
                             .description =
                                 "Add a folder to see its files, Git changes, branches and pull "
                                 "requests. Chat, the browser and devices work without one.",
                             .action = kit::button(w, "empty-add-folder").label("Add Folder").primary()};
        if (with_icon) state.icon = QStringLiteral("icons/folder-plus.svg");
        return gui::div()
            .id("area")
            .size_full()
            .bg(kit::color(w.app(), "background"))
            .text_color(kit::color(w.app(), "foreground"))
            .child(state.render(w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {640, 400});
    save_screenshot(w, "empty_state.png");
    EXPECT_FLOAT_EQ(w.bounds("empty-state-icon").width(), 40);
    // Half of the window's 640 px.
    EXPECT_NEAR(w.bounds("empty-state-icon").center().x(), 320, 0.5);
    EXPECT_FLOAT_EQ(w.bounds("empty-state-texts").width(), 320);
    EXPECT_NEAR(w.bounds("empty-state-texts").top() - w.bounds("empty-state-icon").bottom(), 12, 0.5);
    EXPECT_NEAR(w.bounds("empty-add-folder").top() - w.bounds("empty-state-texts").bottom(), 16, 0.5);
    // More than 20 px high means the description took more than one line in the 320 px column.
    EXPECT_GT(w.bounds("empty-state-description").height(), 20);  // wrapped
    with_icon = false;
    // The window cannot see a local variable change, so the view has to be asked to build again.
    w.window().redraw();
    w.resize({300, 400});
    EXPECT_FALSE(w.exists("empty-state-icon"));
    // Narrower than the column and its padding: the texts take what is left.
    EXPECT_FLOAT_EQ(w.bounds("empty-state-texts").width(), 300 - 64);
}

// ----- Pill tabs

TEST(PillTabsCompact, the_estimate_against_the_measured_width) {
    std::vector<ui::PillTab> three(3);
    for (auto& tab : three) tab.label = "Changes";
    // Each tab counts 7.6 per character plus 20: "Changes" gives 7 * 7.6 + 20 = 73.2, and three of
    // them 219.6. The other 8 come from having three tabs, as the single tab at the end of this
    // test has no such extra.
    const float estimate = ui::pill_tabs_estimate(three);
    EXPECT_NEAR(estimate, 227.6f, 1e-3);
    // Before a width has been measured the tabs count as wide enough.
    EXPECT_FALSE(ui::pill_tabs_compact(estimate, std::nullopt, 16));
    EXPECT_TRUE(ui::pill_tabs_compact(estimate, 227, 16));
    EXPECT_FALSE(ui::pill_tabs_compact(estimate, 228, 16));
    // The estimate is for a 16 px rem and grows with it: 227.6 * 20 / 16 = 284.5, so 284 is too
    // narrow and 285 is enough.
    EXPECT_TRUE(ui::pill_tabs_compact(estimate, 284, 20));
    EXPECT_FALSE(ui::pill_tabs_compact(estimate, 285, 20));
    // Without tabs there is nothing to shorten, even at width zero.
    EXPECT_FALSE(ui::pill_tabs_compact(ui::pill_tabs_estimate({}), 0, 16));
    std::vector<ui::PillTab> accented(1);
    accented[0].label = "Änderunge";  // nine characters, ten bytes
    EXPECT_NEAR(ui::pill_tabs_estimate(accented), 9 * 7.6f + 20, 1e-3);
}

// What the tab handlers record. A click adds its key but does not change selected, so the first
// tab stays the selected one throughout the test.
struct TabsModel {
    std::size_t selected = 0;
    std::vector<std::string> clicks;
    std::vector<std::string> closes;
};

TEST_F(Widgets, pill_tabs_turn_compact_when_narrow_and_forward_clicks) {
    TabsModel model;
    auto view = make_view(app, [&](gui::Window& w) {
        std::vector<ui::PillTab> tabs;
        const char* labels[] = {"Changes", "History", "Stashes"};
        for (std::size_t i = 0; i < 3; ++i) {
            // The lower-case key becomes part of the element ids looked up below: "Changes" gives
            // "changes-tab" and so "pill-tab-changes-tab".
            std::string key = std::string(labels[i]) + "-tab";
            for (char& c : key) c = char(std::tolower(c));
            // The third tab differs on purpose: it has no icon, which matters in the compact form,
            // and it is the one that can be closed.
            tabs.push_back({.icon = i < 2 ? std::optional<QString>("icons/git-branch.svg") : std::nullopt,
                            .key = key,
                            .label = labels[i],
                            .name = std::string(labels[i]) + " view",
                            .on_click = [&model, i, key](const gui::ClickEvent&, gui::Window&,
                                                         runtime::App&) { model.clicks.push_back(key); },
                            .on_close = i == 2
                                            ? std::optional<ui::TabCloseHandler>([&model](gui::Window&, runtime::App&) {
                                                  model.closes.push_back("stashes");
                                              })
                                            : std::nullopt,
                            .selected = i == model.selected});
        }
        return gui::div()
            .size_full()
            .p(px(8))
            .bg(kit::color(w.app(), "background"))
            .child(ui::PillTabs{.id = "changes-tabs", .tabs = std::move(tabs)}.render(w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {400, 60});
    save_screenshot(w, "pill_tabs.png");
    // Wide: labels only, no icons.
    EXPECT_EQ(w.text("pill-tab-changes-tab"), "Changes");
    EXPECT_FALSE(w.exists("pill-tab-history-tab-icon"));
    EXPECT_EQ(w.get("changes-tabs").element->role, gui::AccessRole::List);
    // Assistive tools get the tab's longer name, not the short label drawn on it.
    EXPECT_EQ(w.get("pill-tab-history-tab").element->label, "History view");
    EXPECT_EQ(w.get("stashes-tab-close").element->label, "Close Stashes view");

    // The close button shows only while the pointer is over its tab, and
    // its click does not select the tab.
    EXPECT_FALSE(w.visible("stashes-tab-close"));
    w.hover("pill-tab-stashes-tab");
    EXPECT_TRUE(w.visible("stashes-tab-close"));
    save_screenshot(w, "pill_tabs_hover.png");
    w.click("stashes-tab-close");
    EXPECT_EQ(model.closes, std::vector<std::string>{"stashes"});
    // Checked before any tab is clicked, so an entry here could come from nothing but the close
    // button.
    EXPECT_TRUE(model.clicks.empty());
    w.click("pill-tab-history-tab");
    EXPECT_EQ(model.clicks, std::vector<std::string>{"history-tab"});

    // Narrow: the first frame at the new width measures, the next is compact.
    w.resize({200, 60});
    w.draw();
    save_screenshot(w, "pill_tabs_compact.png");
    EXPECT_TRUE(w.exists("pill-tab-changes-tab-icon"));
    EXPECT_EQ(w.text("pill-tab-changes-tab"), "Changes");  // selected: icon and label
    // A compact tab that has an icon and is not selected drops its label. Its name then has to be
    // available as a tooltip, which the hover below checks.
    EXPECT_EQ(w.text("pill-tab-history-tab"), "");
    w.hover("pill-tab-history-tab");
    w.advance(gui::Window::tooltip_delay);
    EXPECT_EQ(w.tooltip_text(), std::optional<std::string>("History view"));
    EXPECT_EQ(w.text("pill-tab-stashes-tab"), "Stashes");  // no icon: always its label
}

// ----- Menus

struct Panel {
    int builds = 0;
    int files = 1;
};

TEST_F(Widgets, spaced_menus_are_built_at_each_opening_8_px_from_their_button) {
    Panel panel;
    std::string menu_id = "terminal-menu";
    auto view = make_view(app, [&](gui::Window& w) {
        // Makes a builder for one menu. The prefix is copied into it because the builder runs long
        // after this call has returned, while panel outlives the window and can be held by
        // reference. Separate prefixes keep the items of the two menus apart.
        auto fill = [&panel](std::string prefix) {
            return [&panel, prefix](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                ++panel.builds;
                return std::move(menu)
                    .label("Terminal")
                    .item({.label = fmt::format("{} files", panel.files), .id = prefix + "-files"})
                    .separator()
                    .item({.label = "Clear", .id = prefix + "-clear"});
            };
        };
        return gui::div()
            .size_full()
            .items_start()
            .bg(kit::color(w.app(), "background"))
            .flex_row()
            .gap(px(40))
            .p(px(8))
            .child(ui::SpacedMenu{.trigger = kit::button(w, "menu-button").label("Terminal").ghost(),
                                  .id = menu_id,
                                  .builder = fill("first")}
                       .render(w, w.app()))
            .child(ui::SpacedMenu{
                .trigger = kit::button(w, "other-button").label("Other"), .id = "other-menu", .builder = fill("second")}
                       .render(w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {500, 300});
    // Drawing the buttons alone must not run a builder.
    EXPECT_EQ(panel.builds, 0);
    w.click("menu-button");
    ASSERT_TRUE(w.visible("first-files"));
    save_screenshot(w, "spaced_menu.png");
    EXPECT_EQ(panel.builds, 1);
    // Opening one menu leaves the other unbuilt, and the count of 1 above agrees.
    EXPECT_FALSE(w.exists("second-files"));
    EXPECT_NEAR(w.bounds("popup-menu").top() - w.bounds("menu-button").bottom(), ui::spaced_menu_gap, 1.5);
    // A change while open reaches the next opening only.
    panel.files = 2;
    w.draw();
    EXPECT_EQ(w.text("first-files"), "1 files");
    EXPECT_EQ(panel.builds, 1);
    // Choosing an item closes the menu, so the next click on the button is a new opening and runs
    // the builder a second time.
    w.click("first-clear");
    EXPECT_FALSE(w.exists("first-files"));
    w.click("menu-button");
    EXPECT_EQ(w.text("first-files"), "2 files");
    EXPECT_EQ(panel.builds, 2);
    w.press("escape");
    EXPECT_FALSE(w.exists("first-files"));
    // Under another id the menu starts closed with a state of its own.
    menu_id = "renamed-menu";
    w.window().redraw();
    w.draw();
    EXPECT_FALSE(w.exists("first-files"));
    // Holds when the new id has state of its own or when the state of the old id is gone.
    EXPECT_TRUE(w.window().has_state(w.window().state_key("renamed-menu")) ||
                !w.window().has_state(w.window().state_key("terminal-menu")));
}

// ----- Copy button

TEST_F(Widgets, the_copy_button_confirms_in_place_for_a_second_and_a_half) {
    // Counts how often the button asks for its value. The number also goes into the copied text,
    // so each copy can be told from the one before.
    int asked = 0;
    int row_clicks = 0;
    bool disabled = false;
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div()
            .id("row")
            .p(px(8))
            .gap(px(8))
            .on_click([&](const gui::ClickEvent&, gui::Window&, runtime::App&) { ++row_clicks; })
            .child(ui::CopyButton{.id = "copy-path",
                                  .label = std::string("Copy path"),
                                  .tooltip = std::string(60, 'w'),
                                  .value =
                                      [&](gui::Window&, runtime::App&) {
                                          ++asked;
                                          return fmt::format("text {}", asked);
                                      },
                                  .disabled = disabled}
                       .render(w, w.app()))
            .child(ui::CopyButton{
                .id = "copy-icon", .value = [](gui::Window&, runtime::App&) {
                    return std::string("icon");
                }}.render(w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {400, 80});
    // The value is fetched at the click, not while drawing.
    EXPECT_EQ(asked, 0);
    // The button's tooltip is wrapped like other tips: 60 letters become lines of 52 and 8.
    EXPECT_EQ(w.tooltip_of("copy-path").value_or(""), std::string(52, 'w') + "\n" + std::string(8, 'w'));
    w.click("copy-path");
    EXPECT_EQ(w.text("copy-path"), "Copied");
    EXPECT_EQ(services.clipboard->text->plain, "text 1");
    // The click stops at the button, so a row that reacts to clicks is not triggered by copying
    // from it.
    EXPECT_EQ(row_clicks, 0);
    w.advance(1000ms);
    // A click while "Copied" still shows copies again and fetches a fresh value.
    w.click("copy-path");
    EXPECT_EQ(services.clipboard->text->plain, "text 2");
    // This makes 1500 ms since the first click but just 500 ms since the second.
    w.advance(500ms);
    // The first click's reset ends it, not the second's.
    EXPECT_EQ(w.text("copy-path"), "Copy path");
    // Without a label the button shows no text, so its id is the one way to find it here.
    EXPECT_EQ(w.text("copy-icon"), "");
    disabled = true;
    w.window().redraw();
    w.draw();
    w.click("copy-path");
    // Still 2 from the clicks before: a disabled button neither asks for the value nor shows
    // "Copied".
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(w.text("copy-path"), "Copy path");
}

// ----- Copy with a notice

TEST_F(Widgets, copies_are_confirmed_in_the_active_window) {
    auto view = make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w(app, view, {400, 200});
    ui::copy_with_notice(app, "/work/a.txt", "the path");
    // Lets pending work finish first; otherwise a count of zero could mean that the notice had not
    // been shown yet.
    app.run_until_idle();
    // No active window: the text is copied, no notice shows.
    EXPECT_EQ(services.clipboard->text->plain, "/work/a.txt");
    EXPECT_EQ(w.window().notification_count(), 0u);

    // The lookup holds the local window by reference, while app belongs to the fixture and lives
    // longer. It must not be called after this test's body ends.
    app.set_global(ui::ActiveWindowLookup{[&w] { return &w.window(); }});
    // An empty text is confirmed like any other, which is why two notices are expected.
    ui::copy_with_notice(app, "", "the address");
    ui::copy_with_notice(app, "https://example.com", "the link");
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(services.clipboard->text->plain, "https://example.com");
    EXPECT_EQ(w.window().notification_count(), 2u);
    std::vector<std::string> notices;
    // Collects the notices from the drawn frame by their alert role, which also checks that they
    // appear in the order of the copies.
    for (const auto& node : w.frame().nodes)
        if (node.element->role == gui::AccessRole::Alert) notices.push_back(node.element->label);
    EXPECT_EQ(notices, (std::vector<std::string>{"Copied the address", "Copied the link"}));
}

}  // namespace
