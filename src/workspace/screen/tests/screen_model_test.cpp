#include <gtest/gtest.h>

#include <fstream>

#include "agent/hub/workspace_chats.h"
#include "agent/setup/installed.h"
#include "gui/testing/test_window.h"
#include "store/sessions.h"
#include "store/ui_state.h"
#include "workspace/app_state.h"
#include "workspace/root/workspace.h"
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
    std::vector<PageVisibility> told;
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
        screen = {};
        chats = {};
        agent::ChatHub::remove_workspace(app, project.id);
        app.run_until_idle();
    }

    template <class F>
    decltype(auto) act(F&& fn) {
        return screen.update(app, [&](WorkspaceScreen& sc, Cx& cx) { return fn(sc, cx); });
    }
    // A screen as the root view would hold it, with a chat panel over the
    // workspace's chats.
    void make_screen(bool with_panel = true) {
        screen = app.new_entity<WorkspaceScreen>([&] {
            WorkspaceScreen made(project, store());
            made.workspace_view = root.downgrade();
            return made;
        });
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
                                                           .offers_agent_menu = true,
                                                       });
            act([&](WorkspaceScreen& sc, Cx&) { sc.chat_panel = panel; });
        }
    }
    const WorkspaceScreen& s() { return screen.read(app); }
    gui::Window& win() { return window->window(); }
    std::string stored_text() {
        auto conn = store().lock_conn();
        auto text = conn->query_row(
            "SELECT ui_state FROM projects WHERE id = ?1", [](const store::Row& r) { return r.text_at(0); },
            project.id);
        return text && *text ? **text : std::string("<none>");
    }
    std::int64_t chat(const std::string& title) {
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
        sc.closed_tabs = {7, 3, 12};
        sc.layout_changed(cx);
    });
    EXPECT_EQ(stored_text(),
              "{\"context_tab\":\"files\",\"context_panel_open\":true,\"session_id\":12,\"open_files\":[],"
              "\"active_file\":null,\"chat_folded\":false,\"tree_open\":true,\"preview\":\"browser\","
              "\"closed_tabs\":[3,7,12]}");

    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.session_id.reset();
        sc.chat_share = 0.5f;
        sc.show_tool(ContextTab::Runs, win(), cx);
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
    WorkspaceScreen again(project, store());
    again.apply_ui_state(*record, app);
    EXPECT_EQ(again.context_tab, ContextTab::Runs);
    EXPECT_EQ(again.chat_share, 0.5f);
    EXPECT_EQ(again.result_tabs, std::vector<ContextTab>{ContextTab::Runs});
    EXPECT_EQ(again.hidden_tabs, (std::vector<ResultTab>{ResultTab::Terminal, ResultTab::Preview}));
    EXPECT_EQ(again.closed_tabs, (std::unordered_set<std::int64_t>{3, 7, 12}));
    EXPECT_EQ(again.ui_state_record(app), *record);
}

TEST_F(ScreenTest, a_damaged_or_old_record_restores_the_defaults_and_what_it_lacks_is_chosen) {
    install_disabled_features(app, {"files"});
    struct Case {
        const char* text;
        ContextTab tool;
        bool pane_open;
        bool folded;
        std::optional<float> share;
    };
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
            auto conn = store().lock_conn();
            ASSERT_TRUE(
                conn->execute("UPDATE projects SET ui_state = ?2 WHERE id = ?1", project.id, std::string(c.text)));
        }
        auto record = store::load_ui_state(store(), project.id);
        ASSERT_TRUE(record) << c.text;
        WorkspaceScreen sc(project, store());
        sc.apply_ui_state(*record, app);
        EXPECT_EQ(sc.context_tab, c.tool) << c.text;
        EXPECT_EQ(sc.context_panel_open, c.pane_open) << c.text;
        EXPECT_EQ(sc.chat_folded, c.folded) << c.text;
        EXPECT_EQ(sc.chat_share, c.share) << c.text;
        EXPECT_TRUE(sc.tree_open) << c.text;
    }
    // The rest of the workspace's row is untouched by a damaged state.
    auto row = store::get_project(store(), project.id);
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
    EXPECT_NE(stored_text().find(R"("open_files":["src/a.cpp","b.txt"],"active_file":"b.txt")"), std::string::npos);

    auto page = std::make_shared<RecordingPage>(host);
    page->files = {"c.md"};
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.files_panel = page;
        sc.layout_changed(cx);
    });
    EXPECT_NE(stored_text().find(R"("open_files":["c.md"],"active_file":null)"), std::string::npos);
}

// ----- The layout and what is on screen

TEST_F(ScreenTest, layout_changes_tell_the_pages_only_when_the_pages_on_screen_change) {
    make_screen(false);
    auto browser = std::make_shared<RecordingPage>(host);
    auto changes = std::make_shared<RecordingPage>(host);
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
        sc.changes_panels[0] = changes_page;
        sc.changes_panels[1] = changes_page;
        sc.set_shown(true, cx);
    });
    browser->told.clear();
    changes->told.clear();

    act([&](WorkspaceScreen& sc, Cx& cx) { sc.show_tool(ContextTab::Browser, win(), cx); });
    EXPECT_EQ(browser->told, std::vector<PageVisibility>{PageVisibility::OnScreen});
    // The active folder's changes page is loaded but not on screen; the other folder's is in the background.
    std::ranges::sort(changes->told);
    EXPECT_EQ(changes->told, (std::vector<PageVisibility>{PageVisibility::Loaded, PageVisibility::Background}));

    // The same pages again: saved, redrawn, not told.
    const auto saved_before = stored_text();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.chat_share = 0.4f;
        sc.layout_changed(cx);
    });
    EXPECT_EQ(browser->told.size(), 1u);
    EXPECT_NE(stored_text(), saved_before);

    // A hidden screen tells every page it is in the background, whatever the layout.
    browser->told.clear();
    changes->told.clear();
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.set_shown(false, cx); });
    EXPECT_EQ(browser->told, std::vector<PageVisibility>{PageVisibility::Background});
    EXPECT_EQ(changes->told, (std::vector<PageVisibility>{PageVisibility::Background, PageVisibility::Background}));
    EXPECT_FALSE(s().away_summary);
}

TEST_F(ScreenTest, the_pages_on_screen_follow_the_pane_the_chat_and_the_tree) {
    using P = ScreenPage;
    using Set = std::unordered_set<ScreenPage>;
    EXPECT_EQ(WorkspaceScreen::initial_pages(true, false, true, ContextTab::Files),
              (Set{P::ChatColumn, P::FilesPanel, P::Files}));
    EXPECT_EQ(WorkspaceScreen::initial_pages(true, false, false, ContextTab::Files),
              (Set{P::ChatColumn, P::FilesPanel}));
    EXPECT_EQ(WorkspaceScreen::initial_pages(true, true, true, ContextTab::Runs), (Set{P::Runs}));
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
    EXPECT_EQ(s().enabled_tools(app).front(), ContextTab::Pulls);
    std::vector<std::string> all;
    for (std::size_t i = 0; i < tool_count; ++i) all.emplace_back(tool_name(static_cast<ContextTab>(i)));
    install_disabled_features(app, all);
    EXPECT_TRUE(s().enabled_tools(app).empty());
    // A switched-off tool is not shown.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.show_tool(ContextTab::Runs, win(), cx); });
    EXPECT_EQ(s().context_tab, ContextTab::Files);
}

TEST_F(ScreenTest, showing_tools_and_tabs_brings_them_forward_and_reveals_their_tabs) {
    make_screen(false);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.context_panel_open = false;
        sc.hidden_tabs = {ResultTab::Preview, ResultTab::Files, ResultTab::Preview};
        sc.show_tool(ContextTab::Devices, win(), cx);
    });
    EXPECT_EQ(s().context_tab, ContextTab::Devices);
    EXPECT_EQ(s().preview, ContextTab::Devices);
    EXPECT_TRUE(s().context_panel_open);
    EXPECT_EQ(s().hidden_tabs, std::vector<ResultTab>{ResultTab::Files});

    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.show_tool(ContextTab::Runs, win(), cx);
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
        sc.context_tab = ContextTab::Runs;
        sc.select_result_tab(ResultTab::Preview, win(), cx);
    });
    EXPECT_EQ(s().context_tab, ContextTab::Runs);
}

TEST_F(ScreenTest, the_terminal_toggle_goes_back_to_the_tool_before_or_closes_the_pane_it_opened) {
    make_screen(false);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.context_panel_open = false;
        sc.chat_folded = true;
        sc.toggle_terminal(win(), cx);
    });
    EXPECT_TRUE(s().context_panel_open);
    EXPECT_EQ(s().context_tab, ContextTab::Terminal);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.toggle_terminal(win(), cx); });
    EXPECT_FALSE(s().context_panel_open);
    EXPECT_FALSE(s().chat_folded);

    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.show_tool(ContextTab::Browser, win(), cx);
        sc.toggle_terminal(win(), cx);
    });
    EXPECT_EQ(s().context_tab, ContextTab::Terminal);
    // The toggle does not reveal the terminal tab.
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.preview = ContextTab::Devices;
        sc.toggle_terminal(win(), cx);
    });
    EXPECT_EQ(s().context_tab, ContextTab::Browser);
    EXPECT_EQ(s().preview, ContextTab::Browser);
    EXPECT_TRUE(s().context_panel_open);
}

TEST_F(ScreenTest, tools_fit_the_workspace_by_what_the_detection_found) {
    ProjectFacts node{.kinds = {ProjectKind::Node}, .in_repository = true, .has_remote = false, .test_flag = false};
    ProjectFacts android{
        .kinds = {ProjectKind::Android}, .in_repository = false, .has_remote = false, .test_flag = false};
    EXPECT_FALSE(tool_fits(ContextTab::Logcat, node, false));
    EXPECT_TRUE(tool_fits(ContextTab::Logcat, android, false));
    EXPECT_TRUE(tool_fits(ContextTab::Logcat, std::nullopt, false));
    EXPECT_TRUE(tool_fits(ContextTab::Logcat, node, true));
    EXPECT_TRUE(tool_fits(ContextTab::Browser, node, false));
    EXPECT_FALSE(tool_fits(ContextTab::Pulls, node, false));
    EXPECT_TRUE(tool_fits(ContextTab::Changes, node, false));
    EXPECT_FALSE(tool_fits(ContextTab::Runs, ProjectFacts{}, false));
}

}  // namespace
}  // namespace workspace
