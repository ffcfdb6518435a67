/*
 * Checks what build_catalogue puts into the palette for a given state of the window, and what
 * picking an entry then does. The fixture makes two folder workspaces and a window; a test sets
 * the state through the root, builds a catalogue and compares group names and titles. One test
 * also picks each action entry in a second window that records what it hears. The last test needs
 * no window and checks only how an action's name is split into words.
 */
#include "workspace/palette/catalogue.h"

#include <algorithm>
#include <set>

#include "files_views/file_tree_page.h"
#include "gui/testing/fn_view.h"
#include "kit/dialog.h"
#include "workspace/operations/palette_pick.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/root/actions.h"

namespace workspace::palette {
namespace {

std::vector<std::string> group_names(const PaletteCatalogue& catalogue) {
    std::vector<std::string> names;
    for (const PaletteGroup& g : catalogue) names.emplace_back(g.name);
    return names;
}

// The pointer reaches into the catalogue passed in, so that one must outlive its use; a temporary
// would leave it dangling. Null means there is no such group.
const PaletteGroup* group_named(const PaletteCatalogue& catalogue, std::string_view name) {
    auto it = std::ranges::find(catalogue, name, &PaletteGroup::name);
    return it == catalogue.end() ? nullptr : &*it;
}

// Takes the null that group_named may return and gives an empty list, so a missing group shows as
// a failed comparison instead of a crash.
std::vector<std::string> titles(const PaletteGroup* group) {
    std::vector<std::string> out;
    if (group)
        for (const PaletteEntry& e : group->entries) out.push_back(e.title);
    return out;
}

store::Session chat(std::int64_t id, std::int64_t workspace, std::string title, std::int64_t updated_at) {
    store::Session s;
    s.id = id;
    s.project_id = workspace;
    s.title = std::move(title);
    s.updated_at = updated_at;
    return s;
}

class Catalogue : public ops_testing::RootTest {
protected:
    // Both folders are made before the window opens, and the tests then expect to find them in the
    // window's own list of workspaces.
    Catalogue() {
        a = folder_workspace("api");
        b = folder_workspace("web");
        open_window();
    }
    // Builds afresh at each call, so a test that changes the window must call it again to see the
    // effect. The result goes out through a local because the callback runs inside the root's
    // update.
    PaletteCatalogue build() {
        PaletteCatalogue built;
        with_root([&](Workspace& ws, auto& cx) { built = build_catalogue(ws, cx.app()); });
        return built;
    }
    void show(std::int64_t id) {
        act([&](Workspace& ws, auto& cx) { ws.show_workspace(id, w(), cx); });
    }
    std::int64_t a = 0;
    std::int64_t b = 0;
};

// Compares the action registry with the catalogue in both directions: first that no described
// action is forgotten, then that each action entry sends its own action, once, after the dialog
// has closed. A new described action therefore needs either an entry or a row among those left
// out.
TEST_F(Catalogue, every_described_command_is_an_entry_or_left_out_and_each_entry_runs_exactly_its_action) {
    show(a);  // a screen in front: the Panels and Files groups too
    const PaletteCatalogue catalogue = build();
    std::set<gui::ActionTypeId> listed;
    for (const PaletteGroup& g : catalogue)
        for (const PaletteEntry& e : g.entries)
            if (const auto* act = std::get_if<PaletteAction>(&e.target)) listed.insert(act->action.type_id());
    // The names are gathered into one text, so a failure shows all the forgotten actions at once.
    // An action without a description is not asked for.
    std::string missing;
    for (const gui::ActionInfo* info : gui::ActionRegistry::global().all())
        if (!info->description.empty() && !listed.contains(info->type) && !is_left_out(info->name))
            missing += std::string(info->name) + " ";
    EXPECT_EQ(missing, "") << "neither listed nor left out";
    // A row of the table that names one command names a registered one.
    for (const LeftOutAction& row : left_out_actions()) {
        EXPECT_FALSE(row.reason.empty()) << row.name;
        // A name ending in "::" is a prefix and not one action, so the registry is not asked for
        // it.
        if (!row.name.ends_with("::")) {
            EXPECT_TRUE(gui::ActionRegistry::global().find(row.name)) << row.name;
        }
    }
    const PaletteGroup* commands = group_named(catalogue, "Commands");
    ASSERT_TRUE(commands);
    // std::get throws for an entry that is not an action, so the search also relies on the entries
    // up to the match being actions.
    const auto format = std::ranges::find_if(commands->entries, [](const PaletteEntry& e) {
        return std::get<PaletteAction>(e.target).action.is<files::FormatJson>();
    });
    ASSERT_NE(format, commands->entries.end());
    EXPECT_EQ(format->title, "Indent the JSON file in front two spaces a level.");
    EXPECT_EQ(format->keywords, (std::vector<std::string>{"files format json"}));

    // A window whose root takes every action and notes it with the number
    // of dialogs open at that moment.
    std::vector<std::pair<std::string, std::size_t>> heard;
    // The view's lambda refers to this handle, so it has to live as long as the recorder. It is
    // focused and drawn before the first pick, because the listeners are attached to the node
    // while drawing.
    gui::FocusHandle focus;
    auto recorder = gui::testing::make_view(app, [&](gui::Window&) {
        return gui::div().id("recorder").size_full().track_focus(focus).set([&](gui::ElementNode& n) {
            for (const gui::ActionInfo* info : gui::ActionRegistry::global().all())
                n.interact().actions.push_back(gui::ElementActionListener{
                    info->type, gui::DispatchPhase::Bubble,
                    [&](const gui::AnyAction& action, gui::ActionEvent&, gui::Window& w, runtime::App&) {
                        heard.emplace_back(std::string(action.name()), w.dialog_count());
                    }});
        });
    });
    gui::testing::TestWindow rec(app, recorder, {800, 600});
    focus.focus(rec.window());
    rec.draw();
    std::size_t actions = 0;
    for (std::size_t g = 0; g < catalogue.size(); ++g) {
        for (std::size_t e = 0; e < catalogue[g].entries.size(); ++e) {
            const auto* act = std::get_if<PaletteAction>(&catalogue[g].entries[e].target);
            // Entries with other targets send no action and would leave nothing to compare.
            if (!act) continue;
            ++actions;
            heard.clear();
            // A dialog is opened first so that the recorded count says something: 0 shows that it
            // was already closed when the action arrived, 1 that the action came too early.
            kit::open_dialog(rec.window(), kit::Dialog{.id = "palette"});
            rec.draw();
            // The empty workspace handle shows that an action entry gets by with the window alone.
            pick_palette_entry(catalogue, g, e, {}, rec.window(), app);
            EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::size_t>>{{std::string(act->action.name()), 0}}))
                << catalogue[g].entries[e].title;
            // If a pick failed to close the dialog, this keeps the leftover from raising the count
            // for the next entry.
            rec.window().close_top_dialog();
        }
    }
    // Guards the loop itself: with hardly any action entries the checks above would pass without
    // proving much.
    EXPECT_GT(actions, 50u);
}

// Builds twice in one window, first without a current workspace and then with api in front, and
// compares the whole list of groups each time, so that order counts as well as presence.
TEST_F(Catalogue, the_groups_that_depend_on_the_moment_come_and_go_in_their_places) {
    // No chats and no current workspace: General first, no Panels or Files.
    show_front_view_of_main(FrontView::bridge());
    // The current workspace is cleared by hand after the view has changed, since the Panels and
    // Files groups depend on it.
    act([](Workspace& ws, auto&) { ws.current.reset(); });
    PaletteCatalogue catalogue = build();
    EXPECT_EQ(group_names(catalogue),
              (std::vector<std::string>{"General", "Views", "Workspaces", "Utilities", "Appearance", "Commands"}));
    // An exact number: adding or removing a General entry has to change it here too.
    EXPECT_EQ(group_named(catalogue, "General")->entries.size(), 27u);
    EXPECT_EQ(titles(group_named(catalogue, "Utilities")), (std::vector<std::string>{"Utilities"}));
    // With the board in front every workspace is listed (the Chats one too).
    EXPECT_EQ(titles(group_named(catalogue, "Workspaces")).size(), view().workspaces.size());

    show(a);
    catalogue = build();
    EXPECT_EQ(group_names(catalogue), (std::vector<std::string>{"General", "Panels", "Files", "Views", "Workspaces",
                                                                "Utilities", "Appearance", "Commands"}));
    EXPECT_EQ(titles(group_named(catalogue, "Panels")),
              (std::vector<std::string>{"Show Files", "Show Git", "Show PRs", "Show Browser", "Show Devices",
                                        "Show Run", "Show Tests", "Show Terminal", "Show Logcat"}));
    // The one in front is left out, the others keep the window's order.
    std::vector<std::string> others;
    // The expected titles are taken from the window's list instead of being written out, so the
    // check holds whatever order that list has.
    for (const store::Project& p : view().workspaces)
        if (p.id != a) others.push_back("Open " + p.name);
    EXPECT_EQ(titles(group_named(catalogue, "Workspaces")), others);
}

// Feeds the Chats group from stored lists and from a hook for live chats, with equal times and
// with chats present in both, to fix the order, the limit of forty and the removal of duplicates.
TEST_F(Catalogue, chats_live_ones_by_state_then_the_forty_newest_stored_ones_in_a_stable_order) {
    show_front_view_of_main(FrontView::bridge());
    // 41 stored chats of api (times 1 to 41) and Fix login, and three of
    // web: two at the time of api's newest, and Old.
    std::vector<store::Session> api_chats;
    // Counts down so that the list starts with the newest. The chat with time i has id 100 + i, so
    // "api 5" has time 5 and id 105.
    for (int i = 41; i >= 1; --i) api_chats.push_back(chat(100 + i, a, "api " + std::to_string(i), i));
    api_chats.insert(api_chats.begin(), chat(1, a, "Fix login", 50));
    act([&](Workspace& ws, auto&) {
        ws.chat_lists[a] = std::make_shared<const std::vector<store::Session>>(api_chats);
        ws.chat_lists[b] = std::make_shared<const std::vector<store::Session>>(
            std::vector<store::Session>{chat(201, b, "web x", 41), chat(202, b, "web y", 41), chat(9, b, "Old", 45)});
    });
    // The place in the window's list decides which workspace's chats come first among equal times,
    // so the test reads it instead of assuming one.
    const auto place = [&](std::int64_t id) {
        return std::ranges::find(view().workspaces, id, &store::Project::id) - view().workspaces.begin();
    };
    // Equal times keep the order collected: workspace by workspace in the
    // window's list, each in its own order.
    const std::vector<std::string> at_41 =
        place(a) < place(b) ? std::vector<std::string>{"api 41 \u00b7 api", "web x \u00b7 web", "web y \u00b7 web"}
                            : std::vector<std::string>{"web x \u00b7 web", "web y \u00b7 web", "api 41 \u00b7 api"};
    // Live: Fix login works, another waits for the user, one is in the fifth
    // state (so it is listed among the stored ones) and one failed.
    app.set_global(PaletteHooks{
        .show_pull_request = {},
        .open_utility = {},
        .live_chats =
            [&](const Workspace&, runtime::App&) {
                // Given in the state order 1, 4, 2, 0, so that the expected order 0, 1, 2 can only
                // come from sorting. Chats 7 and 8 are in no stored list and appear through this
                // hook alone.
                return std::vector<PaletteLiveChat>{
                    {.state = 1, .title = "Fix login", .second = "api", .chat = 1, .workspace = a, .open_by_id = false},
                    {.state = 4, .title = "Old", .second = "web", .chat = 9, .workspace = b, .open_by_id = false},
                    {.state = 2, .title = "Broke", .second = "web", .chat = 7, .workspace = b, .open_by_id = true},
                    {.state = 0, .title = "Asks", .second = "api", .chat = 8, .workspace = a, .open_by_id = false},
                };
            },
        .utility_tools =
            [] {
                return std::vector<PaletteTool>{
                    {.id = "json", .name = "JSON", .group = "Data", .keywords = {"format"}}};
            }});
    const PaletteCatalogue catalogue = build();
    ASSERT_EQ(catalogue.front().name, "Chats");
    const std::vector<std::string> shown = titles(&catalogue.front());
    // Three live chats come first. Of the 45 stored ones Fix login is already live, which leaves
    // 44. The forty kept are Old, the three with time 41, and api 40 down to api 5, which makes 1
    // + 3 + 36.
    ASSERT_EQ(shown.size(), 3u + 40u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
              (std::vector<std::string>{"Asks \u00b7 api \u00b7 needs you", "Fix login \u00b7 api \u00b7 working",
                                        "Broke \u00b7 web \u00b7 failed", "Old \u00b7 web"}));
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 4, shown.begin() + 7), at_41);
    // Entry 2 is "Broke", the one live chat given with open_by_id set, so its target has a kind of
    // its own.
    EXPECT_TRUE(std::holds_alternative<PaletteChatById>(catalogue.front().entries[2].target));
    EXPECT_EQ(std::ranges::count(shown, "Fix login \u00b7 api"), 0) << "listed live already";
    // Of the 44 stored chats the four oldest are left out.
    EXPECT_EQ(shown.back(), "api 5 \u00b7 api");
    // "Old" was reported live, yet its target is that of a stored chat, with the workspace and
    // chat id to open.
    const auto& stored = std::get<PaletteChat>(catalogue.front().entries[3].target);
    EXPECT_EQ(stored.workspace, b);
    EXPECT_EQ(stored.chat, 9);
    EXPECT_EQ(titles(group_named(catalogue, "Utilities")), (std::vector<std::string>{"Utilities", "Data: JSON"}));
}

TEST(ActionNameWords, split_at_capitals_and_the_namespace) {
    EXPECT_EQ(action_name_words("files::FormatJson"), "files format json");
    EXPECT_EQ(action_name_words("workspace::ShowGitHubView"), "workspace show git hub view");
    EXPECT_EQ(action_name_words("tab_bar::SelectNextTab"), "tab bar select next tab");
    // In a run of capitals the last one starts the next word when a small letter follows:
    // "JSONFile" becomes "json file", not "jsonfile" or single letters.
    EXPECT_EQ(action_name_words("x::ToJSONFile"), "x to json file");
}

}  // namespace
}  // namespace workspace::palette
