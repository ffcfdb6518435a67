/*
 * Drives a WorkspaceScreen over a real Git repository and checks which tool pages it makes, when
 * it makes them and how their requests come back. The page makers are an app-wide value that the
 * fixture fills with fakes; a fake records what the screen asks of it and keeps the screen's
 * listeners, so a test can speak as the page and then read the screen, the composer or the fake.
 * Tests that need a real page replace its maker and draw the page in a window of its own. Much of
 * the work finishes in the background, so state is usually read after the app has run until idle,
 * and sometimes before, to see what happens at once. A second fixture adds shell scripts that act
 * as the installed coding agent.
 */
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/hub/oneshot.h"
#include "agent/hub/workspace_chats.h"
#include "agent/notes/record_watches.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/setup/installed.h"
#include "base/text.h"
#include "git/file_queries.h"
#include "git/tests/git_fixture.h"
#include "github/accounts.h"
#include "github/testing/fake_github.h"
#include "gui/testing/test_window.h"
#include "store/credentials.h"
#include "store/records.h"
#include "store/settings.h"
#include "terminal/terminal_hub.h"
#include "ui/tip.h"
#include "workspace/app_state.h"
#include "workspace/screen/changes_page.h"
#include "workspace/screen/file_hosts.h"
#include "workspace/screen/pulls_page.h"
#include "workspace/screen/screen_buttons.h"
#include "workspace/screen/selection_requests.h"
#include "workspace/screen/terminal_page.h"
#include "workspace/screen/tests/hearing.h"
#include "workspace/screen/tests/screen_fixture.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {
namespace {

using runtime::Entity;
using Cx = WorkspaceScreen::Cx;

// Root view of the fixture's window and the view type of the fake pages. The fakes start with an
// empty Entity<Host>, which is enough as long as no test draws them.
struct Host {
    gui::Element render(gui::Window&, runtime::Context<Host>&) { return gui::div().id("host"); }
};

// Draws what a test builds for another view.
struct Built {
    // Called on each render, so whatever it captures has to live as long as the view. The tests
    // capture a page as a shared pointer for that reason.
    std::function<gui::Element(gui::Window&, runtime::App&)> make;
    gui::Element render(gui::Window& window, runtime::Context<Built>& cx) {
        return gui::div().id("built").child(make(window, cx));
    }
};

using testing::Hearing;

// `open_files` and `active_file` answer from the fields that `restore_files` fills, so what the
// screen restored is also what it later saves. A test can set `restored` by hand to act as if the
// user had opened files.
struct FakeFiles : FilesPage {
    explicit FakeFiles(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    Entity<Host> drawn_by;
    std::vector<std::string> restored;
    std::optional<std::string> restored_active;
    // Counted separately, because a second restore of the same files would leave no other trace.
    int restores = 0;
    int marks_pushed = 0;
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> opened;
    // The diff is kept as a function and not run, so the repository is read only when the test
    // calls it.
    std::vector<std::pair<std::string, std::function<base::Result<std::string>()>>> diff_tabs;
    // Keeps the screen's listener so that a test can call it with `tell`; `heard` shows whether
    // the screen has subscribed.
    Hearing<const FilesPanelEvent&, runtime::App&> events;
    Hearing<runtime::App&> changes;

    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    std::vector<std::string> open_files(const runtime::App&) const override { return restored; }
    std::optional<std::string> active_file(const runtime::App&) const override { return restored_active; }
    std::size_t unsaved_files(const runtime::App&) const override { return 0; }
    void show_git_marks(GitMarks, runtime::App&) override { ++marks_pushed; }
    bool take_focus(gui::Window&, runtime::App&) override { return true; }
    void quick_open(gui::Window&, runtime::App&) override {}
    void go_to_symbol(gui::Window&, runtime::App&) override {}
    void focus_search(gui::Window&, runtime::App&) override {}
    void open_file_at(const std::string& path, std::optional<std::uint32_t> line, std::optional<std::uint32_t>,
                      gui::Window&, runtime::App&) override {
        opened.emplace_back(path, line);
    }
    void restore_files(const std::vector<std::string>& files, const std::optional<std::string>& active, gui::Window&,
                       runtime::App&) override {
        ++restores;
        restored = files;
        restored_active = active;
    }
    runtime::Subscription subscribe_events(std::function<void(const FilesPanelEvent&, runtime::App&)> fn) override {
        return events.keep(std::move(fn));
    }
    runtime::Subscription observe_changes(std::function<void(runtime::App&)> fn) override {
        return changes.keep(std::move(fn));
    }
    void add_diff_tab(std::string title, std::function<base::Result<std::string>()> diff, gui::Window&,
                      runtime::App&) override {
        diff_tabs.emplace_back(std::move(title), std::move(diff));
    }
};

struct FakeExplanation : ExplanationPage {
    explain::ExplainSubject shows;
    // The order tells how far a preparation got: {true} while it runs, {true, false} once it has
    // ended.
    std::vector<bool> asking;
    int writing = 0;
    int reloads = 0;
    Hearing<const ExplanationViewEvent&, runtime::App&> events;

    explain::ExplainSubject subject(const runtime::App&) const override { return shows; }
    void set_asking(bool now, const std::string&, runtime::App&) override { asking.push_back(now); }
    void set_writing(runtime::App&) override { ++writing; }
    void reload(runtime::App&) override { ++reloads; }
    runtime::Subscription subscribe_events(
        std::function<void(const ExplanationViewEvent&, runtime::App&)> fn) override {
        return events.keep(std::move(fn));
    }
};

// Has an explanation view of its own for the uncommitted changes. Views for single commits come
// from outside and are only collected in `commit_pages`.
struct FakeChanges : ChangesPage {
    explicit FakeChanges(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    Entity<Host> drawn_by;
    std::shared_ptr<FakeExplanation> explanation = std::make_shared<FakeExplanation>();
    int explanation_pages = 0;
    std::vector<std::shared_ptr<ExplanationPage>> commit_pages;
    int refreshes = 0;
    // Kept apart from `refreshes`, so that coming back to the window can be told from an ordinary
    // refresh.
    int focus_refreshes = 0;

    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    void show_review(std::vector<FindingNote>, std::vector<FindingEntry>, runtime::App&) override {}
    std::shared_ptr<ExplanationPage> explanation_view() const override { return explanation; }
    void show_explanation_page(runtime::App&) override { ++explanation_pages; }
    void show_commit_explanation(const std::shared_ptr<ExplanationPage>& view, runtime::App&) override {
        commit_pages.push_back(view);
    }
    void refresh(runtime::App&) override { ++refreshes; }
    void refresh_on_focus(runtime::App&) override { ++focus_refreshes; }
};

// The three ways to open a terminal all raise `terminals`, which `terminal_count` reports, so the
// screen sees the page fill up. Each also leaves its own trace, by which a test tells a plain
// shell from a terminal in a folder or a command.
struct FakeTerminal : TerminalPage {
    explicit FakeTerminal(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    Entity<Host> drawn_by;
    std::size_t terminals = 0;
    int shells = 0;
    std::vector<std::filesystem::path> opened_in;
    struct Run {
        std::string title;
        std::string command;
        // Empty when the request names no folder, as with the installation of a server.
        std::optional<std::filesystem::path> folder;
        TerminalFocus focus = TerminalFocus::Take;
    };
    std::vector<Run> runs;
    std::vector<PageContext> followed;

    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    std::size_t terminal_count(const runtime::App&) const override { return terminals; }
    void follow_folders(const PageContext& context, runtime::App&) override { followed.push_back(context); }
    void new_terminal(gui::Window&, runtime::App&) override {
        ++shells;
        ++terminals;
    }
    void open_terminal_in(const std::filesystem::path& folder, gui::Window&, runtime::App&) override {
        opened_in.push_back(folder);
        ++terminals;
    }
    void run_command(const std::string& title, const std::string& command,
                     const std::optional<std::filesystem::path>& folder, TerminalFocus focus, gui::Window&,
                     runtime::App&) override {
        runs.push_back({title, command, folder, focus});
        ++terminals;
    }
};

struct FakeBrowser : BrowserPage {
    explicit FakeBrowser(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    Entity<Host> drawn_by;
    std::vector<std::string> urls;
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    void open_url(const std::string& url, gui::Window&, runtime::App&) override { urls.push_back(url); }
};

// A workspace over a real repository, with fake pages for every tool.
class ScreenTools : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        write("a.txt", "one\ntwo\n");
        write("docs/guide/notes.txt", "first\n");
        commit_all("Start");
        // Taken in canonical form once, because paths reported by Git or the file system may have
        // symbolic links resolved and would then not compare equal.
        root = std::filesystem::canonical(repo);
        // Replaces the in-memory store of the member's initializer by a file next to the
        // repository. It shares the app's clock, so the store follows the time a test sets.
        handle = *store::StoreHandle::open(temp.path() / "data" / "db.sqlite",
                                           {.clock = app.shared_clock(), .migrations = {}});
        // Reports no open windows and no main one. The fixture's own window reaches the screen as
        // an argument of each call instead.
        AppState::init(app, handle,
                       AppWindows{.open = [] { return std::vector<gui::Window*>{}; },
                                  .main = [] { return static_cast<gui::Window*>(nullptr); }});
        install_disabled_features(app, {});
        // Hands out the same `link` for every connection asked for, so starting a chat in these
        // tests looks up no agent program.
        app.set_global(agent::ConnectionStarter{
            [this](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
                   std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
        auto opened = store::open_project(handle, root);
        ASSERT_TRUE(opened) << opened.error().with_causes();
        project = *opened;
        host = app.new_entity<Host>();
        window.emplace(app, host, QSize{800, 600});
        install_makers();
    }
    // The screen and the chats are let go first, then the hub's entry for the project. The last
    // run lets their release finish while the app and the store still exist.
    void TearDown() override {
        screen = {};
        chats = {};
        agent::ChatHub::remove_workspace(app, project.id);
        app.run_until_idle();
    }

    // The makers capture the fixture and read the page members only when the screen asks for a
    // page. A test may therefore put in another fake after SetUp, provided the page has not been
    // made yet.
    void install_makers() {
        ToolPageMakers makers;
        makers.files = [this](const PageContext&, gui::Window&, runtime::App&) {
            ++files_made;
            return files;
        };
        makers.changes = [this](const PageContext& context, gui::Window&, runtime::App&) {
            // Gets one entry for each page made, so its size says how often and its entries say
            // for which folder.
            changes_folders.push_back(context.folder);
            return changes;
        };
        makers.terminal = [this](const PageContext& context, gui::Window&, runtime::App&) {
            ++terminals_made;
            // The page's way back to the screen, kept so that a test can send a terminal's event
            // itself.
            terminal_event = context.event;
            return terminal;
        };
        // Answers for the workspace and not for a page, since terminals can outlive the screen
        // that showed them.
        makers.terminals_kept = [this](std::int64_t, const runtime::App&) { return terminals_kept; };
        makers.browser = [this](const PageContext&, gui::Window&, runtime::App&) {
            ++browsers_made;
            return browser;
        };
        app.set_global(std::move(makers));
    }

    // Passes on what `fn` returns and does not run the app afterwards, so a test can look at the
    // state between a request and its background work.
    template <class F>
    decltype(auto) act(F&& fn) {
        return screen.update(app, [&](WorkspaceScreen& sc, Cx& cx) { return fn(sc, cx); });
    }
    // Builds the screen without a root view around it, so the chat panel and `shown` are set by
    // hand. The subscription comes last, which keeps events of the set-up out of `screen_events`.
    void make_screen(store::Project record) {
        screen = app.new_entity<WorkspaceScreen>([&] { return WorkspaceScreen(record, handle); });
        chats = agent::ChatHub::workspace_chats_for(app, handle, record);
        auto panel = testing::plain_chat_panel(app, handle, chats, record);
        act([&](WorkspaceScreen& sc, Cx&) {
            sc.chat_panel = panel;
            sc.shown = true;
        });
        events_sub = app.subscribe<ScreenEvent>(screen, [this](const ScreenEvent& e) { screen_events.push_back(e); });
    }
    void make_screen() { make_screen(project); }

    // Speaks as the files page. The page has to be made first, or nobody is listening; the ASSERT
    // then leaves only this helper, not the test.
    void files_event(FilesPanelEvent event) {
        ASSERT_TRUE(files->events.heard());
        files->events.tell(event, app);
        app.run_until_idle();
    }
    const WorkspaceScreen& s() { return screen.read(app); }
    gui::Window& win() { return window->window(); }
    const agent::ChatPanel& panel() { return s().chat_panel.read(app); }
    std::string head() { return std::string(base::trim_unicode_space(sh("git rev-parse HEAD"))); }
    // A failed query and a missing row both count as 0. The first dereference opens the result,
    // the second the optional value inside it.
    std::size_t explanation_rows() {
        auto conn = handle.lock_conn();
        auto n = conn->query_row("SELECT COUNT(*) FROM explanations", [](const store::Row& r) { return r.i64_at(0); });
        return n && *n ? static_cast<std::size_t>(**n) : 0;
    }

    runtime::TestApp app;
    std::filesystem::path root;
    store::StoreHandle handle = *store::StoreHandle::open(":memory:");
    store::Project project;
    Entity<Host> host;
    std::optional<gui::testing::TestWindow> window;
    Entity<agent::WorkspaceChats> chats;
    Entity<WorkspaceScreen> screen;
    std::shared_ptr<agent::panel_test::SilentConnection> link = std::make_shared<agent::panel_test::SilentConnection>();
    runtime::Subscription events_sub;
    std::vector<ScreenEvent> screen_events;

    std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>(Entity<Host>{});
    std::shared_ptr<FakeChanges> changes = std::make_shared<FakeChanges>(Entity<Host>{});
    std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>(Entity<Host>{});
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>(Entity<Host>{});
    int files_made = 0;
    int terminals_made = 0;
    std::function<void(const ToolEvent&, gui::Window&, runtime::App&)> terminal_event;
    int browsers_made = 0;
    bool terminals_kept = false;
    std::vector<std::filesystem::path> changes_folders;
};

// ----- The files page

TEST_F(ScreenTools, the_files_page_is_made_once_with_the_saved_files_and_every_folder_gets_its_repository) {
    // Plain folders without a repository of their own. Each still gets a repository model, which
    // is why three are expected below.
    const auto second = temp.mkdir("second");
    const auto third = temp.mkdir("third");
    store::Project three = project;
    three.folders = {second, third};
    make_screen(three);
    act([&](WorkspaceScreen& sc, Cx&) {
        // Set before the page exists, because the page is given the saved files when it is made.
        // That no file was active has to come through as well.
        sc.saved_state.open_files = {"a.txt", "docs/guide/notes.txt"};
        sc.saved_state.active_file = std::nullopt;
    });
    // Taken after the screen is built, so what it subscribed to for itself is left out. The number
    // expected at the end is this one plus 8.
    const std::size_t before = s().folder_subscriptions.size();
    // The second and third request come before any file has been restored, and must still find the
    // page the first one made.
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.ensure_tool_page(ContextTab::Files, win(), cx);
        sc.ensure_tool_page(ContextTab::Files, win(), cx);
        (void)sc.files_page(win(), cx);
    });
    // The files reopen once their mark is stored.
    EXPECT_EQ(files->restores, 0);
    app.run_until_idle();
    EXPECT_EQ(files_made, 1);
    EXPECT_EQ(files->restores, 1);
    EXPECT_EQ(files->restored, (std::vector<std::string>{"a.txt", "docs/guide/notes.txt"}));
    EXPECT_EQ(files->restored_active, std::nullopt);
    EXPECT_EQ(s().repos.size(), 3u);
    EXPECT_GE(files->marks_pushed, 1);
    // Its events and its changes, each heard once: three repository models
    // add two each, the page two.
    EXPECT_EQ(s().folder_subscriptions.size(), before + 2 + 3 * 2);
    EXPECT_TRUE(files->events.heard());
    // A change of the page hands the marks again only when they differ from
    // those it holds (the repositories, once they have read their status,
    // hand them too).
    app.run_until_idle();
    const int marks = files->marks_pushed;
    files->changes.tell(app);
    app.run_until_idle();
    EXPECT_EQ(files->marks_pushed, marks);
}

// With `main_is_scratch` set, ensure_tool_page stops before the maker is called, and no repository
// model is made for marks either.
TEST_F(ScreenTools, a_scratch_workspace_gets_no_files_page_from_the_files_tool) {
    store::Project scratch = project;
    scratch.main_is_scratch = true;
    make_screen(scratch);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.ensure_tool_page(ContextTab::Files, win(), cx); });
    EXPECT_EQ(files_made, 0);
    EXPECT_FALSE(s().files_panel);
    EXPECT_TRUE(s().repos.empty());
}

// ----- The files panel's requests

TEST_F(ScreenTools, files_panel_requests_change_the_layout_and_reach_the_root_view) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        (void)sc.files_page(win(), cx);
        sc.context_tab = ContextTab::Changes;
        sc.context_panel_open = false;
        // Files is listed twice, so removing only the first match would leave the tab hidden.
        sc.hidden_tabs = {ResultTab::Files, ResultTab::Changes, ResultTab::Files};
    });
    files_event(files_event::ShowPanel{});
    EXPECT_EQ(s().context_tab, ContextTab::Files);
    EXPECT_TRUE(s().context_panel_open);
    EXPECT_EQ(s().hidden_tabs, std::vector<ResultTab>{ResultTab::Changes});

    // The open files the page reports are saved with the state.
    files->restored = {"a.txt"};
    files_event(files_event::StateChanged{});
    EXPECT_EQ(s().saved_state.open_files, std::vector<std::string>{"a.txt"});

    // The screen does not change the folder list itself. It sends both requests on as events of
    // its own, in the order they came.
    files_event(files_event::MakeFolderPrimary{root / "sub"});
    files_event(files_event::RemoveFolder{root / "old"});
    ASSERT_EQ(screen_events.size(), 2u);
    EXPECT_EQ(std::get<screen_event::MakeFolderPrimary>(screen_events[0]).folder, root / "sub");
    EXPECT_EQ(std::get<screen_event::RemoveFolder>(screen_events[1]).folder, root / "old");
}

// The tab is named after the file alone, without its folders. It receives a function that reads
// the diff from Git when called, so the test runs that function to see the text.
TEST_F(ScreenTools, a_file_is_compared_with_its_last_commit_in_a_diff_tab_of_the_files_page) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { (void)sc.files_page(win(), cx); });
    write("docs/guide/notes.txt", "first\nmore\n");
    files_event(files_event::CompareWithLastCommit{root, "docs/guide/notes.txt"});
    ASSERT_EQ(files->diff_tabs.size(), 1u);
    EXPECT_EQ(files->diff_tabs[0].first, "notes.txt since the last commit");
    auto diff = files->diff_tabs[0].second();
    ASSERT_TRUE(diff) << diff.error().with_causes();
    EXPECT_NE(diff->find("+more"), std::string::npos);
}

// Files with the same content give a notification and no dialog, files that differ give a dialog
// with the diff. The equal file is a separate one with the same text, so content decides and not
// the path.
TEST_F(ScreenTools, two_files_are_compared_in_the_background) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { (void)sc.files_page(win(), cx); });
    write("same.txt", "one\ntwo\n");
    files_event(files_event::CompareFiles{root / "a.txt", root / "same.txt"});
    window->draw();
    EXPECT_EQ(window->text("file-comparison"), "a.txt \u2194 same.txt: no differences.");
    EXPECT_FALSE(window->exists("file-diff-dialog"));

    write("other.txt", "one\nthree\n");
    files_event(files_event::CompareFiles{root / "a.txt", root / "other.txt"});
    window->draw();
    ASSERT_TRUE(window->exists("file-diff"));
    EXPECT_EQ(window->text("file-diff-dialog-title"), "a.txt \u2194 other.txt");
    EXPECT_NE(window->text("file-diff").find("+three"), std::string::npos);
    // Left open, this dialog would satisfy the next check for "file-diff" even if the second
    // comparison showed nothing.
    win().close_top_dialog();

    // Paths relative to the current folder, as a command line gives them.
    const auto here = std::filesystem::current_path();
    // The current folder belongs to the whole process. It is put back right after the request has
    // run, before an ASSERT could end the test and leave it changed.
    std::filesystem::current_path(root);
    files_event(files_event::CompareFiles{"a.txt", "other.txt"});
    std::filesystem::current_path(here);
    window->draw();
    ASSERT_TRUE(window->exists("file-diff")) << window->text("file-comparison");
    EXPECT_NE(window->text("file-diff").find("+three"), std::string::npos);
}

// Asking twice for the same file leaves one attachment and one copy of the text. A code selection
// is added beside the file and leaves the composer's text alone.
TEST_F(ScreenTools, files_and_selections_reach_the_chat_composer) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        (void)sc.files_page(win(), cx);
        sc.chat_folded = true;
        sc.context_panel_open = true;
    });
    files_event(files_event::ExplainFile{root / "a.txt"});
    files_event(files_event::ExplainFile{root / "a.txt"});
    EXPECT_FALSE(s().chat_folded);
    EXPECT_EQ(panel().composer().text(), explain_file_text);
    ASSERT_EQ(panel().composer().attachments.size(), 1u);
    const auto* file = std::get_if<agent::FileAttachment>(&panel().composer().attachments[0].attachment);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, root / "a.txt");

    // A plain question attaches the code and writes nothing.
    files_event(files_event::AskAboutSelection{CodeSelection{.display_path = "a.txt",
                                                             .code = "two",
                                                             .language = "text",
                                                             .first_line = 2,
                                                             .last_line = 2,
                                                             .kind = CodeSelection::Kind::Ask}});
    ASSERT_EQ(panel().composer().attachments.size(), 2u);
    const auto* code = std::get_if<agent::SnippetAttachment>(&panel().composer().attachments[1].attachment);
    ASSERT_TRUE(code);
    // First and last line are both 2, so the label ends in `:2` and not in a range.
    EXPECT_EQ(code->label, "a.txt:2");
    EXPECT_EQ(code->content, "`a.txt:2`:\n```text\ntwo\n```");
    EXPECT_EQ(panel().composer().text(), explain_file_text);
}

// The chat gets the folder as its own working folder, although docs is only a subfolder and not
// one of the workspace's folders.
TEST_F(ScreenTools, a_new_chat_here_works_in_that_folder) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        (void)sc.files_page(win(), cx);
        sc.chat_folded = true;
    });
    files_event(files_event::NewChatHere{root / "docs"});
    EXPECT_FALSE(s().chat_folded);
    EXPECT_EQ(panel().chat(app).spec().folder, root / "docs");
    EXPECT_EQ(panel().focus(), agent::PanelFocus::Composer);
}

TEST_F(ScreenTools, requests_for_other_windows_reach_their_hosts_and_their_failures_are_told) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { (void)sc.files_page(win(), cx); });

    // Both window hosts below fail, each with its own words. The screen puts its sentence in
    // front, so "No display." is told as "Could not open the file: No display."
    std::vector<std::filesystem::path> decks;
    app.set_global(FileHosts{
        .open_file_window = [](const std::filesystem::path&, runtime::App&) -> base::Result<void> {
            return base::fail("No display.");
        },
        .open_studio = [](const std::filesystem::path&, std::optional<std::int64_t>,
                          runtime::App&) -> base::Result<void> { return base::fail("No studio."); },
        .import_deck = [&](const std::filesystem::path& path, runtime::App&) { decks.push_back(path); },
        .file_history = {},
    });
    files_event(files_event::OpenInWindow{root / "a.txt"});
    window->draw();
    EXPECT_EQ(window->text("files-panel-failed-message"), "Could not open the file: No display.");
    // The file ending decides, whatever its case: talk.PPTX goes to `import_deck` and does not
    // reach `open_studio`, which would have failed. The picture in the next request does reach it.
    files_event(files_event::OpenInStudio{root / "talk.PPTX"});
    EXPECT_EQ(decks, std::vector<std::filesystem::path>{root / "talk.PPTX"});
    files_event(files_event::OpenInStudio{root / "shot.png"});
    window->draw();
    EXPECT_EQ(window->text("files-panel-failed-message"), "Could not open Studio: No studio.");
}

// A single line is written as `:3`, several as `:3-9`. Prompts are compared by their beginning
// only, and an empty `prompt_start` means that there must be no prompt at all.
TEST(CodeSelections, are_referenced_labelled_and_asked_for_by_kind) {
    const struct {
        CodeSelection::Kind kind;
        std::uint32_t first, last;
        std::string_view reference, label, prompt_start;
    } cases[] = {
        {CodeSelection::Kind::Explain, 3, 3, "src/a.cpp:3", "Explain src/a.cpp:3",
         "Explain the attached code from `src/a.cpp:3`: what it does"},
        {CodeSelection::Kind::FindBugs, 3, 9, "src/a.cpp:3-9", "Find bugs src/a.cpp:3-9",
         "Look for bugs and edge cases in the attached code from `src/a.cpp:3-9`. Before answering"},
        {CodeSelection::Kind::WriteTests, 1, 2, "src/a.cpp:1-2", "Write tests src/a.cpp:1-2",
         "Write tests for the attached code from `src/a.cpp:1-2`, following"},
        {CodeSelection::Kind::Ask, 4, 4, "src/a.cpp:4", "Ask src/a.cpp:4", ""},
    };
    for (const auto& c : cases) {
        const CodeSelection selection{.display_path = "src/a.cpp",
                                      .code = "x",
                                      .language = "cpp",
                                      .first_line = c.first,
                                      .last_line = c.last,
                                      .kind = c.kind};
        EXPECT_EQ(selection_reference(selection), c.reference);
        EXPECT_EQ(selection_label(selection), c.label);
        auto prompt = selection_prompt(selection);
        if (c.prompt_start.empty()) {
            EXPECT_FALSE(prompt);
        } else {
            ASSERT_TRUE(prompt);
            EXPECT_TRUE(prompt->starts_with(c.prompt_start)) << *prompt;
        }
    }
}

// An unescaped `#` would start a fragment and `?` a query, and the path would end there, so they
// become %23 and %3F. A drive path gets forward slashes and a third slash before the drive letter.
TEST(FileUrls, keep_the_path_and_escape_what_would_end_it) {
    EXPECT_EQ(file_url("/home/me/site/index.html"), "file:///home/me/site/index.html");
    EXPECT_EQ(file_url("/home/me/a b#1?.html"), "file:///home/me/a%20b%231%3F.html");
    EXPECT_EQ(file_url("C:\\site\\index.html"), "file:///C:/site/index.html");
}

// ----- Terminal and browser pages

TEST_F(ScreenTools, the_first_terminal_page_of_a_workspace_opens_a_shell_and_a_later_one_shows_those_kept) {
    // The page is new in both halves of the test. What decides about a first shell is whether the
    // workspace still has terminals, as `terminals_kept` reports.
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.ensure_tool_page(ContextTab::Terminal, win(), cx);
        sc.ensure_tool_page(ContextTab::Terminal, win(), cx);
    });
    EXPECT_EQ(terminals_made, 1);
    EXPECT_EQ(terminal->shells, 1);
    // A terminal's "ask in chat" lands in the chat's composer.
    ASSERT_TRUE(terminal_event) << "the terminal page has no way to the screen";
    terminal_event(ToolEvent{TestsEvent{tests_event::AskAgent{.label = "bash", .text = "make: *** Error 2"}}}, win(),
                   app);
    EXPECT_EQ(s().chat_panel.read(app).composer().text(), "make: *** Error 2");

    // The screen goes; the workspace's terminals stay.
    screen = {};
    app.run_until_idle();
    terminals_kept = true;
    // A new fake starts counting at 0, so `shells` below speaks for the second page alone. The
    // maker hands it out because it reads the member when it is called.
    terminal = std::make_shared<FakeTerminal>(Entity<Host>{});
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.ensure_tool_page(ContextTab::Terminal, win(), cx); });
    EXPECT_EQ(terminals_made, 2);
    EXPECT_EQ(terminal->shells, 0);
}

// A changed folder does not lead to a new page. The screen hands the existing one a new
// PageContext through `follow_folders`. Folder 0 is the main one, so index 1 means `second`.
TEST_F(ScreenTools, the_kept_terminal_page_follows_the_active_folder_and_a_changed_folder_list) {
    const auto second = temp.mkdir("second");
    const auto third = temp.mkdir("third");
    store::Project two = project;
    two.folders = {second};
    make_screen(two);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.ensure_tool_page(ContextTab::Terminal, win(), cx); });
    ASSERT_EQ(terminals_made, 1);

    act([&](WorkspaceScreen& sc, Cx& cx) { sc.select_folder(1, win(), cx); });
    ASSERT_EQ(terminal->followed.size(), 1u);
    EXPECT_EQ(terminal->followed.back().folder, second);

    // Copied from the record the screen holds now, so the folder list is the only difference it is
    // given.
    store::Project three = s().project;
    three.folders = {second, third};
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.apply_workspace(three, win(), cx); });
    EXPECT_EQ(terminals_made, 1) << "the page and its terminals stay";
    ASSERT_EQ(terminal->followed.size(), 2u);
    EXPECT_EQ(terminal->followed.back().project.folders, (std::vector<std::filesystem::path>{second, third}));
    // Whichever folder is active after the change, page and screen have to agree on it.
    EXPECT_EQ(terminal->followed.back().folder, s().folder_list().at(s().active_folder));
}

// Uses the real terminal page and reads the list the hub keeps for it. Two folders are called
// `app`, so the later one is shown as `app 2`; once the first is gone, the same folder is plain
// `app`.
TEST_F(ScreenTools, the_terminal_pages_folders_carry_the_names_the_folder_bar_gives_them) {
    const auto one = temp.mkdir("one/app");
    const auto two = temp.mkdir("two/app");
    PageContext context{.project = project, .folder = root, .folder_index = 0, .changed = {}};
    context.project.folders = {one, two};
    auto page = make_terminal_page(context, win(), app);
    ASSERT_TRUE(page);
    const auto list = terminal::TerminalHub::workspace_terminals(app, project.id);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->read(app).folders,
              (std::vector<terminal::TerminalFolder>{{root.filename().string(), root}, {"app", one}, {"app 2", two}}));

    context.folder = two;
    context.project.folders = {two};
    page->follow_folders(context, app);
    EXPECT_EQ(list->read(app).folder, two);
    EXPECT_EQ(list->read(app).folders,
              (std::vector<terminal::TerminalFolder>{{root.filename().string(), root}, {"app", two}}));
    // The page is let go before the hub forgets the workspace's terminals, so no page is left
    // showing a forgotten list.
    page.reset();
    terminal::TerminalHub::forget(app, project.id);
}

TEST_F(ScreenTools, a_terminal_shown_by_its_id_comes_in_front_and_an_unknown_one_changes_nothing) {
    PageContext context{.project = project, .folder = root, .folder_index = 0, .changed = {}};
    auto page = make_terminal_page(context, win(), app);
    ASSERT_TRUE(page);
    const auto list = terminal::TerminalHub::workspace_terminals(app, project.id);
    ASSERT_TRUE(list);
    list->update(app, [](terminal::WorkspaceTerminals& l, auto&) {
        // `cat` without arguments waits for input and prints nothing by itself, so both terminals
        // stay open and no shell start-up file has a say. It has to be set before the first
        // terminal is opened.
        l.shell = [] { return terminal::ChosenShell{.program = "/bin/cat", .arguments = {}}; };
        l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
    });
    page->new_terminal(win(), app);
    page->new_terminal(win(), app);
    app.run_until_idle();
    ASSERT_EQ(list->read(app).terminals.size(), 2u) << list->read(app).error.value_or("");
    // A new terminal comes to the front, so after two of them index 1 is active.
    EXPECT_EQ(list->read(app).active, 1u);
    page->show_terminal(list->read(app).terminals[0].entity_id(), win(), app);
    EXPECT_EQ(list->read(app).active, 0u);
    // A default id belongs to none of the terminals, and the request has to leave the active one
    // where it is.
    page->show_terminal(runtime::EntityId{}, win(), app);
    EXPECT_EQ(list->read(app).active, 0u);
    list->update(app, [](terminal::WorkspaceTerminals& l, auto& lcx) {
        // The ids are gathered first, so the loop over the list is over before `close` takes
        // terminals out of it.
        std::vector<runtime::EntityId> ids;
        for (const auto& t : l.terminals) ids.push_back(t.entity_id());
        l.close(ids, lcx);
    });
    page.reset();
    terminal::TerminalHub::forget(app, project.id);
    app.run_until_idle();
}

// A view can be drawn any number of times, so drawing must not make a page, even with the tab
// selected and the panel open. Only opening the tool does.
TEST_F(ScreenTools, drawing_the_screen_makes_no_page_and_opening_the_tool_makes_it_once) {
    // This fake gets the real `host`, because the screen is drawn here and the page's view with
    // it.
    terminal = std::make_shared<FakeTerminal>(host);
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.context_tab = ContextTab::Terminal;
        sc.context_panel_open = true;
        sc.layout_changed(cx);
    });
    gui::testing::TestWindow drawn(app, screen, QSizeF{1000, 700});
    drawn.draw();
    drawn.draw();
    EXPECT_EQ(terminals_made, 0);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.show_tool(ContextTab::Terminal, drawn.window(), cx); });
    drawn.draw();
    drawn.draw();
    EXPECT_EQ(terminals_made, 1);
}

TEST_F(ScreenTools, a_command_runs_in_a_new_terminal_tab_with_the_tool_switched_on_and_in_front) {
    // The number of a ContextTab is also the index into `feature_names`, which is how a tool is
    // matched with the feature that switches it.
    AppState::set_feature_enabled_later(app, static_cast<std::uint8_t>(ContextTab::Terminal), false, {});
    app.run_until_idle();
    ASSERT_FALSE(feature_enabled(app, feature_names[static_cast<std::uint8_t>(ContextTab::Terminal)]));
    make_screen();
    // Reports kept terminals, under which a new terminal page opens no first shell.
    terminals_kept = true;
    act([&](WorkspaceScreen& sc, Cx& cx) { (void)sc.files_page(win(), cx); });
    files_event(files_event::InstallServer{"lint-server", "npm install -g lint-server"});
    EXPECT_TRUE(s().tool_enabled(ContextTab::Terminal, app));
    // An empty JSON list: switching the tool on also takes its name out of the stored setting, so
    // the change goes beyond this screen.
    EXPECT_EQ(store::get_setting(handle, "features.disabled"), "[]");
    EXPECT_EQ(s().context_tab, ContextTab::Terminal);
    EXPECT_TRUE(s().context_panel_open);
    ASSERT_EQ(terminal->runs.size(), 1u);
    EXPECT_EQ(terminal->runs[0].title, "Install lint-server");
    EXPECT_EQ(terminal->runs[0].command, "npm install -g lint-server");
    EXPECT_EQ(terminal->runs[0].folder, std::nullopt);
    EXPECT_EQ(terminal->runs[0].focus, TerminalFocus::Take);
    // A failed build's log opens without taking the keyboard.
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.on_tool_event(ToolEvent{RunsEvent{runs_event::OpenTerminal{
                             .title = "Build log", .command = "tail log", .focus = TerminalFocus::Leave}}},
                         win(), cx);
    });
    ASSERT_EQ(terminal->runs.size(), 2u);
    EXPECT_EQ(terminal->runs[1].title, "Build log");
    EXPECT_EQ(terminal->runs[1].focus, TerminalFocus::Leave);

    files_event(files_event::OpenTerminal{root / "docs"});
    EXPECT_EQ(terminal->opened_in, std::vector<std::filesystem::path>{root / "docs"});
    // Both commands and the folder's terminal went to one page.
    EXPECT_EQ(terminals_made, 1);
}

TEST_F(ScreenTools, a_file_opens_in_the_browser_made_once_with_the_tool_switched_on) {
    AppState::set_feature_enabled_later(app, static_cast<std::uint8_t>(ContextTab::Browser), false, {});
    app.run_until_idle();
    ASSERT_FALSE(feature_enabled(app, feature_names[static_cast<std::uint8_t>(ContextTab::Browser)]));
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { (void)sc.files_page(win(), cx); });
    files_event(files_event::OpenInBrowser{root / "a.txt"});
    files_event(files_event::OpenInBrowser{root / "docs/guide/notes.txt"});
    EXPECT_TRUE(s().tool_enabled(ContextTab::Browser, app));
    EXPECT_EQ(s().context_tab, ContextTab::Browser);
    EXPECT_EQ(browsers_made, 1);
    EXPECT_EQ(browser->urls, (std::vector<std::string>{"file://" + (root / "a.txt").string(),
                                                       "file://" + (root / "docs/guide/notes.txt").string()}));
    // Asking for the page directly returns the object the two requests used.
    act([&](WorkspaceScreen& sc, Cx& cx) { EXPECT_EQ(sc.browser_page(win(), cx), browser); });
    EXPECT_EQ(browsers_made, 1);
}

TEST_F(ScreenTools, the_devices_page_asking_for_the_device_log_brings_it_to_the_front) {
    // Needed by this test alone. Its view handle is empty, which is enough because the screen is
    // not drawn here.
    struct Devices : DevicesPage {
        Hearing<runtime::App&> asks;
        void set_visibility(PageVisibility, runtime::App&) override {}
        gui::AnyView view() const override { return gui::AnyView(Entity<Host>{}); }
        runtime::Subscription on_open_log(std::function<void(runtime::App&)> fn) override {
            return asks.keep(std::move(fn));
        }
    };
    auto devices = std::make_shared<Devices>();
    // The global value is replaced as a whole, so the fixture's makers are copied and carried over
    // with the two new entries.
    auto makers = app.global<ToolPageMakers>();
    makers.others[ContextTab::Devices] = [&](const PageContext&, gui::Window&, runtime::App&) { return devices; };
    // Lends the browser fake as the log page, since the test only looks at which tab is in front.
    makers.others[ContextTab::Logcat] = [&](const PageContext&, gui::Window&, runtime::App&) {
        return std::static_pointer_cast<ToolPage>(browser);
    };
    app.set_global(std::move(makers));
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.show_tool(ContextTab::Devices, win(), cx); });
    EXPECT_EQ(s().context_tab, ContextTab::Devices);
    devices->asks.tell(app);
    app.run_until_idle();
    EXPECT_EQ(s().context_tab, ContextTab::Logcat);
}

// ----- Explanations

TEST_F(ScreenTools, explaining_the_changes_marks_the_view_stores_a_row_and_starts_the_chat) {
    // Checks first what happens inside the call: the tool comes to the front, the view is marked
    // and `explaining` is set. Then it checks what the finished preparation leaves: the mark is
    // taken back, a row is stored and the chat has its title. While `explaining` is set, a second
    // request is dropped.
    make_screen();
    write("a.txt", "one\ntwo\nthree\n");
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.ensure_tool_page(ContextTab::Changes, win(), cx);
        sc.chat_folded = true;
        sc.explain(std::nullopt, false, win(), cx);
        // One at a time: this one is dropped.
        sc.explain(std::nullopt, true, win(), cx);
    });
    // The changes tool is in front while it is prepared.
    EXPECT_EQ(s().context_tab, ContextTab::Changes);
    EXPECT_TRUE(s().explaining);
    EXPECT_EQ(changes->explanation->asking, std::vector<bool>{true});
    EXPECT_EQ(changes->explanation_pages, 1);

    app.run_until_idle();
    EXPECT_FALSE(s().explaining);
    EXPECT_EQ(changes->explanation->asking, (std::vector<bool>{true, false}));
    EXPECT_EQ(changes->explanation->writing, 1);
    EXPECT_EQ(explanation_rows(), 1u);
    EXPECT_FALSE(s().chat_folded);
    EXPECT_EQ(panel().chat(app).title(), "Explain: your changes");
    // The page is turned to the explanation once at the request and once more by the time the
    // preparation is through.
    EXPECT_EQ(changes->explanation_pages, 2);
}

TEST_F(ScreenTools, an_explanation_that_still_covers_the_changes_is_shown_unless_asked_again) {
    // Whether a stored explanation still covers the changes is judged by content: the row names
    // a.txt with its blob hash, and the file on disk still has that hash.
    make_screen();
    write("a.txt", "changed\n");
    // `git hash-object` gives the hash of the file as it is now, committed or not, and without
    // `-w` it writes nothing to the repository.
    const std::string blob(base::trim_unicode_space(sh("git hash-object a.txt")));
    auto id = store::add_explanation(handle, root.string(), "changes", "Claude Code", "[]",
                                     {{.path = "a.txt", .blob = blob}});
    ASSERT_TRUE(id && store::finish_explanation(handle, *id, "Why", "Because.", std::nullopt));

    act([&](WorkspaceScreen& sc, Cx& cx) { sc.explain(std::nullopt, false, win(), cx); });
    app.run_until_idle();
    EXPECT_EQ(explanation_rows(), 1u);
    EXPECT_EQ(changes->explanation->writing, 0);
    EXPECT_EQ(panel().chat(app).title(), "New chat");
    EXPECT_EQ(changes->explanation->reloads, 2);

    // The view asks again.
    changes->explanation->events.tell(ExplanationViewEvent{explanation_event::Explain{}}, app);
    app.run_until_idle();
    EXPECT_EQ(explanation_rows(), 2u);
    EXPECT_EQ(panel().chat(app).title(), "Explain: your changes");
}

TEST_F(ScreenTools, a_failed_preparation_is_one_notification_and_nothing_is_stored) {
    make_screen();
    // The only changed file lies in the folder for explanations, which does not count as a change
    // to explain. The preparation therefore ends without a subject.
    write(".quillmarch/explanations/shared.md", "shared\n");
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.explain(std::nullopt, false, win(), cx); });
    app.run_until_idle();
    window->draw();
    EXPECT_EQ(window->text("explain-failed-title"), "Explain");
    EXPECT_EQ(window->text("explain-failed-message"), "There are no changes to explain.");
    EXPECT_EQ(explanation_rows(), 0u);
    EXPECT_FALSE(s().explaining);
}

TEST_F(ScreenTools, a_preparation_whose_window_closed_meanwhile_leaves_the_next_request_free) {
    make_screen();
    write("a.txt", "changed\n");
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.explain(std::nullopt, false, win(), cx); });
    // The window goes while the preparation is still queued. `explaining` has to be cleared all
    // the same, or the screen would drop later requests as if one were still running.
    window.reset();
    app.run_until_idle();
    EXPECT_FALSE(s().explaining);
    EXPECT_EQ(panel().chat(app).title(), "New chat");
}

// A commit can be explained without a view for it: the chat starts and the tab in front stays.
// Once set_commit_explanation has named a view, the same request marks that view, hands it to the
// changes page and brings that tool to the front.
TEST_F(ScreenTools, a_commit_without_its_view_is_explained_in_a_chat_and_with_its_view_brought_to_the_front) {
    make_screen();
    const explain::CommitSubject commit{.hash = head(), .title = "Start"};
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.context_tab = ContextTab::Files;
        sc.explain(commit, true, win(), cx);
    });
    app.run_until_idle();
    EXPECT_EQ(explanation_rows(), 1u);
    EXPECT_EQ(panel().chat(app).title(), "Explain: Start");
    EXPECT_TRUE(changes->commit_pages.empty());
    EXPECT_EQ(s().context_tab, ContextTab::Files);

    auto view = std::make_shared<FakeExplanation>();
    view->shows = commit;
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.set_commit_explanation(view, win(), cx);
        sc.explain(commit, true, win(), cx);
    });
    app.run_until_idle();
    EXPECT_EQ(view->asking, (std::vector<bool>{true, false}));
    ASSERT_EQ(changes->commit_pages.size(), 1u);
    EXPECT_EQ(changes->commit_pages[0], view);
    EXPECT_EQ(s().context_tab, ContextTab::Changes);
}

TEST_F(ScreenTools, paths_open_in_the_files_tool_only_inside_the_workspace) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        (void)sc.files_page(win(), cx);
        sc.open_path_at_line(root / "docs/guide/notes.txt", 5, win(), cx);
        sc.open_path_at_line(root / "a.txt", 0, win(), cx);
        sc.open_path_at_line(root / "a.txt", std::nullopt, win(), cx);
        sc.open_path_at_line(temp.path() / "elsewhere.txt", 3, win(), cx);
    });
    using Opened = std::pair<std::string, std::optional<std::uint32_t>>;
    EXPECT_EQ(files->opened, (std::vector<Opened>{{"docs/guide/notes.txt", 4}, {"a.txt", 0}, {"a.txt", std::nullopt}}));
    // With several folders the folder's name goes first.
    const std::vector<FolderRoot> roots{{"app", root}, {"app2", temp.path() / "repo2"}};
    EXPECT_EQ(files_display_path(roots, temp.path() / "repo2" / "x.txt"), "app2/x.txt");
    EXPECT_EQ(files_display_path(roots, root / "x.txt"), "app/x.txt");
}

// ----- Why is this here?

TEST_F(ScreenTools, why_is_this_here_opens_the_view_whose_explain_button_explains_the_lines_commit) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { (void)sc.files_page(win(), cx); });
    files_event(files_event::WhyIsThisHere{root / "a.txt", 2});
    window->draw();
    ASSERT_TRUE(window->exists("why-here"));
    EXPECT_EQ(window->text("why-commit-title"), "Start");
    EXPECT_EQ(window->text("why-line"), "a.txt:2  two");
    window->click("why-explain");
    app.run_until_idle();
    EXPECT_FALSE(window->exists("why-here"));
    EXPECT_EQ(panel().chat(app).title(), "Explain: Start");
    EXPECT_EQ(explanation_rows(), 1u);
}

// The second view is asked for while the first is still being prepared, so both open. The screen
// listens only to the later one, and a click in the view underneath adds no row.
TEST_F(ScreenTools, only_the_why_view_opened_last_reaches_the_screen) {
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        (void)sc.files_page(win(), cx);
        sc.why_is_this_here(root / "a.txt", 1, win(), cx);
        sc.why_is_this_here(root / "a.txt", 2, win(), cx);
    });
    app.run_until_idle();
    window->draw();
    // Both opened; the second lies over the first.
    window->click("why-explain");
    app.run_until_idle();
    window->draw();
    EXPECT_EQ(explanation_rows(), 1u);
    // The first one's button is heard no more.
    ASSERT_TRUE(window->exists("why-explain"));
    window->click("why-explain");
    app.run_until_idle();
    EXPECT_EQ(explanation_rows(), 1u);
}

TEST_F(ScreenTools, a_why_error_is_told_and_opens_no_view) {
    make_screen();
    // a.txt has two lines, so 99 lies past its end. The failure comes up in the background and is
    // told in a notification, where a dialog would have opened.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.why_is_this_here(root / "a.txt", 99, win(), cx); });
    app.run_until_idle();
    window->draw();
    EXPECT_FALSE(window->exists("why-here"));
    EXPECT_EQ(window->text("why-failed-title"), "Why is this here?");
    EXPECT_THAT(window->text("why-failed-message"), ::testing::HasSubstr("a.txt has only 2 lines"));
}

TEST_F(ScreenTools, explaining_from_a_why_view_makes_the_lines_folder_active_first) {
    // A second repository as the workspace's second folder, with a line not committed yet.
    const auto other = temp.mkdir("repo2");
    sh("git init -q && printf 'x\\n' > b.txt && git add -A && git commit -q -m Other", other);
    write_file(other / "b.txt", "x\ny\n");
    store::Project two = project;
    // Canonical like the file path used below. If only one of them had its symbolic links
    // resolved, the file might not be found to lie inside the folder.
    two.folders = {std::filesystem::canonical(other)};
    make_screen(two);
    EXPECT_EQ(s().active_folder, 0u);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        // An Explain event without a commit asks for the uncommitted changes. The path picks the
        // folder, which is already active when the call returns, before any preparation has run.
        sc.on_why_view_event(std::filesystem::canonical(other) / "b.txt", why_event::Explain{}, win(), cx);
    });
    EXPECT_EQ(s().active_folder, 1u);
    app.run_until_idle();
    EXPECT_EQ(panel().chat(app).title(), "Explain: your changes");
    // A single entry for the second folder shows that the switch came before the Changes tool was
    // opened; otherwise the first folder would have had a page made too.
    ASSERT_EQ(changes_folders.size(), 1u);
    EXPECT_EQ(changes_folders[0], std::filesystem::canonical(other));
}

// ----- Requests from other views

TEST_F(ScreenTools, coming_back_to_the_window_refreshes_the_active_folders_changes_page_only_when_shown) {
    // Leaving the window refreshes nothing and coming back refreshes once. With `shown` false,
    // coming back changes nothing, so the count stays at 1.
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.ensure_tool_page(ContextTab::Changes, win(), cx);
        sc.window_activation_changed(false, cx);
    });
    EXPECT_EQ(changes->focus_refreshes, 0);
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.window_activation_changed(true, cx); });
    EXPECT_EQ(changes->focus_refreshes, 1);
    EXPECT_TRUE(s().window_active);
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.shown = false;
        sc.window_activation_changed(true, cx);
    });
    EXPECT_EQ(changes->focus_refreshes, 1);
}

TEST_F(ScreenTools, the_pull_requests_tool_lists_the_folder_s_pull_requests_from_its_github_remote) {
    using github::testing::FakeGitHub;
    // A server on this machine answers as GitHub. The remote added below names its port, so the
    // whole way from remote to account to list is taken.
    FakeGitHub gh;
    auto credentials = std::make_shared<store::MemoryCredentials>();
    // The backend is set for the whole process and not for the app, so it has to be reset at the
    // end of the test, or later tests would find these credentials.
    store::set_credential_backend(credentials);
    ASSERT_TRUE(github::save_accounts(handle, {github::Account{"fake", "127.0.0.1", "Me", gh.api_base()}}));
    // The name joins "github:" with the id of the account saved above, which is how the token and
    // the account are matched.
    ASSERT_TRUE(store::save_credential("github:fake", "ghp_token"));
    gh.on("GET", "/api/v3/user", FakeGitHub::json(200, R"({"login":"Me"})"));
    // The owner and name in this route have to match the remote's `octo/cat`, or the page's
    // request finds no answer here.
    gh.on("GET", "/api/v3/repos/octo/cat/pulls",
          FakeGitHub::json(200, R"([{"number":7,"title":"Teach the cat","state":"open","user":{"login":"Me"},)"
                                R"("head":{"ref":"cat","sha":"0000000000000000000000000000000000000007"},)"
                                R"("base":{"ref":"main","sha":"0000000000000000000000000000000000000001"}}])"));
    sh(fmt::format("git remote add origin http://127.0.0.1:{}/octo/cat.git", gh.port()));
    app.update_global<ToolPageMakers>([this](ToolPageMakers& m) {
        m.pulls = [this](const PageContext& context, gui::Window& window, runtime::App& a) {
            return make_pulls_page(handle, context, window, a);
        };
    });
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.ensure_tool_page(ContextTab::Pulls, win(), cx); });
    // Pages are kept by folder index, 0 being the main folder. The check comes first because `at`
    // throws for a missing index.
    ASSERT_TRUE(s().pulls_panels.contains(0));
    auto page = s().pulls_panels.at(0);
    app.run_until_idle();
    // Wraps the page's view in an element by hand, so it can fill a window without the screen
    // around it. The lambda shares ownership of the page, which keeps it alive while it is drawn.
    auto shown = app.new_entity<Built>([&] {
        return Built{[page](gui::Window&, runtime::App&) {
            auto node = std::make_shared<gui::ElementNode>();
            node->kind = gui::ElementKind::View;
            node->view = std::make_shared<gui::AnyView>(page->view());
            return gui::Element(std::move(node)).size_full();
        }};
    });
    gui::testing::TestWindow w(app, shown, {560, 640});
    app.run_until_idle();
    w.draw();
    EXPECT_TRUE(w.exists("pull-7")) << "the folder's repository is found from its remote";
    EXPECT_TRUE(w.exists("pull-new")) << "a folder's panel knows its current branch";
    ASSERT_EQ(page->pull_requests(app).size(), 1u);
    EXPECT_EQ(page->pull_requests(app)[0].title, "Teach the cat");
    store::set_credential_backend(nullptr);
}

TEST_F(ScreenTools, the_changes_tool_shows_the_active_folders_changes_and_its_requests_reach_the_screen) {
    // Only the changes maker becomes the real one. The files page stays a fake, so the click on
    // "open-file" further down can be read from `files->opened`.
    app.update_global<ToolPageMakers>([this](ToolPageMakers& m) {
        m.changes = [this](const PageContext& context, gui::Window& window, runtime::App& a) {
            return make_changes_page(handle, changes_agent_runner(handle), context, window, a);
        };
    });
    write("a.txt", "one\nTWO\n");
    make_screen();
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.ensure_tool_page(ContextTab::Changes, win(), cx); });
    ASSERT_TRUE(s().changes_panels.contains(0));
    EXPECT_EQ(s().repos.size(), 1u) << "the page binds to the folder's repository model";
    auto page = s().changes_panels.at(0);
    app.run_until_idle();
    auto shown = app.new_entity<Built>([&] {
        return Built{[page](gui::Window&, runtime::App&) {
            auto node = std::make_shared<gui::ElementNode>();
            node->kind = gui::ElementKind::View;
            node->view = std::make_shared<gui::AnyView>(page->view());
            return gui::Element(std::move(node)).size_full();
        }};
    });
    gui::testing::TestWindow w(app, shown, {560, 640});
    ASSERT_TRUE(w.exists("change-file-a.txt"));

    // The folder's watcher reads the changes again.
    write("docs/guide/notes.txt", "second\n");
    // The test sends the watcher's event itself and so does not depend on when the system reports
    // the written file.
    s().folder_models_made[0].update(
        app, [](FolderModel&, runtime::Context<FolderModel>& mcx) { mcx.emit(FolderChanged{}); });
    // Not drawn by the screen, the page counts as loaded but not in front:
    // it reads again five seconds after the change.
    app.run_until_idle();
    w.draw();
    EXPECT_FALSE(w.exists("change-file-docs/guide/notes.txt"));
    // Moves the app's test clock, so the five seconds cost no real time. The read that falls due
    // runs in the run_until_idle after it.
    app.advance_clock(std::chrono::seconds(5));
    app.run_until_idle();
    w.draw();
    EXPECT_TRUE(w.exists("change-file-docs/guide/notes.txt"));

    w.click("open-file-a.txt");
    app.run_until_idle();
    ASSERT_EQ(files->opened.size(), 1u);
    EXPECT_EQ(files->opened[0].first, "a.txt");

    w.click("keep-file-a.txt");
    app.run_until_idle();
    app.advance_clock(std::chrono::seconds(1));
    app.run_until_idle();
    w.draw();
    // Keeping a file stages it: `--cached` lists what the index holds, and a.txt alone is there,
    // so the changed notes.txt was left out.
    EXPECT_EQ(sh("git diff --cached --name-only"), "a.txt\n");
    EXPECT_FALSE(w.exists("change-file-a.txt"));

    // A review's findings reach the panel as findings and as notes on their lines.
    page->show_review(
        {FindingNote{.path = "a.txt", .line = 2, .text = "F1 [major] Two", .first_line = "TWO", .kind = 1}},
        {FindingEntry{
            .label = "F1", .severity = "major", .title = "Two", .path = "a.txt", .body = "", .advice = "", .line = 2}},
        app);
    w.draw();
    EXPECT_EQ(w.text("finding-title-F1"), "Two");
    EXPECT_EQ(w.text("notes-count"), "1 review note");
}

// The changes tool's page over the folder, its agent jobs run by fake agent
// programs that `programs` lists.
class ChangesAgent : public ScreenTools {
protected:
    // Runs the base set-up first, because it then replaces the changes maker installed there. The
    // new maker shares one runner among the pages it makes, and that runner finds only programs
    // listed in `programs`.
    void SetUp() override {
        ScreenTools::SetUp();
        agent::OneShotSurroundings s;
        // Looks into `programs` at the moment an agent is needed, so a test can install one after
        // SetUp. Without an entry the agent counts as not installed.
        s.find_program = [this](std::string_view name) -> std::optional<std::filesystem::path> {
            auto found = programs.find(std::string(name));
            if (found == programs.end()) return std::nullopt;
            return found->second;
        };
        s.launchable = [](const agent::OneShotAgent&) { return true; };
        s.answer_folder = temp.path() / "data" / "oneshot";
        // The system folders are on the path so that the scripts find `grep`.
        s.environment = {{"PATH", "/usr/bin:/bin"}};
        auto runner = std::make_shared<const repo::MessageWriter>(
            agent::one_shot_runner(handle, agent::supported_one_shot_agents(), std::move(s)));
        app.update_global<ToolPageMakers>([runner, store = handle](ToolPageMakers& m) {
            m.changes = [runner, store](const PageContext& context, gui::Window& window, runtime::App& a) {
                return make_changes_page(store, runner, context, window, a);
            };
        });
    }
    // Writes the script, lets the owner run it and enters it under its program name. The stream is
    // a temporary and closes at the end of its statement, so the file is complete before it can be
    // run.
    void install(const std::string& program, const std::string& script) {
        auto path = temp.path() / "bin" / program;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        programs[program] = path;
    }
    // The page of the first folder, drawn in a window of its own.
    std::unique_ptr<gui::testing::TestWindow> open_page() {
        // The page reads the repository while this helper runs, so a test makes its changes in the
        // working tree before calling it.
        make_screen();
        act([&](WorkspaceScreen& sc, Cx& cx) { sc.ensure_tool_page(ContextTab::Changes, win(), cx); });
        auto page = s().changes_panels.at(0);
        app.run_until_idle();
        auto shown = app.new_entity<Built>([&] {
            return Built{[page](gui::Window&, runtime::App&) {
                auto node = std::make_shared<gui::ElementNode>();
                node->kind = gui::ElementKind::View;
                node->view = std::make_shared<gui::AnyView>(page->view());
                return gui::Element(std::move(node)).size_full();
            }};
        });
        auto w = std::make_unique<gui::testing::TestWindow>(app, shown, QSizeF{560, 640});
        w->draw();
        return w;
    }
    // The messages of the notifications the window shows.
    static std::vector<std::string> notices(gui::testing::TestWindow& w) {
        std::vector<std::string> out;
        for (const gui::FrameNode& node : w.frame().nodes) {
            const std::string& id = node.global_id;
            // The global id joins ids with `/`, and the part after the last slash is the element's
            // own: `a/notification-3-message` gives `notification-3-message`. Without a slash the
            // whole id is taken.
            const std::string own = id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1);
            if (own.starts_with("notification-") && own.ends_with("-message")) out.push_back(w.text(own));
        }
        return out;
    }
    // Runs the foreground until the commit box stops writing.
    void wait_for_writer(gui::testing::TestWindow& w) {
        // The agent is a real process, so its end has to be waited for. The button reads "Write
        // message" again when the writing is over, with or without a result, and each round draws
        // anew because the text comes from the last frame.
        app.run_until([&] {
            w.draw();
            return w.exists("write-commit-message") && w.text("write-commit-message") == "Write message";
        });
        w.draw();
    }

    // Filled by `install` and read by `find_program`. Left empty, it is the case of no installed
    // agent.
    std::map<std::string, std::filesystem::path> programs;
};

TEST_F(ChangesAgent, the_commit_box_has_the_installed_agent_write_its_message) {
    write("a.txt", "one\nTWO\n");
    // The script fails unless its input holds the changed line, so a message proves that the diff
    // reached the agent. The answer comes in a code fence, which must not end up in the commit.
    install("claude", R"sh(grep -q '+TWO' || exit 3; printf '```\nMake two loud\n```\n')sh");
    auto w = open_page();
    ASSERT_TRUE(w->exists("write-commit-message")) << "the panel's agent reaches its commit box";
    w->click("write-commit-message");
    wait_for_writer(*w);
    EXPECT_TRUE(notices(*w).empty());
    w->click("commit");
    app.run_until([&] { return sh("git log -1 --format=%s") == "Make two loud\n"; });
    // The result of run_until is not looked at, so this is the check that fails if the commit was
    // not made.
    EXPECT_EQ(sh("git log -1 --format=%s"), "Make two loud\n");
}

// `programs` stays empty, so no agent is found. The box still has to leave its writing state,
// since wait_for_writer waits for the button's label to return.
TEST_F(ChangesAgent, with_no_agent_installed_the_box_says_so) {
    write("a.txt", "one\nTWO\n");
    auto w = open_page();
    w->click("write-commit-message");
    wait_for_writer(*w);
    EXPECT_EQ(notices(*w), std::vector<std::string>{"No coding agent is installed to write this."});
}

TEST_F(ChangesAgent, a_conflict_block_is_merged_by_the_installed_agent) {
    // Both branches replace the only contents of a.txt, so the merge stops with a conflict, and
    // `|| true` keeps that expected failure from failing the command. `git checkout -` returns to
    // the first branch without needing its name.
    sh("git checkout -q -b side && echo side > a.txt && git commit -qam side && git checkout -q - && "
       "echo main > a.txt && git commit -qam main && (git merge side > /dev/null 2>&1 || true)");
    // Answers only if its input mentions `side`, so the merged text proves that the other branch's
    // version was handed over.
    install("claude", R"sh(grep -q side || exit 3; echo 'main and side')sh");
    auto w = open_page();
    w->click("conflict-file-0");
    ASSERT_TRUE(w->exists("ask-agent-merge-0")) << "the panel's agent reaches the resolver";
    w->click("ask-agent-merge-0");
    // Saving is possible only once the block has been resolved, so the enabled button is the sign
    // that the agent's answer has arrived.
    app.run_until([&] {
        w->draw();
        return w->enabled("conflict-save");
    });
    EXPECT_TRUE(notices(*w).empty());
    // A picture is written only when QM_SCREENSHOTS names a folder; the checks do not depend on
    // it.
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        w->screenshot().save(
            QString::fromStdString((std::filesystem::path(folder) / "changes-agent-merge.png").string()));
    w->click("conflict-save");
    app.run_until_idle();
    EXPECT_EQ(sh("cat a.txt"), "main and side\n");
}

TEST_F(ChangesAgent, the_explain_button_starts_the_explanation_of_the_changes) {
    write("a.txt", "one\nTWO\n");
    auto w = open_page();
    EXPECT_EQ(w->text("explain-changes"), "Explain");
    // Read from the store instead of written out, so the texts below hold whichever agent is the
    // default.
    const std::string agent_name(agent::default_agent(handle).name);
    // The tip is wrapped before it is shown, so the expected text goes through the same function
    // to get its line breaks in the same places.
    EXPECT_EQ(
        w->tooltip_of("explain-changes"),
        ui::wrap_tip_text(agent_name + " tells you in plain words what these changes do, how it worked before and "
                                       "why, before you commit"));
    w->click("explain-changes");
    app.run_until_idle();
    EXPECT_EQ(panel().chat(app).title(), "Explain: your changes");
    w->draw();
    EXPECT_EQ(w->text("explanation-writing"),
              agent_name + ": is reading the change and writing (in the chat beside)\u2026")
        << "the panel turns to the explanation the chat writes";

    // The chat's answer, once stored, shows in the panel.
    const std::string root = git::repo_root(repo)->string();
    const auto row = store::latest_explanation(handle, root, "changes");
    ASSERT_TRUE(row && *row);
    // The test does the chat's part: it finishes the row in the store first and then announces the
    // change, so the panel finds the text when it reads the row again.
    ASSERT_TRUE(
        store::finish_explanation(handle, (*row)->id, "Words", "The second line **shouts** now.", std::nullopt));
    agent::Explanations::changed((*row)->id, app);
    app.run_until_idle();
    w->draw();
    // The body is shown as formatted Markdown, so the asterisks around "shouts" are not part of
    // the text.
    EXPECT_THAT(w->text("explanation-body"), ::testing::HasSubstr("The second line shouts now."));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        w->screenshot().save(
            QString::fromStdString((std::filesystem::path(folder) / "changes-explanation.png").string()));

    // An opened commit offers its own explanation, which the screen marks while it prepares one.
    w->click("pill-tab-git-view-History");
    // The history is read in the background. Each round draws again, because `exists` looks at the
    // frame drawn last.
    app.run_until([&] {
        w->draw();
        return w->exists("history-row-0");
    });
    w->click("history-row-0");
    app.run_until_idle();
    w->draw();
    ASSERT_TRUE(w->exists("pill-tab-commit-reading-Explanation"));
    w->click("pill-tab-commit-reading-Explanation");
    w->draw();
    ASSERT_TRUE(w->exists("explain-ask"));
    EXPECT_EQ(w->text("explain-ask"), "Explain this commit");
    w->click("explain-ask");
    app.run_until_idle();
    EXPECT_THAT(panel().chat(app).title(), ::testing::HasSubstr("Explain: "));
    w->draw();
    EXPECT_TRUE(w->exists("explanation-writing"));
}

TEST_F(ChangesAgent, the_history_s_changelog_is_written_by_the_installed_agent) {
    // The script fails unless its input mentions "Start", the title of the only commit, so the
    // text shown proves that the history was handed over.
    install("claude", R"sh(grep -q Start || exit 3; echo '- Started the project')sh");
    auto w = open_page();
    w->click("pill-tab-git-view-History");
    app.run_until([&] {
        w->draw();
        return w->exists("write-changelog");
    });
    w->click("write-changelog");
    app.run_until([&] {
        w->draw();
        return w->exists("generated-text");
    });
    ASSERT_TRUE(w->exists("generated-text"));
    EXPECT_EQ(w->text("generated-text"), "- Started the project");
}

// Until an AgentRecheck is set there is nothing that could look again, so the button is drawn
// disabled but keeps its tooltip.
TEST_F(ScreenTools, the_agents_page_looks_again_only_once_something_can) {
    int rechecks = 0;
    auto drawn = app.new_entity<Built>(
        [&] { return Built{[](gui::Window& w, runtime::App& a) { return agents_recheck_button(w, a); }}; });
    gui::testing::TestWindow other(app, drawn, QSize{400, 200});
    EXPECT_EQ(other.tooltip_of("agents-recheck"), "Look again for agents installed or signed in since");
    EXPECT_FALSE(other.enabled("agents-recheck"));
    app.set_global(AgentRecheck{[&](gui::Window&, runtime::App&) { ++rechecks; }});
    // The view was drawn before the recheck was set. `notify` asks for a new render, in which the
    // button finds it and becomes enabled.
    drawn.update(app, [](Built&, runtime::Context<Built>& cx) { cx.notify(); });
    other.draw();
    other.click("agents-recheck");
    EXPECT_EQ(rechecks, 1);
}

TEST_F(ScreenTools, a_companion_window_that_failed_is_told_while_its_window_is_open) {
    // The message runs from the general to the particular: the sentence for the kind of window,
    // then the added context, then the first cause, "No slides."
    companion_window_failed(CompanionKind::Deck, base::Error("No slides.").context("The file could not be read"),
                            win().weak_handle());
    window->draw();
    EXPECT_EQ(window->text("deck-failed-message"),
              "The deck could not be made: The file could not be read: No slides.");
    // A default weak pointer is already expired, like the handle of a window that has closed. The
    // failure is then dropped, and the count stays at the 1 from the deck.
    std::weak_ptr<gui::Window*> closed;
    companion_window_failed(CompanionKind::Board, base::Error("No room."), closed);
    EXPECT_EQ(win().notification_count(), 1u);
}

}  // namespace
}  // namespace workspace
