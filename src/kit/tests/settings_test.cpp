/*
 * Tests the settings component, first its row search as plain function calls and then the whole
 * component in a window. The fixture's view calls pages on every render, so the rows are rebuilt
 * each time, while what must last sits in the fixture's Values and SettingsState. Getters and
 * setters in the rows reach Values by reference. A test acts through clicks, keys or the search
 * helper, then checks both the stored value and what is drawn. After a change made outside the
 * component, the view has to be notified before it is drawn.
 */
#include <gtest/gtest.h>

#include "kit/icons.h"
#include "kit/settings.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

// The switch gets no getter or setter, as these rows are only searched and never drawn.
SettingsRow row(std::string title, std::optional<std::string> help, std::vector<std::string> words) {
    SettingsRow made = SettingsRow::switch_(std::move(title), {}).search(std::move(words));
    made.help = std::move(help);
    return made;
}

TEST(SettingsSearch, a_row_is_found_by_its_title_help_or_a_word_case_ignored) {
    const SettingsRow names = row("Names under the icons", "In the column at the left edge.", {"activity bar"});
    const SettingsRow view = SettingsRow::view("storage-view", {}).search({"worktrees"});
    struct Case {
        // A reference, so the rows above must outlive the table.
        const SettingsRow& row;
        std::string typed;
        bool found;
    };
    // The typed text is trimmed, and matched as one phrase: " activity bar " is found but "bar
    // activity" is not. Blank text finds the row. A view's id is not searched, so "storage" misses
    // "storage-view" although "worktrees" finds it.
    const Case cases[] = {
        {names, "", true},          {names, "   ", true},
        {names, "ACTIVITY", true},  {names, "under the", true},
        {names, "left EDGE", true}, {names, "bar activity", false},
        {view, "worktrees", true},  {view, "Worktree", true},
        {view, "storage", false},   {names, " activity bar ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(row_found(c.row, c.typed), c.found);
    }
    // A titled row's id is made from its title, in lower case with dashes for spaces, after
    // "settings-row-". The component tests below rely on this to reach "Kind" and "Size". A view
    // keeps the id it was given.
    EXPECT_EQ(row_id(names), "settings-row-names-under-the-icons");
    EXPECT_EQ(row_id(view), "storage-view");
}

struct Values {
    // Deliberately neither "a" nor "b", the two values the choice offers.
    std::string choice = "hand-written";
    float number = 12;
    std::vector<float> handed;
    int second_made = 0;
};

// The closures hold a reference to values, which must therefore outlive the pages returned.
std::vector<SettingsPage> pages(Values& values) {
    SettingsPage first{.title = "First", .icon = "icons/palette.svg"};
    first.groups.push_back(
        {.title = "Group",
         .rows = {SettingsRow::choice("Kind", {.options = {{"a", "Apple"}, {"b", "Banana"}},
                                               .get = [&values](runtime::App&) { return values.choice; },
                                               .set = [&values](std::string v, gui::Window&,
                                                                runtime::App&) { values.choice = std::move(v); }}),
                  SettingsRow::number("Size", {.lowest = 10,
                                               .get = [&values](runtime::App&) { return values.number; },
                                               .set =
                                                   [&values](float v, gui::Window&, runtime::App&) {
                                                       // The number is recorded before it is clamped, which
                                                       // lets a test tell what the field handed over from
                                                       // what was kept: 30 is recorded, 24 is stored.
                                                       values.handed.push_back(v);
                                                       values.number = std::clamp(v, 10.0f, 24.0f);
                                                   }})}});
    // Its groups made only when they are needed.
    SettingsPage second{.title = "Second", .icon = "icons/bot.svg", .make_groups = [&values] {
                            // Counts the calls, so that a test can see whether this page's groups
                            // were made at all.
                            ++values.second_made;
                            std::vector<SettingsGroup> groups(1);
                            groups[0].rows.push_back(SettingsRow::view("second-view", [](gui::Window&, runtime::App&) {
                                                         return gui::div().id("second-body").child("The view");
                                                     }).search({"hosted"}));
                            return groups;
                        }};
    return {std::move(first), std::move(second)};
}

class SettingsComponent : public ::testing::Test {
protected:
    SettingsComponent() {
        install_themes(app);
        install_keymap(app);
        use_builtin_icons();
        view = make_view(app, [this](gui::Window& w) {
            return gui::div().size_full().child(settings(w, w.app(), "settings", state, pages(values)));
        });
        // The window is optional so that it can be made here, after the themes, keymap, icons and
        // view it needs. Being declared last, it is also destroyed before them.
        window.emplace(app, view, QSizeF(900, 500));
    }
    void search(std::string text) {
        // The text is set on the model rather than typed, so the view is notified by hand to
        // render the results.
        state->search.model().set_text(std::move(text));
        app.notify(view.entity_id());
        window->draw();
    }

    runtime::TestApp app;
    Values values;
    std::shared_ptr<SettingsState> state = std::make_shared<SettingsState>(0);
    runtime::Entity<FnView> view;
    std::optional<gui::testing::TestWindow> window;
};

TEST_F(SettingsComponent, a_value_among_no_options_shows_as_itself_and_a_pick_sets_the_options_value) {
    auto& w = *window;
    EXPECT_EQ(w.text("settings-row-kind-choice"), "hand-written");
    w.click("settings-row-kind-choice");
    // The suffix is the option's position, so 1 is Banana, whose value "b" is what the setter
    // receives.
    w.click("settings-row-kind-choice-1");
    EXPECT_EQ(values.choice, "b");
    app.notify(view.entity_id());
    w.draw();
    EXPECT_EQ(w.text("settings-row-kind-choice"), "Banana");
}

TEST_F(SettingsComponent, a_typed_number_goes_to_the_setter_and_the_field_shows_what_it_kept) {
    auto& w = *window;
    w.click("settings-row-size-number-field-input");
    // Selects the old text, so that what is typed replaces it instead of joining it.
    w.press("ctrl-a");
    w.type("30");
    w.press("enter");
    EXPECT_EQ(values.handed, std::vector<float>{30});
    // The setter clamped 30 to 24, and the field shows what the getter returns afterwards rather
    // than what was typed.
    EXPECT_EQ(w.get("settings-row-size-number-field-input").element->input->model.text(), "24");
    w.press("ctrl-a");
    w.type("big");
    w.press("enter");
    EXPECT_EQ(values.handed, std::vector<float>{30});  // no number: nothing handed on
    EXPECT_EQ(values.number, 24);
    // The button goes one down from the stored 24, which the rejected text left unchanged.
    w.click("settings-row-size-less");
    EXPECT_EQ(values.number, 23);
}

TEST_F(SettingsComponent, a_search_shows_found_rows_under_their_page_and_says_when_nothing_matches) {
    auto& w = *window;
    EXPECT_TRUE(w.get("settings-page-0").element->selected);
    EXPECT_EQ(w.text("settings-page-title"), "First");
    EXPECT_EQ(w.get("settings-search-input").element->input->options.placeholder, "Search...");
    EXPECT_EQ(values.second_made, 0);  // not shown, not searched

    search("SIZE");
    EXPECT_TRUE(w.exists("settings-row-size"));
    EXPECT_FALSE(w.exists("settings-row-kind"));
    EXPECT_EQ(w.text("settings-found-0"), "First");
    EXPECT_FALSE(w.exists("settings-found-1"));

    // A found view opens its page rather than being built in the results;
    // the search finds it on a page whose groups were not made before.
    search("hosted");
    // Checked as more than zero rather than as an exact count, because pages are built again on
    // each render and may make these groups more than once.
    EXPECT_GT(values.second_made, 0);
    EXPECT_FALSE(w.exists("second-body"));
    // In the results the view is only an entry under its row id. Clicking it selects page 1 and
    // empties the search, so the next draw shows that page with the view's own content.
    w.click("second-view");
    EXPECT_EQ(state->selected, 1u);
    EXPECT_EQ(state->search.text(), "");
    app.notify(view.entity_id());
    w.draw();
    EXPECT_TRUE(w.exists("second-body"));

    search("nothing like it");
    EXPECT_EQ(w.text("settings-nothing"), "No setting matches “nothing like it”.");
}

}  // namespace
}  // namespace kit::tests
