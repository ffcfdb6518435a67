/*
 * Exercises WorkspaceScreen and the plain functions around it without drawing the screen itself: a
 * test changes the screen through act, then looks at its fields or at the JSON that reached the
 * projects table. ScreenTest opens a project and a window but leaves the screen to make_screen,
 * which ChatTabs calls in its constructor to get a chat panel as well. Saves are queued, so
 * stored_text runs the app until idle before it reads, and the test of the delayed save moves the
 * clock by hand. Project kinds, frame sources, pull requests and findings are checked with no
 * screen at all.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "agent/hub/workspace_chats.h"
#include "agent/setup/installed.h"
#include "gui/testing/test_window.h"
#include "platform/root.h"
#include "store/sessions.h"
#include "store/ui_state.h"
#include "uitest/runner/hub.h"
#include "uitest/test_files.h"
#include "workspace/app_state.h"
#include "workspace/records.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/companion_button.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/tests/store_fixture.h"

namespace workspace {
namespace {

using runtime::Entity;
using Cx = WorkspaceScreen::Cx;

// A view that draws the screen, so that the window's operations have a window.
struct Host {
    gui::Element render(gui::Window&, runtime::Context<Host>&) { return gui::div().id("host"); }
};

// A page that records what the screen tells it.
struct RecordingPage : FilesPage {
    explicit RecordingPage(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    Entity<Host> drawn_by;
    // Each call is kept in order, repeats included, so one notice can be told from two. Tests
    // clear the list before the step they check.
    std::vector<PageVisibility> told;
    // The answer of open_files, filled by a test in place of files a user would have opened.
    std::vector<std::string> files;
    std::optional<std::string> active;
    std::vector<std::string> opened;
    std::optional<GitMarks> marks;
    bool focusable = true;

    void set_visibility(PageVisibility v, runtime::App&) override { told.push_back(v); }
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    std::vector<std::string> open_files(const runtime::App&) const override { return files; }
    std::optional<std::string> active_file(const runtime::App&) const override { return active; }
    std::size_t unsaved_files(const runtime::App&) const override { return 0; }
    void show_git_marks(GitMarks m, runtime::App&) override { marks = std::move(m); }
    // Answers without moving any focus, so a true result from the screen shows that it asked this
    // page.
    bool take_focus(gui::Window&, runtime::App&) override { return focusable; }
    void quick_open(gui::Window&, runtime::App&) override {}
    void go_to_symbol(gui::Window&, runtime::App&) override {}
    void focus_search(gui::Window&, runtime::App&) override {}
    void open_file_at(const std::string& path, std::optional<std::uint32_t>, std::optional<std::uint32_t>, gui::Window&,
                      runtime::App&) override {
        opened.push_back(path);
    }
};

class ScreenTest : public testing::StoreTest {
protected:
    // The screen is not made here, so a test can still change the project's folders or the stored
    // settings that it is built from.
    ScreenTest() {
        folder = tmp.mkdir("app");
        auto opened = store::open_project(store(), folder);
        EXPECT_TRUE(opened) << opened.error().with_causes();
        project = *opened;
        host = app.new_entity<Host>();
        window.emplace(app, host, QSize{800, 600});
        root = app.new_entity<Workspace>();
    }
    ~ScreenTest() override {
        // The handles are let go before the hub's entry for the workspace, and the run at the end
        // finishes what that queued while the store is still open. Tests that made no screen pass
        // through here with empty handles.
        screen = {};
        chats = {};
        agent::ChatHub::remove_workspace(app, project.id);
        app.run_until_idle();
    }

    template <class F>
    decltype(auto) act(F&& fn) {
        // Whatever fn returns is handed back by value, which lets a test take a bool or an entity
        // out of the update.
        return screen.update(app, [&](WorkspaceScreen& sc, Cx& cx) { return fn(sc, cx); });
    }
    // A screen as the root view would hold it, with a chat panel over the
    // workspace's chats.
    void make_screen(bool with_panel = true) {
        screen = app.new_entity<WorkspaceScreen>([&] {
            WorkspaceScreen made(project, store());
            // The fixture owns the root; a downgraded handle keeps the screen from holding it
            // alive.
            made.workspace_view = root.downgrade();
            return made;
        });
        // Without a panel the fixture's chats handle stays empty too, so a test that passes false
        // must read neither.
        if (with_panel) {
            chats = agent::ChatHub::workspace_chats_for(app, store(), project);
            auto panel = agent::ChatPanel::create(app, agent::PanelSetup{
                                                           .store = store(),
                                                           .chats = chats,
                                                           .workspace = agent::WorkspaceInfo::from_workspace(project),
                                                           .folder = std::nullopt,
                                                           .sources = std::nullopt,
                                                           .artifact = std::nullopt,
                                                           .pull_requests = {},
                                                           .row_mark = {},
                                                           .done_source = {},
                                                           .offers_agent_menu = true,
                                                       });
            act([&](WorkspaceScreen& sc, Cx&) { sc.chat_panel = panel; });
        }
    }
    const WorkspaceScreen& s() { return screen.read(app); }
    gui::Window& win() { return window->window(); }
    // What the store holds once the writes asked of its writer lane ran.
    std::string stored_text() {
        app.run_until_idle();
        auto conn = store().lock_conn();
        auto text = conn->query_row(
            "SELECT ui_state FROM projects WHERE id = ?1", [](const store::Row& r) { return r.text_at(0); },
            project.id);
        // The outer value tells whether the query worked, the inner one whether there is a text.
        // Lacking either gives a marker that cannot be mistaken for a JSON record.
        return text && *text ? **text : std::string("<none>");
    }
    std::int64_t chat(const std::string& title) {
        // The row goes straight into the store, so a screen that read its list of chats earlier
        // does not have it yet.
        auto made = store::create_session(store(), project.id, title, "claude");
        EXPECT_TRUE(made);
        return made->id;
    }

    qm_test::TempDir tmp;
    std::filesystem::path folder;
    store::Project project;
    Entity<Host> host;
    std::optional<gui::testing::TestWindow> window;
    Entity<Workspace> root;
    Entity<agent::WorkspaceChats> chats;
    Entity<WorkspaceScreen> screen;
};

// ----- The screen state record

TEST_F(ScreenTest, the_state_it_saves_is_the_record_with_its_keys_in_order_and_reads_back_as_the_same_layout) {
    make_screen(false);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.session_id = 12;
        // Given out of order on purpose: the set has no order of its own, and the record lists the
        // ids rising as 3, 7, 12, so equal layouts give equal text.
        sc.closed_tabs = {7, 3, 12};
        sc.layout_changed(cx);
    });
    // An absent session would be written as null, but a chat share, added tabs and hidden tabs
    // that hold nothing are left out of the record altogether.
    EXPECT_EQ(stored_text(),
              "{\"context_tab\":\"files\",\"context_panel_open\":true,\"session_id\":12,\"open_files\":[],"
              "\"active_file\":null,\"chat_folded\":false,\"tree_open\":true,\"preview\":\"browser\","
              "\"closed_tabs\":[3,7,12]}");

    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.session_id.reset();
        // 0.5 has an exact binary form, so no rounding shows up in the expected text.
        sc.chat_share = 0.5f;
        // Runs is not a standard tab, so showing it also adds it to the strip. That is why the
        // name appears both as context_tab and in result_tabs.
        sc.show_tool(ContextTab::Runs, win(), cx);
        // Unlike closed_tabs, this list keeps the order it is given, in the record and after
        // reading it back.
        sc.hidden_tabs = {ResultTab::Terminal, ResultTab::Preview};
        sc.layout_changed(cx);
    });
    EXPECT_EQ(stored_text(),
              "{\"context_tab\":\"runs\",\"context_panel_open\":true,\"session_id\":null,\"open_files\":[],"
              "\"active_file\":null,\"chat_folded\":false,\"tree_open\":true,\"chat_share\":0.5,"
              "\"preview\":\"browser\",\"closed_tabs\":[3,7,12],\"result_tabs\":[\"runs\"],"
              "\"hidden_tabs\":[\"terminal\",\"preview\"]}");

    // A new screen of the same workspace restores the same layout.
    auto record = store::load_ui_state(store(), project.id);
    ASSERT_TRUE(record);
    // A plain object will do here, since restoring a record and making one take nothing but the
    // app.
    WorkspaceScreen again(project, store());
    again.apply_ui_state(*record, app);
    EXPECT_EQ(again.context_tab, ContextTab::Runs);
    EXPECT_EQ(again.chat_share, 0.5f);
    EXPECT_EQ(again.result_tabs, std::vector<ContextTab>{ContextTab::Runs});
    EXPECT_EQ(again.hidden_tabs, (std::vector<ResultTab>{ResultTab::Terminal, ResultTab::Preview}));
    EXPECT_EQ(again.closed_tabs, (std::unordered_set<std::int64_t>{3, 7, 12}));
    // Comparing whole records catches a field that is saved but not restored, even one the checks
    // above do not name.
    EXPECT_EQ(again.ui_state_record(app), *record);
}

TEST_F(ScreenTest, a_damaged_or_old_record_restores_the_defaults_and_what_it_lacks_is_chosen) {
    // Files is the tool a new screen starts with. With it off another has to be chosen, so Changes
    // in the table means that the record's own tool was not used.
    install_disabled_features(app, {"files"});
    struct Case {
        const char* text;
        ContextTab tool;
        bool pane_open;
        // With the pane closed a folded chat comes back unfolded, as otherwise neither of the two
        // would be on screen.
        bool folded;
        // Empty where the record gives no share or one too large: 0.99 is dropped rather than
        // pulled into range, while 0.05 is kept as it is.
        std::optional<float> share;
    };
    // The damaged records name runs first, so a reader that kept the part before the damage would
    // restore Runs and fail the case.
    const Case cases[] = {
        // A key given twice, a wrong type, a trailing character: nothing of it is used.
        {R"({"context_tab":"runs","context_tab":"tests"})", ContextTab::Changes, true, false, std::nullopt},
        {R"({"context_tab":"runs","tree_open":"yes"})", ContextTab::Changes, true, false, std::nullopt},
        {R"({"context_tab":"runs"}x)", ContextTab::Changes, true, false, std::nullopt},
        // An old record: a tool that no longer exists, no flags.
        {R"({"context_tab":"notes","chat_share":0.99})", ContextTab::Changes, true, false, std::nullopt},
        // A folded chat only with the pane open; a share within its bounds.
        {R"({"context_panel_open":false,"chat_folded":true,"chat_share":0.05})", ContextTab::Changes, false, false,
         0.05f},
        {R"({"context_tab":"logcat","chat_folded":true,"extra":1})", ContextTab::Logcat, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        {
            // The block around this gives the connection back before the store is read again
            // below.
            auto conn = store().lock_conn();
            ASSERT_TRUE(
                conn->execute("UPDATE projects SET ui_state = ?2 WHERE id = ?1", project.id, std::string(c.text)));
        }
        auto record = store::load_ui_state(store(), project.id);
        // Damage does not count as a failure to load: each of these texts still yields a record,
        // filled with defaults where nothing could be used.
        ASSERT_TRUE(record) << c.text;
        // A new screen for each case, so nothing restored by the one before carries over.
        WorkspaceScreen sc(project, store());
        sc.apply_ui_state(*record, app);
        EXPECT_EQ(sc.context_tab, c.tool) << c.text;
        EXPECT_EQ(sc.context_panel_open, c.pane_open) << c.text;
        EXPECT_EQ(sc.chat_folded, c.folded) << c.text;
        EXPECT_EQ(sc.chat_share, c.share) << c.text;
        // None of the cases holds a readable tree_open, the string "yes" included, so the default
        // of true has to come through.
        EXPECT_TRUE(sc.tree_open) << c.text;
    }
    // The rest of the workspace's row is untouched by a damaged state.
    auto row = store::get_project(store(), project.id);
    // The first test asks whether the query worked, the second whether it found a row.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->name, project.name);
}

TEST_F(ScreenTest, the_files_panel_gives_the_open_files_and_without_it_the_restored_ones_are_kept) {
    make_screen(false);
    store::ProjectUiState restored;
    restored.open_files = {"src/a.cpp", "b.txt"};
    restored.active_file = "b.txt";
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.apply_ui_state(restored, cx);
        sc.layout_changed(cx);
    });
    // With no files panel the screen hands back what it restored, so a save made before the panel
    // exists does not wipe the list.
    EXPECT_NE(stored_text().find(R"("open_files":["src/a.cpp","b.txt"],"active_file":"b.txt")"), std::string::npos);

    auto page = std::make_shared<RecordingPage>(host);
    page->files = {"c.md"};
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.files_panel = page;
        sc.layout_changed(cx);
    });
    // Once there is a panel its answer replaces the restored files as a whole: it reports no
    // active file, so b.txt gives way to null.
    EXPECT_NE(stored_text().find(R"("open_files":["c.md"],"active_file":null)"), std::string::npos);
}

// ----- The layout and what is on screen

TEST_F(ScreenTest, layout_changes_tell_the_pages_only_when_the_pages_on_screen_change) {
    make_screen(false);
    auto browser = std::make_shared<RecordingPage>(host);
    auto changes = std::make_shared<RecordingPage>(host);
    // Forwards to a RecordingPage, so that notices to a changes page can be compared in the same
    // way as those to a tool page.
    struct Changes : ChangesPage {
        std::shared_ptr<RecordingPage> r;
        void set_visibility(PageVisibility v, runtime::App& a) override { r->set_visibility(v, a); }
        gui::AnyView view() const override { return r->view(); }
        void show_review(std::vector<FindingNote>, std::vector<FindingEntry>, runtime::App&) override {}
    };
    auto changes_page = std::make_shared<Changes>();
    changes_page->r = changes;
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.tool_pages[ContextTab::Browser] = browser;
        // One page object stands under both folders, so each announcement reaches its list twice,
        // once for each folder.
        sc.changes_panels[0] = changes_page;
        sc.changes_panels[1] = changes_page;
        sc.set_shown(true, cx);
    });
    // Coming on screen may already have told the pages something; the counting starts from the
    // next step.
    browser->told.clear();
    changes->told.clear();

    act([&](WorkspaceScreen& sc, Cx& cx) { sc.show_tool(ContextTab::Browser, win(), cx); });
    EXPECT_EQ(browser->told, std::vector<PageVisibility>{PageVisibility::OnScreen});
    // The active folder's changes page is loaded but not on screen; the other folder's is in the background.
    std::ranges::sort(changes->told);
    // Sorted first because which folder is told first does not matter here, only that each of the
    // two states was sent once.
    EXPECT_EQ(changes->told, (std::vector<PageVisibility>{PageVisibility::Loaded, PageVisibility::Background}));

    // The same pages again: saved, redrawn, not told.
    const auto saved_before = stored_text();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.chat_share = 0.4f;
        sc.layout_changed(cx);
    });
    // Still a single entry: the share moves the split but leaves the same pages on screen.
    EXPECT_EQ(browser->told.size(), 1u);
    EXPECT_NE(stored_text(), saved_before);

    // A hidden screen tells every page it is in the background, whatever the layout.
    browser->told.clear();
    changes->told.clear();
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.set_shown(false, cx); });
    EXPECT_EQ(browser->told, std::vector<PageVisibility>{PageVisibility::Background});
    EXPECT_EQ(changes->told, (std::vector<PageVisibility>{PageVisibility::Background, PageVisibility::Background}));
    // Going to the back makes no summary; one is put together when the screen comes forward again.
    EXPECT_FALSE(s().away_summary);
}

TEST_F(ScreenTest, a_test_result_ended_behind_the_screen_shows_in_the_away_card_when_it_comes_forward) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.set_shown(false, cx); });
    // The handle refers to the record that the screen itself updates, which is why its flags can
    // be read here after each change.
    auto runs = uitest::TestRunHub::runs_for(project.id, app);
    EXPECT_FALSE(runs.read(app).screen_in_front);
    // Plays a run that ended while the screen was behind, without running any test.
    runs.update(app, [](uitest::WorkspaceTestRuns& r) { r.unseen = true; });
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.set_shown(true, cx); });
    ASSERT_TRUE(s().away_summary);
    EXPECT_TRUE(s().away_summary->ui_tests_ended);
    EXPECT_TRUE(runs.read(app).screen_in_front);
    // Coming forward uses the mark up, so the same result is not reported again on the next
    // return.
    EXPECT_FALSE(runs.read(app).unseen);
}

TEST_F(ScreenTest, the_pages_on_screen_follow_the_pane_the_chat_and_the_tree) {
    using P = ScreenPage;
    using Set = std::unordered_set<ScreenPage>;
    // The flags are pane open, chat folded and tree open. Files counts as two pages, its panel and
    // its tree, so closing the tree leaves just the panel. For Runs the tree flag makes no
    // difference, and a closed pane takes its tool off the set.
    EXPECT_EQ(WorkspaceScreen::initial_pages(true, false, true, ContextTab::Files),
              (Set{P::ChatColumn, P::FilesPanel, tool_page(ContextTab::Files)}));
    EXPECT_EQ(WorkspaceScreen::initial_pages(true, false, false, ContextTab::Files),
              (Set{P::ChatColumn, P::FilesPanel}));
    EXPECT_EQ(WorkspaceScreen::initial_pages(true, true, true, ContextTab::Runs), (Set{tool_page(ContextTab::Runs)}));
    EXPECT_EQ(WorkspaceScreen::initial_pages(false, false, true, ContextTab::Runs), (Set{P::ChatColumn}));
}

// ----- Tools of the result pane

TEST_F(ScreenTest, the_tools_switched_off_are_left_out_in_offer_order) {
    make_screen(false);
    // Without the application's list, the setting is read.
    ASSERT_TRUE(store::set_setting(store(), "features.disabled", base::Json::array({"runs", "tests"})));
    EXPECT_FALSE(s().tool_enabled(ContextTab::Runs, app));
    EXPECT_TRUE(s().tool_enabled(ContextTab::Logcat, app));

    install_disabled_features(app, {"files", "changes"});
    // With Files and Changes left out, Pulls is the first in offer order.
    EXPECT_EQ(s().enabled_tools(app).front(), ContextTab::Pulls);
    std::vector<std::string> all;
    // The cast relies on the values of ContextTab running from 0 to tool_count - 1 without a gap.
    for (std::size_t i = 0; i < tool_count; ++i) all.emplace_back(tool_name(static_cast<ContextTab>(i)));
    install_disabled_features(app, all);
    EXPECT_TRUE(s().enabled_tools(app).empty());
    // A switched-off tool is not shown.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.show_tool(ContextTab::Runs, win(), cx); });
    // The call changed nothing: the tab keeps the value the screen started with, even though Files
    // is switched off as well.
    EXPECT_EQ(s().context_tab, ContextTab::Files);
}

TEST_F(ScreenTest, showing_tools_and_tabs_brings_them_forward_and_reveals_their_tabs) {
    make_screen(false);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.context_panel_open = false;
        // Preview is listed twice, so showing Devices has to take out both entries and not just
        // the first, while Files stays hidden.
        sc.hidden_tabs = {ResultTab::Preview, ResultTab::Files, ResultTab::Preview};
        sc.show_tool(ContextTab::Devices, win(), cx);
    });
    EXPECT_EQ(s().context_tab, ContextTab::Devices);
    // The two preview kinds share one tab, and this field remembers which of them it shows.
    EXPECT_EQ(s().preview, ContextTab::Devices);
    EXPECT_TRUE(s().context_panel_open);
    EXPECT_EQ(s().hidden_tabs, std::vector<ResultTab>{ResultTab::Files});

    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.show_tool(ContextTab::Runs, win(), cx);
        // The second call finds Runs already among the added tabs and must not add it again.
        sc.show_tool(ContextTab::Runs, win(), cx);
    });
    EXPECT_EQ(s().result_tabs, std::vector<ContextTab>{ContextTab::Runs});

    // The preview tab with its kind switched off shows the other kind.
    install_disabled_features(app, {"devices"});
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.select_result_tab(ResultTab::Preview, win(), cx); });
    EXPECT_EQ(s().context_tab, ContextTab::Browser);
    EXPECT_EQ(s().preview, ContextTab::Browser);
    // Both switched off: nothing at all.
    install_disabled_features(app, {"devices", "browser"});
    act([&](WorkspaceScreen& sc, Cx& cx) {
        // Set by hand to a tool that is no preview kind, so that even a switch to Browser or
        // Devices would be noticed.
        sc.context_tab = ContextTab::Runs;
        sc.select_result_tab(ResultTab::Preview, win(), cx);
    });
    EXPECT_EQ(s().context_tab, ContextTab::Runs);
}

TEST_F(ScreenTest, the_terminal_toggle_goes_back_to_the_tool_before_or_closes_the_pane_it_opened) {
    make_screen(false);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        // The pane starts closed, so the first toggle has to open it, and the second has no
        // earlier tool on screen to go back to.
        sc.context_panel_open = false;
        sc.chat_folded = true;
        sc.toggle_terminal(win(), cx);
    });
    EXPECT_TRUE(s().context_panel_open);
    EXPECT_EQ(s().context_tab, ContextTab::Terminal);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.toggle_terminal(win(), cx); });
    EXPECT_FALSE(s().context_panel_open);
    // Closing the pane also unfolds the chat; left folded, it would leave the screen with neither.
    EXPECT_FALSE(s().chat_folded);

    act([&](WorkspaceScreen& sc, Cx& cx) {
        // Opens the pane again on Browser, which becomes the tool that the toggle returns to.
        sc.show_tool(ContextTab::Browser, win(), cx);
        sc.toggle_terminal(win(), cx);
    });
    EXPECT_EQ(s().context_tab, ContextTab::Terminal);
    // The toggle does not reveal the terminal tab.
    act([&](WorkspaceScreen& sc, Cx& cx) {
        // Changed behind the toggle's back: returning to Browser must set the preview kind to
        // Browser too, or the tab and the tool in front would disagree.
        sc.preview = ContextTab::Devices;
        sc.toggle_terminal(win(), cx);
    });
    EXPECT_EQ(s().context_tab, ContextTab::Browser);
    EXPECT_EQ(s().preview, ContextTab::Browser);
    // The pane was open before the terminal came forward, so going back leaves it open.
    EXPECT_TRUE(s().context_panel_open);
}

TEST_F(ScreenTest, tools_fit_the_workspace_by_what_the_detection_found) {
    // In a repository but with no remote, which is enough for Changes and not for Pulls.
    ProjectFacts node{.kinds = {ProjectKind::Node},
                      .share = std::nullopt,
                      .in_repository = true,
                      .has_remote = false,
                      .has_ui_tests = false};
    ProjectFacts android{.kinds = {ProjectKind::Android},
                         .share = std::nullopt,
                         .in_repository = false,
                         .has_remote = false,
                         .has_ui_tests = false};
    EXPECT_FALSE(tool_fits(ContextTab::Logcat, node, false));
    EXPECT_TRUE(tool_fits(ContextTab::Logcat, android, false));
    // No facts means that the detection has not reported yet, and then a tool counts as fitting.
    EXPECT_TRUE(tool_fits(ContextTab::Logcat, std::nullopt, false));
    // True as the last argument outweighs the facts: the same Node project does not fit Logcat
    // without it.
    EXPECT_TRUE(tool_fits(ContextTab::Logcat, node, true));
    EXPECT_TRUE(tool_fits(ContextTab::Browser, node, false));
    EXPECT_FALSE(tool_fits(ContextTab::Pulls, node, false));
    EXPECT_TRUE(tool_fits(ContextTab::Changes, node, false));
    // Empty facts are not the same as none: the detection looked and found nothing, so Runs does
    // not fit.
    EXPECT_FALSE(tool_fits(ContextTab::Runs, ProjectFacts{}, false));
}

// ----- Chats and their tabs

class ChatTabs : public ScreenTest {
protected:
    ChatTabs() {
        // Forgotten before the panel is made, so that it does not start from agents another test
        // put in the list.
        agent::installed_list().forget();
        make_screen();
    }
    ~ChatTabs() override { agent::installed_list().forget(); }
    void open(std::int64_t id) {
        act([&](WorkspaceScreen& sc, Cx& cx) { sc.open_session(id, cx); });
        app.run_until_idle();
    }
    std::vector<std::int64_t> tabs() { return s().tab_chat_ids(app); }
    // Takes the ids from the tab cards, which leave out the chats whose tabs were closed.
    std::vector<std::int64_t> shown_tabs() {
        std::vector<std::int64_t> ids;
        for (const auto& card : s().tab_cards(app)) ids.push_back(card.session.id);
        return ids;
    }
};

TEST_F(ChatTabs, closing_the_tab_in_front_brings_its_neighbour_or_a_new_chat) {
    // The declarations run from left to right, so the ids rise from a to c. The tab order and the
    // sorted closed_tabs text below both rely on that.
    const auto a = chat("A"), b = chat("B"), c = chat("C");
    for (auto id : {a, b, c}) open(id);
    EXPECT_EQ(tabs(), (std::vector<std::int64_t>{a, b, c}));

    open(b);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.close_tab(b, cx); });
    // The right neighbour takes the front when there is one, so closing b brings c and not a.
    EXPECT_EQ(s().session_id, c);
    EXPECT_EQ(shown_tabs(), (std::vector<std::int64_t>{a, c}));
    // The last one's neighbour is on its left.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.close_tab(c, cx); });
    EXPECT_EQ(s().session_id, a);
    // The only tab left: a new chat.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.close_tab(a, cx); });
    EXPECT_EQ(s().session_id, std::nullopt);
    EXPECT_TRUE(shown_tabs().empty());
    EXPECT_NE(stored_text().find("\"session_id\":null"), std::string::npos);
    EXPECT_NE(stored_text().find("\"closed_tabs\":[" + std::to_string(a) + "," + std::to_string(b) + "," +
                                 std::to_string(c) + "]"),
              std::string::npos);

    // Opening a closed chat brings its tab back.
    open(b);
    EXPECT_EQ(shown_tabs(), std::vector<std::int64_t>{b});
    EXPECT_FALSE(s().closed_tabs.contains(b));
}

TEST_F(ChatTabs, closing_skips_closed_neighbours_and_closing_a_tab_behind_leaves_the_front_alone) {
    const auto a = chat("A"), b = chat("B"), c = chat("C"), d = chat("D");
    for (auto id : {a, b, c, d}) open(id);
    open(b);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.close_tab(c, cx); });
    EXPECT_EQ(s().session_id, b);
    // b's direct neighbour c is already closed by now, so the search to the right goes on to d.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.close_tab(b, cx); });
    EXPECT_EQ(s().session_id, d);
}

TEST_F(ChatTabs, closing_other_or_all_tabs) {
    const auto a = chat("A"), b = chat("B"), c = chat("C");
    for (auto id : {a, b, c}) open(id);
    // "Close other tabs" on a tab behind opens its chat.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.close_tabs(a, cx); });
    // The argument is the chat to keep: b and c close, and a comes forward although c was in
    // front.
    EXPECT_EQ(s().session_id, a);
    EXPECT_EQ(shown_tabs(), std::vector<std::int64_t>{a});

    // "Close all tabs" with a new chat in front starts nothing else.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.start_new_chat(cx); });
    // Without a chat to keep, the last open tab closes as well.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.close_tabs(std::nullopt, cx); });
    EXPECT_EQ(s().session_id, std::nullopt);
    EXPECT_EQ(s().closed_tabs, (std::unordered_set<std::int64_t>{a, b, c}));
}

TEST_F(ChatTabs, a_chat_the_chat_core_lets_go_keeps_its_tab_in_creation_order) {
    std::vector<std::int64_t> ids;
    // Enough chats to go past loaded_chat_limit, so that opening the later ones makes the hub let
    // go of the first.
    for (int i = 0; i < 26; ++i) ids.push_back(chat("Chat " + std::to_string(i)));
    for (auto id : ids) open(id);
    EXPECT_EQ(chats.read(app).chats.size(), agent::loaded_chat_limit);
    // The two used longest ago are no longer loaded, yet they are recent chats.
    EXPECT_FALSE(chats.read(app).chats.contains(ids[0]));
    EXPECT_EQ(tabs(), ids);
    open(ids[0]);
    // Chat 0 has just become the one used last, yet the order is the same: tabs follow creation,
    // not use.
    EXPECT_EQ(tabs(), ids);
}

TEST_F(ChatTabs, opening_a_chat_unfolds_the_column_and_rereads_a_list_that_lacks_it) {
    const auto a = chat("A");
    open(a);
    act([&](WorkspaceScreen& sc, Cx&) { sc.chat_folded = true; });
    // The chat is already the one in front, so this shows that opening it again is not skipped and
    // still unfolds the column.
    open(a);
    EXPECT_FALSE(s().chat_folded);
    EXPECT_EQ(s().session_id, a);

    // Created since the list was read.
    const auto later = chat("Later");
    open(later);
    EXPECT_EQ(s().session_id, later);
    // The screen and its panel each know a current chat, and the two have to agree after the list
    // was read again.
    EXPECT_EQ(s().panel_chat_id(app), later);
    // Not a chat of this workspace: nothing.
    open(987654);
    // An id that is not found even then leaves the chat in front as it was.
    EXPECT_EQ(s().session_id, later);
}

TEST_F(ChatTabs, the_front_panel_takes_the_focus_unless_the_chat_is_folded_and_no_files_are_shown) {
    EXPECT_TRUE(act([&](WorkspaceScreen& sc, Cx& cx) { return sc.focus_front_panel(win(), cx); }));
    EXPECT_EQ(s().chat_panel.read(app).focus(), agent::PanelFocus::Composer);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.chat_folded = true;
        // With the chat folded and Runs in the pane there is neither a composer nor a files page
        // to take the focus, so the call below answers false.
        sc.context_tab = ContextTab::Runs;
        sc.layout_changed(cx);
    });
    EXPECT_FALSE(act([&](WorkspaceScreen& sc, Cx& cx) { return sc.focus_front_panel(win(), cx); }));
    auto page = std::make_shared<RecordingPage>(host);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.files_panel = page;
        sc.context_tab = ContextTab::Files;
        sc.layout_changed(cx);
    });
    EXPECT_TRUE(act([&](WorkspaceScreen& sc, Cx& cx) { return sc.focus_front_panel(win(), cx); }));
}

// ----- Folders

TEST_F(ScreenTest, folders_are_named_by_their_last_component_and_numbered_when_names_repeat) {
    store::Project p = project;
    // These folders are not created on disk; the names come from the paths alone.
    p.path = tmp.path() / "one" / "app";
    p.folders = {tmp.path() / "two" / "app", tmp.path() / "three" / "app", tmp.path() / "lib"};
    WorkspaceScreen sc(p);
    std::vector<std::string> names;
    for (const auto& root_entry : sc.folder_roots()) names.push_back(root_entry.name);
    // Numbering starts at the second use of a name: the main folder keeps "app", the next two
    // become "app 2" and "app 3", and "lib" needs no number.
    EXPECT_EQ(names, (std::vector<std::string>{"app", "app 2", "app 3", "lib"}));

    p.main_is_scratch = true;
    WorkspaceScreen scratch(p);
    EXPECT_EQ(scratch.folder_roots().front().name, "Scratch");
    // A scratch main folder is still a root but no work folder, so three of the four remain.
    EXPECT_EQ(scratch.work_folders().size(), 3u);
}

TEST_F(ScreenTest, the_active_folder_changes_only_to_a_listed_other_folder_and_is_not_saved) {
    // Added before the screen is made from the project. Index 0 is then the main folder, 1 this
    // one, and 2 lies past the end.
    project.folders = {tmp.mkdir("second")};
    make_screen(false);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.layout_changed(cx); });
    const auto saved = stored_text();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        // 0 is already active and 2 names no folder, so neither call changes the selection or
        // makes a repository model.
        sc.select_folder(0, win(), cx);
        sc.select_folder(2, win(), cx);
    });
    EXPECT_EQ(s().active_folder, 0u);
    EXPECT_TRUE(s().repos.empty());
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.select_folder(1, win(), cx); });
    EXPECT_EQ(s().active_folder, 1u);
    // The model of a folder's repository is made when the folder is selected, not ahead of time.
    EXPECT_TRUE(s().repos.contains(1));
    EXPECT_EQ(stored_text(), saved);

    // An index past the folders makes the last folder's model, kept under the index asked for.
    auto made = act([&](WorkspaceScreen& sc, Cx& cx) { return sc.switch_folder(5, cx); });
    EXPECT_EQ(made.read(app).path, project.folders[0]);
    EXPECT_EQ(s().repos.at(5), made);
    app.run_until_idle();

    // The branch popover lists folders only when two lie in repositories.
    act([&](WorkspaceScreen& sc, Cx&) { sc.git_folders = {1}; });
    // With a single folder in a repository there is nothing to choose between, so the list is
    // empty.
    EXPECT_TRUE(s().branch_folders().empty());
    act([&](WorkspaceScreen& sc, Cx&) { sc.git_folders = {0, 1}; });
    EXPECT_EQ(s().branch_folders(), (std::vector<std::pair<std::size_t, std::string>>{{0, "app"}, {1, "second"}}));
}

TEST_F(ScreenTest, the_detection_tells_the_kinds_of_project_and_the_repository) {
    // The two marker files stand for Node and Web, the kinds expected below.
    std::ofstream(folder / "package.json") << "{}";
    std::ofstream(folder / "index.html") << "";
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder)));
    ASSERT_TRUE(uitest::create_test(folder, uitest::TestCase{"Sign in", "", uitest::Target::web("http://x"), {}, {}}));
    make_screen(false);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.detect_project(cx); });
    // The detection may finish after the call returns, so its facts are looked at only after this
    // run.
    app.run_until_idle();
    ASSERT_TRUE(s().project_facts);
    EXPECT_EQ(s().project_facts->kinds, (std::vector<ProjectKind>{ProjectKind::Node, ProjectKind::Web}));
    EXPECT_FALSE(s().project_facts->in_repository);
    EXPECT_TRUE(s().project_facts->has_ui_tests);
    EXPECT_TRUE(s().tool_relevant(ContextTab::Browser));
    // The facts are known and name no Android project, so Logcat is ruled out rather than given
    // the benefit of the doubt.
    EXPECT_FALSE(s().tool_relevant(ContextTab::Logcat));
}

TEST(ProjectKinds, the_markers_of_each_folder_in_the_order_first_found) {
    using K = ProjectKind;
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> folders;  // entry names; "dir/" makes a folder
        // Two markers of the same kind count once: setup.py and requirements.txt together give a
        // single Python.
        std::vector<ProjectKind> kinds;
    };
    // Within a folder the kinds follow a fixed order of markers: index.html is given first, yet
    // Docker leads. Over several folders a kind keeps the place where it was first found, so Node
    // from the first folder stays ahead of Cargo from the second.
    const Case cases[] = {
        {"cargo and node", {{"Cargo.toml", "package.json"}}, {K::Cargo, K::Node}},
        {"docker before web, xcode last",
         {{"index.html", "App.xcodeproj/", "Dockerfile"}},
         {K::Docker, K::Web, K::Xcode}},
        {"first found over folders", {{"package.json"}, {"Cargo.toml", "package.json"}}, {K::Node, K::Cargo}},
        {"names compare exactly", {{"cargo.toml", "Go.mod", "README.md"}}, {}},
        {"each row once", {{"setup.py", "requirements.txt", "compose.yaml", "Dockerfile"}}, {K::Python, K::Docker}},
    };
    for (const auto& c : cases) {
        // Each case gets a directory of its own, so the markers of one cannot count for the next.
        qm_test::TempDir tmp;
        std::vector<std::filesystem::path> folders;
        for (std::size_t i = 0; i < c.folders.size(); ++i) {
            folders.push_back(tmp.path() / std::to_string(i));
            std::filesystem::create_directories(folders.back());
            for (const std::string& name : c.folders[i]) {
                // Cutting the last character turns "App.xcodeproj/" with its 14 characters into a
                // directory name of 13. An Xcode project is a directory, so an empty file would
                // not stand for one.
                if (name.ends_with('/'))
                    std::filesystem::create_directory(folders.back() / name.substr(0, name.size() - 1));
                else
                    std::ofstream(folders.back() / name) << "";
            }
        }
        const ProjectFacts facts = detect_project_kinds(tmp.path(), folders);
        EXPECT_EQ(facts.kinds, c.kinds) << c.what;
        EXPECT_FALSE(facts.in_repository) << c.what;
        EXPECT_FALSE(facts.has_ui_tests) << c.what;
    }
}

TEST(ProjectKinds, a_folder_that_cannot_be_listed_still_tells_its_repository) {
    qm_test::TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "repo" / ".git");
    // The folder "gone" does not exist, so it shows no markers. The .git directory lies one level
    // above it and is found by going up the path.
    const ProjectFacts facts = detect_project_kinds(tmp.path(), {tmp.path() / "repo" / "gone"});
    EXPECT_TRUE(facts.kinds.empty());
    EXPECT_TRUE(facts.in_repository);
    // The .git directory is empty, so no remote is set up in it.
    EXPECT_FALSE(facts.has_remote);
    EXPECT_EQ(facts.share, std::nullopt);
}

// ----- Services for other views

TEST(FrameSource, the_package_folder_wins_then_the_first_file_in_folder_order) {
    qm_test::TempDir tmp;
    const auto write = [&](const std::filesystem::path& relative) {
        std::filesystem::create_directories((tmp.path() / relative).parent_path());
        std::ofstream(tmp.path() / relative) << "class X";
    };
    // Has the name looked for but not the package, and lies in the first folder, so it should win
    // only when no package is given.
    write("a/sample/MainActivity.kt");
    write("b/app/src/main/java/com/example/app/MainActivity.kt");
    write("b/mycom/example/app/Other.kt");
    write("c/Other.kt");
    write("a/.hidden/Hidden.kt");
    const std::vector<std::filesystem::path> folders = {tmp.path() / "a", tmp.path() / "b", tmp.path() / "c"};

    // The class name loses its last part and becomes the folder com/example/app, which the file
    // under b matches. That outweighs the earlier place of a in the list.
    EXPECT_EQ(find_frame_source(folders, "MainActivity.kt", "com.example.app.MainActivity"),
              tmp.path() / "b/app/src/main/java/com/example/app/MainActivity.kt");
    // No package: the first with the name, in folder order.
    EXPECT_EQ(find_frame_source(folders, "MainActivity.kt", "MainActivity"), tmp.path() / "a/sample/MainActivity.kt");
    // A folder that merely ends with the package text counts.
    EXPECT_EQ(find_frame_source(folders, "Other.kt", "com.example.app.Other"),
              tmp.path() / "b/mycom/example/app/Other.kt");
    // File names compare by case, so the lower-case spelling finds nothing.
    EXPECT_EQ(find_frame_source(folders, "mainactivity.kt", std::nullopt), std::nullopt);
    // The file exists under a/.hidden, so finding nothing shows that a folder starting with a dot
    // is passed over.
    EXPECT_EQ(find_frame_source(folders, "Hidden.kt", std::nullopt), std::nullopt);
    EXPECT_EQ(find_frame_source({}, "MainActivity.kt", std::nullopt), std::nullopt);
}

TEST(PullSummaries, only_open_pull_requests_in_their_order) {
    const std::vector<PullRequest> pulls = {
        {.number = 1,
         .state = "open",
         .title = "One",
         .author_login = "ann",
         .head_ref = "feature-x",
         .base_ref = "main",
         .html_url = "https://example.com/1",
         .body = std::nullopt},
        {.number = 2,
         .state = "closed",
         .title = "Two",
         .author_login = "bob",
         .head_ref = "b",
         .base_ref = "main",
         .html_url = "",
         .body = "text"},
        {.number = 3,
         .state = "Open",
         .title = "Three",
         .author_login = "cy",
         .head_ref = "c",
         .base_ref = "main",
         .html_url = "",
         .body = "text"},
        {.number = 4,
         .state = "open",
         .title = "Four",
         .author_login = "di",
         .head_ref = "d",
         .base_ref = "dev",
         .html_url = "u",
         .body = "Why"},
    };
    auto summaries = open_pull_summaries(pulls);
    // Number 2 is closed, and number 3 has "Open" with a capital, which does not count as open.
    // Numbers 1 and 4 remain.
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].number, 1u);
    EXPECT_EQ(summaries[0].branches, "feature-x \u2192 main");
    // A pull request without a body gets an empty description rather than none.
    EXPECT_EQ(summaries[0].description, "");
    EXPECT_EQ(summaries[0].detail, "https://example.com/1");
    EXPECT_EQ(summaries[1].description, "Why");
    EXPECT_TRUE(open_pull_summaries({}).empty());
}

TEST(ReviewNotes, open_findings_become_notes_and_entries) {
    const auto finding = [](std::string status, std::string path, std::optional<std::int64_t> line,
                            std::string suggestion, std::string code) {
        store::PrFinding f;
        f.label = "perf";
        f.severity = "high";
        f.title = "Slow loop";
        f.status = std::move(status);
        f.path = std::move(path);
        f.line = line;
        f.suggestion = std::move(suggestion);
        f.suggested_code = std::move(code);
        // Has a Windows line end, so the first line has to stop before the carriage return and not
        // just before the newline.
        f.evidence = "for (;;)\r\nsecond";
        return f;
    };
    const std::vector<store::PrFinding> findings = {
        finding("open", "a.cpp", 4, "cache it", "  cached();\n"),
        finding("fixed", "b.cpp", 1, "", ""),
        finding("open", "", std::nullopt, "", " \n\t"),
        finding("open", "c.cpp", std::nullopt, "", ""),
    };
    auto notes = finding_notes(findings);
    // The finding marked "fixed" is dropped, and the one without a path cannot be placed in a
    // file, so four findings give two notes.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text, "perf [high] Slow loop. Fix: cache it");
    EXPECT_EQ(notes[0].first_line, "for (;;)");
    EXPECT_EQ(notes[0].line, 4u);
    // With no suggestion the text ends after the title, without the advice sentence or its full
    // stop.
    EXPECT_EQ(notes[1].text, "perf [high] Slow loop");
    EXPECT_EQ(notes[1].line, 1u);

    auto entries = finding_entries(findings);
    // Entries need no place in a file, so the open finding without a path stays and there is one
    // more than there are notes.
    ASSERT_EQ(entries.size(), 3u);
    // The code is trimmed on both sides before it is fenced, so "  cached();\n" loses its indent
    // and its line end. A blank line parts it from the suggestion.
    EXPECT_EQ(entries[0].advice, "cache it\n\n```\ncached();\n```");
    // Code that is nothing but white space counts as none, so no empty fence is left behind.
    EXPECT_EQ(entries[1].advice, "");
    EXPECT_EQ(entries[1].path, "");
    EXPECT_EQ(entries[2].line, std::nullopt);
}

TEST_F(ScreenTest, an_agent_session_row_cuts_a_long_title_and_keeps_its_date_and_goes_on_when_clicked) {
    struct Rows {
        std::vector<agent::CliSession> sessions;
        // Points at the test's own vector, which is declared before the window whose clicks write
        // to it.
        std::vector<std::string>* clicked = nullptr;
        gui::Element render(gui::Window& window, runtime::Context<Rows>& cx) {
            // A fixed width that 200 letters cannot fit into, so the title has to be cut.
            auto list = gui::div().id("agent-sessions").flex_col().w(gui::px(300));
            for (const auto& session : sessions)
                list.child(render_agent_session_row(
                    session,
                    [clicked = clicked](const agent::CliSession& s, gui::Window&, runtime::App&) {
                        clicked->push_back(s.id);
                    },
                    window, cx));
            return list;
        }
    };
    std::vector<std::string> clicked;
    const agent::CliSession long_one{
        .id = "s1", .title = std::string(200, 'x'), .path = std::nullopt, .modified_ms = 1'700'000'000'000};
    // The twins share a title and differ by id alone, so a click on one must report that row's own
    // id.
    const agent::CliSession twin_a{.id = "s2", .title = "Same", .path = std::nullopt, .modified_ms = 0};
    const agent::CliSession twin_b{.id = "s3", .title = "Same", .path = std::nullopt, .modified_ms = 0};
    auto rows = app.new_entity<Rows>([&] { return Rows{{long_one, twin_a, twin_b}, &clicked}; });
    gui::testing::TestWindow w(app, rows, {300, 200});
    const auto row = w.bounds("agent-session-s1");
    const auto date = w.bounds("agent-session-date-s1");
    // Half a pixel of slack allows for rounding. The long title may neither push the date out of
    // the row nor, as the next check asks, squeeze it to nothing.
    EXPECT_LE(date.right(), row.right() + 0.5);
    EXPECT_GT(date.width(), 0);
    EXPECT_TRUE(w.exists("agent-session-s2"));
    EXPECT_TRUE(w.exists("agent-session-s3"));
    w.click("agent-session-s3");
    EXPECT_EQ(clicked, std::vector<std::string>{"s3"});
}

// ----- Reactions

TEST_F(ScreenTest, a_drag_of_the_chat_split_saves_once_after_it_pauses) {
    make_screen(false);
    // Reading runs idle work but does not move the clock, so looking does not itself set off the
    // delayed save.
    const auto share_saved = [&] { return stored_text().find("\"chat_share\"") != std::string::npos; };
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.set_chat_share(0.4f, cx); });
    app.advance_clock(std::chrono::milliseconds(200));
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.set_chat_share(0.5f, cx); });
    // 599 ms after the first change and 399 after the second. Had the second not started the wait
    // anew, the save would have come at 400 ms and the share would already be stored.
    app.advance_clock(std::chrono::milliseconds(399));
    EXPECT_FALSE(share_saved());
    // Completes 400 ms since the last change, which sets off the one save, with the later share in
    // it.
    app.advance_clock(std::chrono::milliseconds(1));
    EXPECT_NE(stored_text().find("\"chat_share\":0.5"), std::string::npos);

    // The same share again starts no save.
    {
        // Overwrites the row behind the screen's back, so that a further save would show by
        // replacing the empty object.
        auto conn = store().lock_conn();
        ASSERT_TRUE(conn->execute("UPDATE projects SET ui_state = '{}' WHERE id = ?1", project.id));
    }
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.set_chat_share(0.5f, cx); });
    app.advance_clock(std::chrono::seconds(1));
    EXPECT_EQ(stored_text(), "{}");
}

TEST_F(ChatTabs, an_agent_session_goes_on_in_a_chat_or_in_the_agents_own_program) {
    struct Case {
        std::string agent;
        // The kind the new session's row must carry: chat for the two agents that can go on in
        // one, terminal for a name that is neither.
        std::string kind;
    };
    // (Cline goes on in its program too; opening its chat reads the login-shell environment, which tests leave alone.)
    const Case cases[] = {{"claude", "chat"}, {"codex", "chat"}, {"someone-else", "terminal"}};
    for (const Case& c : cases) {
        const agent::CliSession session{
            .id = "cli-" + c.agent, .title = "Earlier work", .path = std::nullopt, .modified_ms = 0};
        act([&](WorkspaceScreen& sc, Cx& cx) {
            // Folded first, so that the last check of the case can see the chat being unfolded.
            sc.chat_folded = true;
            sc.go_on_with_cli_session(c.agent, session, win(), cx);
        });
        app.run_until_idle();
        ASSERT_TRUE(s().session_id) << c.agent;
        auto row = store::get_session(store(), *s().session_id);
        ASSERT_TRUE(row && *row) << c.agent;
        // The agent's own session id is stored in the row, which ties the new chat to the earlier
        // work.
        EXPECT_EQ((*row)->acp_session_id, session.id) << c.agent;
        EXPECT_EQ((*row)->kind, c.kind) << c.agent;
        EXPECT_FALSE(s().chat_folded) << c.agent;
    }

    // Refused, the window says so and no chat opens.
    ASSERT_TRUE(store().lock_conn()->execute_batch(
        "CREATE TEMP TRIGGER locked BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
    // The trigger makes inserts into sessions fail from here on, while reads still work, so the
    // refusal comes from the database itself.
    const auto before = s().session_id;
    const agent::CliSession refused{.id = "cli-late", .title = "Later work", .path = std::nullopt, .modified_ms = 0};
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.go_on_with_cli_session("claude", refused, win(), cx); });
    app.run_until_idle();
    // The notice is looked up by its text in the window, so a frame containing it has to be drawn
    // first.
    window->draw();
    EXPECT_EQ(window->text("agent-session"), "Could not resume the session in a chat: database is locked");
    EXPECT_EQ(s().session_id, before);
}

TEST_F(ChatTabs, the_chat_panels_events_open_chats_and_reread_them) {
    const auto a = chat("A");
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.on_chat_panel_event(agent::ChatPanelEvent{agent::panel_event::OpenChat{a}}, win(), cx);
    });
    app.run_until_idle();
    EXPECT_EQ(s().session_id, a);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.on_chat_panel_event(agent::ChatPanelEvent{agent::panel_event::OpenChat{std::nullopt}}, win(), cx);
    });
    // An OpenChat event without an id asks for a new chat, which has no session yet.
    EXPECT_EQ(s().session_id, std::nullopt);

    // A chat stored elsewhere shows up in the list on the panel's change.
    const auto b = chat("B");
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.on_chat_panel_event(agent::ChatPanelEvent{agent::panel_event::Changed{}}, win(), cx);
    });
    // Searches the screen's own list by the id member, so the row has to have been read again and
    // not merely stored.
    EXPECT_TRUE(std::ranges::find(*s().sessions, b, &store::Session::id) != s().sessions->end());
}

TEST_F(ScreenTest, an_id_setting_is_a_json_number_or_null) {
    ASSERT_TRUE(save_setting_id(store(), "quick_chat.session", 42));
    EXPECT_EQ(stored("quick_chat.session"), "42");
    ASSERT_TRUE(save_setting_id(store(), "quick_chat.session", -7));
    EXPECT_EQ(stored("quick_chat.session"), "-7");
    ASSERT_TRUE(save_setting_id(store(), "quick_chat.session", std::nullopt));
    // No id is written as the JSON value null rather than removing the setting.
    EXPECT_EQ(stored("quick_chat.session"), "null");
}

TEST_F(ScreenTest, the_companion_button_restarts_the_demonstration_and_without_a_companion_does_nothing) {
    struct Field {
        gui::Element render(gui::Window& window, runtime::Context<Field>& cx) {
            return gui::div().child(companion_try_button(window, cx));
        }
    };
    auto field = app.new_entity<Field>();
    gui::testing::TestWindow w(app, field, {300, 100});
    w.click("companion-try");  // no companion: nothing happens
    int demos = 0;
    app.set_global(CompanionDemo{[&](runtime::App&) { ++demos; }});
    w.click("companion-try");
    w.click("companion-try");
    // The click made before there was a companion is not made up for later, and both clicks after
    // it count, so the button works more than once.
    EXPECT_EQ(demos, 2);
}

TEST_F(ChatTabs, a_review_of_the_own_changes_unfolds_the_chat_and_a_failed_preparation_is_the_panels_notice) {
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.chat_folded = true;
        sc.review_own_changes(win(), cx);
    });
    EXPECT_FALSE(s().chat_folded);
    // Without the review prompts (the start always installs them) no review starts.
    EXPECT_EQ(win().notification_count(), 0u);

    // Hands the failure directly to the step that takes a preparation's result, since no review
    // was started above to produce one.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.take_self_review(base::fail("There is no commit yet."), cx); });
    // The reason follows a fixed beginning and goes to the panel's notice, where the chat is.
    EXPECT_EQ(s().chat_panel.read(app).notice(), "Could not start the review: There is no commit yet.");
}

}  // namespace
}  // namespace workspace
