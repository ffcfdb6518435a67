/*
 * Checks that a tab bar is drawn from its owner's selection and only asks for changes: a click or
 * arrow key reaches on_select, the owner stores the index and notifies the view, and the next
 * frame shows it. The first test drives that round trip through a window for four variants. The
 * second calls the step search directly, without a window.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "kit/tabs.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

struct Owner {
    std::optional<std::size_t> selected = 0;
    int selections = 0;
};

TEST(TabBar, ClicksAndArrowKeysAskTheOwnerToSelectSkippingDisabledTabs) {
    for (TabVariant variant : {TabVariant::Tab, TabVariant::Pill, TabVariant::Segmented, TabVariant::Underline}) {
        SCOPED_TRACE(int(variant));
        runtime::TestApp app;
        install_themes(app);
        install_keymap(app);
        Owner owner;
        // Declared before it is assigned, because the select handler captures it by reference and
        // asks for its entity id, which is there only once make_view has returned.
        runtime::Entity<FnView> view;
        view = make_view(app, [&](gui::Window& w) {
            return gui::div().child(TabBar{
                .id = "views",
                .tabs = {{.id = "changes", .label = "Changes"},
                         {.id = "history", .label = "History", .disabled = true},
                         {.id = "stashes", .label = "Stashes"},
                         {.id = "branches", .label = "Branches"}},
                .selected = owner.selected,
                .variant = variant,
                .on_select = [&](std::size_t i, gui::Window&, runtime::App& app) {
                    owner.selected = i;
                    ++owner.selections;
                    app.notify(view.entity_id());
                }}.render(w, w.app()));
        });
        gui::testing::TestWindow w(app, view, {600, 200});
        EXPECT_TRUE(w.get("changes").element->selected);
        EXPECT_EQ(w.get("changes").element->role, gui::AccessRole::Tab);
        auto ringed = [&](std::string_view id) {
            const auto& shadows = w.get(id).style().shadows;
            return std::any_of(shadows.begin(), shadows.end(),
                               [&](const gui::BoxShadow& s) { return s.color == color(app, "ring"); });
        };
        EXPECT_FALSE(ringed("changes"));  // no ring without the keyboard

        w.click("history");
        EXPECT_EQ(owner.selections, 0);
        EXPECT_FALSE(w.enabled("history"));
        w.click("branches");
        EXPECT_EQ(owner.selected, std::optional<std::size_t>(3));
        EXPECT_TRUE(w.get("branches").element->selected);
        EXPECT_FALSE(w.get("changes").element->selected);

        // The click focused the bar: the arrows move, round the ends and past
        // the disabled tab.
        w.press("right");
        EXPECT_EQ(owner.selected, std::optional<std::size_t>(0));
        w.press("right");
        EXPECT_EQ(owner.selected, std::optional<std::size_t>(2));
        w.press("left");
        EXPECT_EQ(owner.selected, std::optional<std::size_t>(0));
        // One click and three key presses: 3 wraps to 0, 0 steps over the disabled 1 to 2, and 2
        // steps back over it to 0. The click on the disabled tab added nothing.
        EXPECT_EQ(owner.selections, 4);
        EXPECT_TRUE(ringed("changes"));
        EXPECT_FALSE(ringed("stashes"));
    }
}

TEST(TabBar, StepsFindTheNextSelectableTab) {
    const std::vector<Tab> tabs{{.id = "a"}, {.id = "b", .disabled = true}, {.id = "c"}};
    struct Case {
        std::optional<std::size_t> from;
        int step;
        std::optional<std::size_t> expected;
    };
    // With index 1 disabled, 0 steps to 2 and 2 wraps to 0. Without a start, forward gives the
    // first selectable tab and backward the last. A start of 7, past the three tabs, gives 0 going
    // forward.
    for (const Case& c : {Case{0, 1, 2}, Case{2, 1, 0}, Case{0, -1, 2}, Case{std::nullopt, 1, 0},
                          Case{std::nullopt, -1, 2}, Case{7, 1, 0}}) {
        EXPECT_EQ(TabBar::step_from(tabs, c.from, c.step), c.expected);
    }
    const std::vector<Tab> alone{{.id = "a"}, {.id = "b", .disabled = true}};
    // The only selectable tab is the one started from, so the search reports nothing rather than 0
    // again.
    EXPECT_EQ(TabBar::step_from(alone, 0, 1), std::nullopt);
    EXPECT_EQ(TabBar::step_from({}, std::nullopt, 1), std::nullopt);
}

}  // namespace
}  // namespace kit::tests
