/*
 * Feeds chat-panel, tool and command-line-form events into a WorkspaceScreen and checks what
 * reaches the pages, the composer, the store and the screen's subscribers. Stub pages record the
 * calls made on them, and the fixture registers makers for them as an app global before building
 * the screen, so the screen and the tests hold the same objects. Tests usually set screen fields
 * through act, send an event through panel_event or tool_event, and then read the stubs' counters
 * or the screen's state. Both helpers run the app until idle, so the assertions also see work that
 * a handler queued. The form tests go in by the callback that the screen hands to the form's
 * maker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "agent/connection/profiles.h"
#include "agent/panel/tests/fake_connection.h"
#include "kit/tests/kit_fixture.h"
#include "platform/pty.h"
#include "store/reviews.h"
#include "store/settings.h"
#include "terminal/terminal_hub.h"
#include "workspace/screen/screen_events.h"
#include "workspace/screen/screen_seams.h"
#include "workspace/screen/tests/screen_fixture.h"

namespace workspace {
namespace {

using runtime::Entity;
using testing::Host;

// One recorded request to open a file. The line is kept as the page receives it, which is counted
// from zero, and stays empty when the sender named none.
struct Opened {
    std::string path;
    std::optional<std::uint32_t> line;
    // Lets a test compare the whole recorded list at once, so a wrong order or an extra open fails
    // as well as a wrong value.
    friend bool operator==(const Opened&, const Opened&) = default;
};

// Records open requests in order and otherwise behaves like a page with no files open and nothing
// unsaved, so those answers never influence a test.
struct FilesStub : FilesPage {
    explicit FilesStub(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    // The entity that view() wraps. The fixture passes the same host to its page stubs, as these
    // tests don't look at what a page draws.
    Entity<Host> drawn_by;
    std::vector<Opened> opened;
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    std::vector<std::string> open_files(const runtime::App&) const override { return {}; }
    std::optional<std::string> active_file(const runtime::App&) const override { return std::nullopt; }
    std::size_t unsaved_files(const runtime::App&) const override { return 0; }
    void show_git_marks(GitMarks, runtime::App&) override {}
    bool take_focus(gui::Window&, runtime::App&) override { return true; }
    void quick_open(gui::Window&, runtime::App&) override {}
    void go_to_symbol(gui::Window&, runtime::App&) override {}
    void focus_search(gui::Window&, runtime::App&) override {}
    // The column is left unnamed and is not recorded, so these tests can't notice a wrong column.
    void open_file_at(const std::string& path, std::optional<std::uint32_t> line, std::optional<std::uint32_t>,
                      gui::Window&, runtime::App&) override {
        opened.push_back({path, line});
    }
};

// Hands out whatever list the test put in pulls, closed requests included, so any filtering seen
// in a test was done by the screen. A refresh is counted but changes nothing; a test that wants a
// new list edits pulls and calls the context's changed callback.
struct PullsStub : PullsPage {
    explicit PullsStub(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    Entity<Host> drawn_by;
    std::vector<PullRequest> pulls;
    int refreshes = 0;
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    std::vector<PullRequest> pull_requests(const runtime::App&) const override { return pulls; }
    void refresh(runtime::App&) override { ++refreshes; }
};

struct TestsStub : TestsPage {
    explicit TestsStub(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    Entity<Host> drawn_by;
    int recordings_shown = 0;
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    void show_recording(runtime::App&) override { ++recordings_shown; }
};

// Counts reloads and answers the rest with nothing. Its subscribe_events returns an empty
// subscription, so a test that cares about listeners needs ListenedExplanation instead.
struct ExplanationStub : ExplanationPage {
    int reloads = 0;
    explain::ExplainSubject subject(const runtime::App&) const override { return std::nullopt; }
    void set_asking(bool, const std::string&, runtime::App&) override {}
    void set_writing(runtime::App&) override {}
    void reload(runtime::App&) override { ++reloads; }
    runtime::Subscription subscribe_events(std::function<void(const ExplanationViewEvent&, runtime::App&)>) override {
        return {};
    }
};

// Counts calls and drops the findings passed to show_review, so a test learns that a review was
// shown but not what was in it.
struct ChangesStub : ChangesPage {
    explicit ChangesStub(Entity<Host> drawn) : drawn_by(std::move(drawn)) {}
    Entity<Host> drawn_by;
    int reviews_shown = 0;
    int refreshes = 0;
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(drawn_by); }
    void show_review(std::vector<FindingNote>, std::vector<FindingEntry>, runtime::App&) override { ++reviews_shown; }
    void refresh(runtime::App&) override { ++refreshes; }
};

class ScreenEvents : public testing::ScreenFixture {
protected:
    // The stubs must exist before the makers can return them, and the makers go into the app
    // before make_screen so that they are in place for the first page the screen asks for.
    ScreenEvents() {
        kit::tests::install_themes(app);
        files = std::make_shared<FilesStub>(host);
        pulls = std::make_shared<PullsStub>(host);
        tests = std::make_shared<TestsStub>(host);
        changes = std::make_shared<ChangesStub>(host);
        ToolPageMakers makers;
        // The makers capture this and return the member pointer, so making the page again yields
        // the same stub with its counters intact.
        makers.files = [this](const PageContext&, gui::Window&, runtime::App&) { return files; };
        // Keeps a copy of the context as well, because its changed callback is how a page tells
        // the screen about a new list, and the stub never calls it by itself.
        makers.pulls = [this](const PageContext& context, gui::Window&, runtime::App&) {
            pulls_context = context;
            return pulls;
        };
        makers.changes = [this](const PageContext& context, gui::Window&, runtime::App&) {
            changes_context = context;
            return changes;
        };
        makers.others[ContextTab::Tests] = [this](const PageContext&, gui::Window&, runtime::App&) { return tests; };
        app.set_global(std::move(makers));
        make_screen();
    }
    // Calls the handler directly with the window, as though the chat panel had emitted the event,
    // then drains queued work so that the caller can assert right away.
    void panel_event(agent::ChatPanelEvent event) {
        act([&](WorkspaceScreen& sc, Cx& cx) { sc.on_chat_panel_event(event, win(), cx); });
        app.run_until_idle();
    }
    void tool_event(ToolEvent event) {
        act([&](WorkspaceScreen& sc, Cx& cx) { sc.on_tool_event(event, win(), cx); });
        app.run_until_idle();
    }
    // Inserts a review in which just the project and the kind vary. Those two decide whether the
    // screen treats it as its own; the pull key, title and agent are the same for each review made
    // here.
    std::int64_t review(std::int64_t project_id, const std::string& kind) {
        auto made = store::insert_review(store(), project_id,
                                         store::PullKey{.host = "local", .owner = "1", .repo = "main", .number = 0},
                                         "Your changes on main", "abc", kind, "claude");
        EXPECT_TRUE(made) << made.error().with_causes();
        return made->id;
    }

    std::shared_ptr<FilesStub> files;
    std::shared_ptr<PullsStub> pulls;
    std::shared_ptr<TestsStub> tests;
    std::shared_ptr<ChangesStub> changes;
    // Empty until the screen has made the pulls page, so a test must check it before calling
    // through it.
    std::optional<PageContext> pulls_context;
    std::optional<PageContext> changes_context;
};

// The chat counts lines from one and the files page from zero: 12 becomes 11 and 1 becomes 0. A 0
// stays 0 instead of wrapping round in the unsigned type, and no line stays no line.
TEST_F(ScreenEvents, a_file_from_the_chat_opens_at_its_line_counted_from_zero) {
    panel_event(agent::panel_event::OpenFile{.path = "src/a.cpp", .line = 1});
    panel_event(agent::panel_event::OpenFile{.path = "src/a.cpp", .line = 0});
    panel_event(agent::panel_event::OpenFile{.path = "src/a.cpp", .line = 12});
    panel_event(agent::panel_event::OpenFile{.path = "README.md", .line = std::nullopt});
    EXPECT_EQ(files->opened, (std::vector<Opened>{
                                 {"src/a.cpp", 0}, {"src/a.cpp", 0}, {"src/a.cpp", 11}, {"README.md", std::nullopt}}));
}

// A review belongs here when its project is this workspace's and its kind is "self". Failing
// either test, or having no row at all, it is passed on as a ScreenEvent for the subscriber to
// handle.
TEST_F(ScreenEvents, only_this_workspaces_own_review_opens_here_and_any_other_goes_to_the_root_view) {
    std::vector<ScreenEvent> passed;
    // The subscription is held in a variable so that it lives for as long as the events are being
    // gathered.
    auto seen = app.subscribe<ScreenEvent>(screen, [&](const ScreenEvent& e) { passed.push_back(e); });
    auto other = store::open_project(store(), tmp.mkdir("other"));
    ASSERT_TRUE(other);
    const auto own = review(project.id, "self");
    const auto elsewhere = review(other->id, "self");
    // Same project as the first but another kind, which shows that the project alone does not make
    // a review this workspace's own.
    const auto pull = review(project.id, "review");

    // Its findings: the changes tool comes to the front.
    act([&](WorkspaceScreen& sc, Cx&) { sc.context_tab = ContextTab::Files; });
    // The tab was put on Files just before, so finding Changes afterwards proves that this event
    // moved it.
    panel_event(agent::panel_event::OpenReviewFindings{own});
    EXPECT_EQ(s().context_tab, ContextTab::Changes);
    EXPECT_TRUE(passed.empty());
    // Starting it again unfolds the chat (the review itself is its own part).
    act([&](WorkspaceScreen& sc, Cx&) { sc.chat_folded = true; });
    panel_event(agent::panel_event::OpenReview{own});
    EXPECT_FALSE(s().chat_folded);
    EXPECT_TRUE(passed.empty());

    panel_event(agent::panel_event::OpenReview{elsewhere});
    panel_event(agent::panel_event::OpenReviewFindings{pull});
    // No review with this id was inserted. The lookup finds nothing, and the request is still
    // passed on with its id rather than dropped.
    panel_event(agent::panel_event::OpenReview{424242});
    // An ASSERT, since the lines below index into the list. The order also matters: the two kinds
    // of request must come out as the kinds they went in as.
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_EQ(std::get<screen_event::OpenReview>(passed[0]).review_id, elsewhere);
    EXPECT_EQ(std::get<screen_event::OpenReviewFindings>(passed[1]).review_id, pull);
    EXPECT_EQ(std::get<screen_event::OpenReview>(passed[2]).review_id, 424242);
}

// Follows the list from the pulls page to the composer: the screen offers the open requests when
// asked, then offers them again when the page reports a change.
TEST_F(ScreenEvents, the_composer_gets_the_open_pull_requests_now_and_whenever_they_change) {
    pulls->pulls = {PullRequest{.number = 7,
                                .state = "open",
                                .title = "Fix login",
                                .author_login = "ana",
                                .head_ref = "fix",
                                .base_ref = "main",
                                .html_url = "u",
                                .body = std::nullopt},
                    PullRequest{.number = 8,
                                .state = "closed",
                                .title = "Old",
                                .author_login = "bo",
                                .head_ref = "old",
                                .base_ref = "main",
                                .html_url = "v",
                                .body = std::nullopt}};
    panel_event(agent::panel_event::PullRequestsWanted{});
    // Of the two requests, number 7 is open and number 8 is closed, so one is offered.
    ASSERT_EQ(panel().offered_pull_requests().size(), 1u);
    EXPECT_EQ(panel().offered_pull_requests()[0].number, 7u);
    // A list that was there already is not loaded again.
    EXPECT_EQ(pulls->refreshes, 0);
    // The screen remembers who asked. A second request from the same panel adds a second watcher,
    // so the count goes from 1 to 2 without removing duplicates.
    EXPECT_EQ(s().pull_request_watchers.size(), 1u);
    panel_event(agent::panel_event::PullRequestsWanted{});
    EXPECT_EQ(s().pull_request_watchers.size(), 2u);

    // The page loaded a new list.
    pulls->pulls[1].state = "open";
    ASSERT_TRUE(pulls_context && pulls_context->changed);
    // Editing the stub's list tells nobody; this call does. The screen then reads the list again
    // and, with number 8 now open, offers two without a further PullRequestsWanted.
    pulls_context->changed(app);
    EXPECT_EQ(panel().offered_pull_requests().size(), 2u);
}

// An empty list can mean that nothing was loaded yet, so asking for it triggers one refresh. A
// workspace with just its scratch folder has no repository to ask about and must add neither a
// watcher nor a refresh.
TEST_F(ScreenEvents, an_empty_pull_request_list_is_loaded_and_a_workspace_without_folders_asks_nothing) {
    panel_event(agent::panel_event::PullRequestsWanted{});
    EXPECT_EQ(pulls->refreshes, 1);

    // The Chats workspace: a scratch folder of its own and no other.
    store::Project chats_workspace = project;
    chats_workspace.main_is_scratch = true;
    chats_workspace.folders.clear();
    act([&](WorkspaceScreen& sc, Cx& cx) {
        // Cleared so that an empty list at the end can be put down to the second request having
        // added nothing.
        sc.pull_request_watchers.clear();
        sc.apply_workspace(chats_workspace, win(), cx);
    });
    panel_event(agent::panel_event::PullRequestsWanted{});
    EXPECT_TRUE(s().pull_request_watchers.empty());
    // Still the one refresh from the first request, so the scratch workspace caused none.
    EXPECT_EQ(pulls->refreshes, 1);
}

// The event carries no data: the screen reads the current recording from the UiTestRecordings
// global and compares it with its own workspace and the chat in front. A recording with no chat id
// fits whichever chat is open, but its workspace must still match.
TEST_F(ScreenEvents, the_recording_is_shown_only_for_this_workspace_and_this_chat_or_none) {
    const auto a = chat("A");
    // Puts this chat in front, so that a and a + 1 in the table mean this chat and another one.
    open(a);
    struct Case {
        const char* what;
        std::optional<UiTestRecording> recording;
        int shown;
    };
    const std::vector<Case> cases = {
        {"no recording", std::nullopt, 0},
        {"another workspace", UiTestRecording{.project_id = project.id + 1, .chat_id = std::nullopt}, 0},
        {"another chat", UiTestRecording{.project_id = project.id, .chat_id = a + 1}, 0},
        {"this chat", UiTestRecording{.project_id = project.id, .chat_id = a}, 1},
        {"no chat", UiTestRecording{.project_id = project.id, .chat_id = std::nullopt}, 1},
    };
    for (const Case& c : cases) {
        // Reset for each case, so that a count left by an earlier row can't pass for this one.
        tests->recordings_shown = 0;
        app.set_global(UiTestRecordings{.current = c.recording});
        panel_event(agent::panel_event::TestRecording{});
        EXPECT_EQ(tests->recordings_shown, c.shown) << c.what;
    }
}

// Two effects with different conditions: the pull requests are reloaded whatever the review, while
// the changes page shows it just when it is this workspace's own "self" review.
TEST_F(ScreenEvents, a_changed_review_round_reloads_the_pull_requests_and_shows_this_workspaces_own_review) {
    // The page is made beforehand so that there is one to refresh, and the rounds below can be
    // counted on it.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.ensure_tool_page(ContextTab::Pulls, win(), cx); });
    auto other = store::open_project(store(), tmp.mkdir("other"));
    ASSERT_TRUE(other);
    const auto own = review(project.id, "self");
    // Three reviews that must not be shown: one of another workspace, one of another kind and one
    // with no row.
    for (const auto id : {review(other->id, "self"), review(project.id, "review"), std::int64_t{424242}}) {
        act([&](WorkspaceScreen& sc, Cx& cx) { sc.on_review_round(id, win(), cx); });
        EXPECT_EQ(changes->reviews_shown, 0) << id;
    }
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.on_review_round(own, win(), cx); });
    EXPECT_EQ(changes->reviews_shown, 1);
    // Three foreign rounds and the own one make four refreshes, so making the page added none.
    EXPECT_EQ(pulls->refreshes, 4);
}

// ----- The tools' events

TEST_F(ScreenEvents, a_test_file_opens_with_forward_slashes_and_one_outside_the_workspace_does_not) {
    // Backslashes are turned into forward slashes, and the line is moved to counting from zero, so
    // 3 becomes 2.
    tool_event(TestsEvent{tests_event::OpenFile{.path = "tests\\login_test.py", .line = 3}});
    tool_event(TestsEvent{tests_event::OpenFile{.path = (folder / "e2e" / "a.spec.ts").string(), .line = 0}});
    tool_event(TestsEvent{tests_event::OpenFile{.path = (tmp.path() / "elsewhere.py").string(), .line = 1}});
    // A relative path can leave the workspace too, by climbing with "..". Like the absolute path
    // outside, it opens nothing, so the list below holds two entries for four events.
    tool_event(TestsEvent{tests_event::OpenFile{.path = "../app2/x.py", .line = std::nullopt}});
    EXPECT_EQ(files->opened, (std::vector<Opened>{{"tests/login_test.py", 2}, {"e2e/a.spec.ts", 0}}));
}

TEST_F(ScreenEvents, the_tests_tool_brings_the_tool_it_names_to_the_front) {
    struct Case {
        TestsEvent event;
        ContextTab tool;
    };
    const std::vector<Case> cases = {
        {tests_event::ShowRuns{}, ContextTab::Runs},
        {tests_event::ShowTarget{.device = false}, ContextTab::Browser},
        {tests_event::ShowTarget{.device = true}, ContextTab::Devices},
    };
    for (const Case& c : cases) {
        // Set back before each case, so that the tab found afterwards comes from this event and
        // not from the previous one.
        act([&](WorkspaceScreen& sc, Cx&) { sc.context_tab = ContextTab::Files; });
        tool_event(c.event);
        EXPECT_EQ(s().context_tab, c.tool);
        EXPECT_TRUE(s().context_panel_open);
    }
}

// The question goes into a new chat, which has no id yet. The recording was bound to the old chat,
// so its chat id is cleared; otherwise it would count as another chat's and would not be shown
// beside the new one.
TEST_F(ScreenEvents, asking_an_agent_from_the_tests_tool_unfolds_a_fresh_chat_with_the_text_and_binds_the_recording) {
    const auto a = chat("A");
    open(a);
    app.set_global(UiTestRecordings{.current = UiTestRecording{.project_id = project.id, .chat_id = a}});
    act([&](WorkspaceScreen& sc, Cx&) { sc.chat_folded = true; });
    tool_event(TestsEvent{tests_event::AskAgent{.label = "Failing test", .text = "Fix test_login."}});
    EXPECT_FALSE(s().chat_folded);
    EXPECT_EQ(panel().composer().text(), "Fix test_login.");
    // Empty because the fresh chat has not been stored; the text is waiting in the composer and
    // has not been sent.
    EXPECT_EQ(s().panel_chat_id(app), std::nullopt);
    EXPECT_EQ(app.global<UiTestRecordings>().current->chat_id, std::nullopt);
}

// The event reports the wrapping as it was when the user pressed the toggle, and the screen stores
// the opposite: wrapped true is saved as "false", and false as "true".
TEST_F(ScreenEvents, the_wrap_toggle_saves_the_state_it_turns_to) {
    tool_event(DeviceLogEvent{device_log_event::WrapChanged{.wrapped = true}});
    EXPECT_EQ(stored("logcat.wrap"), "false");
    tool_event(DeviceLogEvent{device_log_event::WrapChanged{.wrapped = false}});
    EXPECT_EQ(stored("logcat.wrap"), "true");
}

TEST_F(ScreenEvents, log_lines_sent_to_the_chat_wait_in_its_composer_as_an_attachment) {
    act([&](WorkspaceScreen& sc, Cx&) { sc.chat_folded = true; });
    // The label and the text must arrive unchanged, fence included, as a snippet attachment. The
    // composer's own text is left empty.
    tool_event(
        DeviceLogEvent{device_log_event::SendToChat{.label = "logcat", .text = "Logcat from Pixel:\n```\nx\n```"}});
    EXPECT_FALSE(s().chat_folded);
    // The size is asserted first because the next line takes element 0.
    ASSERT_EQ(panel().composer().attachments.size(), 1u);
    const auto* lines = std::get_if<agent::SnippetAttachment>(&panel().composer().attachments[0].attachment);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->label, "logcat");
    EXPECT_EQ(lines->content, "Logcat from Pixel:\n```\nx\n```");
    EXPECT_EQ(panel().composer().text(), "") << "nothing goes to the agent until the user sends";
}

// Runs go the same way as log lines: one snippet attachment under the label that the event gave.
TEST_F(ScreenEvents, a_runs_text_for_the_chat_waits_in_its_composer_too) {
    tool_event(RunsEvent{runs_event::SendToChat{.label = "crash", .text = "com.example.shop crashed"}});
    ASSERT_EQ(panel().composer().attachments.size(), 1u);
    const auto* crash = std::get_if<agent::SnippetAttachment>(&panel().composer().attachments[0].attachment);
    ASSERT_NE(crash, nullptr);
    EXPECT_EQ(crash->label, "crash");
}

TEST(CrashTexts, the_summary_is_the_first_runtime_line_past_the_header_and_the_chat_gets_every_line) {
    // The first two lines are the header, the third has another tag, and so the fourth is the
    // summary. Its trailing spaces are trimmed, and the stack line after it is not used.
    const AppCrash crash{
        .process = "com.example",
        .lines = {"E AndroidRuntime: FATAL EXCEPTION: main", "E AndroidRuntime: Process: com.example, PID: 42",
                  "I ActivityManager: something else", "E AndroidRuntime: java.lang.NullPointerException: boom  ",
                  "E AndroidRuntime: \tat com.example.Main.run(Main.kt:3)"}};
    EXPECT_EQ(crash_summary(crash), "E AndroidRuntime: java.lang.NullPointerException: boom");
    // With nothing past the header there is no line to quote, so a fixed sentence takes its place.
    EXPECT_EQ(crash_summary(AppCrash{.process = "p", .lines = {"E AndroidRuntime: FATAL EXCEPTION: main"}}),
              "The app crashed");
    EXPECT_EQ(crash_chat_text("Shop", AppCrash{.process = "p", .lines = {"a", "b"}}),
              "Shop crashed on the device:\n```\na\nb\n```");
}

// The title names the app when the name is known and says "The app" otherwise. The message is the
// crash summary, which falls back to the same fixed sentence when there are no lines.
TEST_F(ScreenEvents, a_crash_is_told_with_the_apps_name_or_as_the_apps) {
    tool_event(DeviceLogEvent{device_log_event::AppCrashed{
        .crash = AppCrash{.process = "p", .lines = {"E AndroidRuntime: java.lang.IllegalStateException"}},
        .app_name = std::nullopt}});
    // The texts are looked up in what the window has drawn, so it must be drawn after the event
    // and before the checks.
    window->draw();
    EXPECT_EQ(window->text("crash-title"), "The app crashed");
    EXPECT_EQ(window->text("crash-message"), "E AndroidRuntime: java.lang.IllegalStateException");
    // Sent while the first crash is still up: the checks below find the second crash's title and
    // message under the same names.
    tool_event(DeviceLogEvent{
        device_log_event::AppCrashed{.crash = AppCrash{.process = "p", .lines = {}}, .app_name = "Shop"}});
    window->draw();
    EXPECT_EQ(window->text("crash-title"), "Shop crashed");
    EXPECT_EQ(window->text("crash-message"), "The app crashed");
    EXPECT_TRUE(window->exists("crash-to-chat"));
}

TEST_F(ScreenEvents, sending_a_crash_to_the_chat_sends_its_lines_in_a_fence) {
    auto link = std::make_shared<agent::panel_test::SilentConnection>();
    app.set_global(agent::ConnectionStarter{
        [link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
               std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
    tool_event(DeviceLogEvent{device_log_event::AppCrashed{
        .crash = AppCrash{.process = "p", .lines = {"E AndroidRuntime: boom"}}, .app_name = "Shop"}});
    window->draw();
    window->click("crash-to-chat");
    app.run_until_idle();
    // Unlike log lines, which wait in the composer, a crash is sent at once, so it is looked for
    // as a user message among the chat's entries.
    const auto& entries = panel().chat(app).entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::get<agent::UserMessage>(entries[0]).text,
              "Shop crashed on the device:\n```\nE AndroidRuntime: boom\n```");
    EXPECT_FALSE(window->exists("crash-title"));
}

TEST_F(ScreenEvents, a_stack_frame_opens_the_file_of_its_package_at_its_line) {
    std::filesystem::create_directories(folder / "lib" / "other");
    std::filesystem::create_directories(folder / "app" / "src" / "com" / "shop");
    // Both files are really written, since a frame gives just a file name and the path has to be
    // found on disk.
    std::ofstream(folder / "lib" / "other" / "Main.kt") << "x";
    std::ofstream(folder / "app" / "src" / "com" / "shop" / "Main.kt") << "x";
    tool_event(DeviceLogEvent{
        device_log_event::OpenStackFrame{.file_name = "Main.kt", .class_name = "com.shop.Main", .line = 12}});
    EXPECT_EQ(files->opened, (std::vector<Opened>{{"app/src/com/shop/Main.kt", 11}}));
}

TEST_F(ScreenEvents, explaining_the_changes_prepares_an_explanation_of_the_active_folder) {
    // The folder is no repository: the preparation's failure is told.
    tool_event(ChangesEvent{changes_event::Explain{}});
    window->draw();
    EXPECT_TRUE(window->exists("explain-failed-message"));
    // The flag must be down again after a failure, or the screen would go on looking busy.
    EXPECT_FALSE(s().explaining);
}

// The changes tool already counts lines from zero, so 4 stays 4, unlike lines from the chat or the
// tests tool.
TEST_F(ScreenEvents, a_changed_file_opens_by_its_workspace_path_and_keeps_its_path_past_the_folder_list) {
    tool_event(ChangesEvent{changes_event::OpenFile{.path = "src/main.rs", .line = 4}});
    // An index past the folder list. The path is then opened as it came, and the lookup of the
    // folder must cope with finding none.
    act([&](WorkspaceScreen& sc, Cx&) { sc.active_folder = 5; });
    tool_event(ChangesEvent{changes_event::OpenFile{.path = "lib/x.rs", .line = 0}});
    EXPECT_EQ(files->opened, (std::vector<Opened>{{"src/main.rs", 4}, {"lib/x.rs", 0}}));
}

// With an idle chat nothing is sent for the user: the notes become an attachment, and the
// instruction is put above the draft, separated by a blank line. The taken callback reports that
// the notes have gone, so it must wait for the message that carries them.
TEST_F(ScreenEvents, review_notes_wait_in_an_idle_chats_composer_beside_the_users_text_until_sent) {
    auto link = std::make_shared<agent::panel_test::SilentConnection>();
    app.set_global(agent::ConnectionStarter{
        [link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
               std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
    act([&](WorkspaceScreen& sc, Cx&) { sc.chat_folded = true; });
    // The second argument is the cursor, placed at the end of the 14 characters.
    s().chat_panel.update(
        app, [](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.edit_composer("half a thought", 14, cx); });
    int taken = 0;
    tool_event(ChangesEvent{
        changes_event::ReviewNotes{.text = "- line 3: off by one", .taken = [&](runtime::App&) { ++taken; }}});
    EXPECT_FALSE(s().chat_folded);
    EXPECT_EQ(panel().composer().text(),
              "Address the review notes attached, then say what you changed.\n\nhalf a thought");
    ASSERT_EQ(panel().composer().attachments.size(), 1u);
    const auto* note = std::get_if<agent::SnippetAttachment>(&panel().composer().attachments[0].attachment);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->label, "Review notes");
    EXPECT_EQ(note->content, "- line 3: off by one");
    // The changes page keeps them until the message carrying them goes.
    EXPECT_EQ(taken, 0);
    // Sending is what releases the notes: taken goes from 0 to 1 here and not when they were
    // attached.
    s().chat_panel.update(app, [](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.submit(cx); });
    app.run_until_idle();
    EXPECT_EQ(taken, 1);
}

// While the agent is in a turn the notes join the chat's queue instead of the composer, and the
// draft stays exactly as it was. Queuing counts as taken, so the callback runs without a submit.
TEST_F(ScreenEvents, review_notes_for_a_working_agent_go_to_it_and_leave_the_users_draft_alone) {
    auto link = std::make_shared<agent::panel_test::SilentConnection>();
    app.set_global(agent::ConnectionStarter{
        [link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
               std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
    // A first message puts the chat into a turn. The silent connection does not end it, so the
    // chat is still working when the notes arrive.
    s().chat_panel.update(app, [](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) {
        p.edit_composer("Start on the parser", 19, cx);
        p.submit(cx);
    });
    app.run_until_idle();
    ASSERT_TRUE(panel().chat(app).in_turn());
    s().chat_panel.update(
        app, [](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.edit_composer("half a thought", 14, cx); });

    int taken = 0;
    tool_event(ChangesEvent{
        changes_event::ReviewNotes{.text = "- line 3: off by one", .taken = [&](runtime::App&) { ++taken; }}});
    EXPECT_EQ(panel().composer().text(), "half a thought");
    EXPECT_TRUE(panel().composer().attachments.empty());
    EXPECT_EQ(taken, 1);
    ASSERT_EQ(panel().chat(app).queue().size(), 1u);
    EXPECT_EQ(panel().chat(app).queue()[0].text, "Address the review notes attached, then say what you changed.");
}

TEST_F(ScreenEvents, choosing_the_default_agent_reloads_the_folders_explanation_and_its_page) {
    // The changes page must exist already for its refresh to be seen.
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.ensure_tool_page(ContextTab::Changes, win(), cx); });
    auto shown = std::make_shared<ExplanationStub>();
    // Explanations are kept by folder index, so the stub is stored under the active one, where the
    // handler will look.
    act([&](WorkspaceScreen& sc, Cx&) { sc.explanation_views.insert_or_assign(sc.active_folder, shown); });
    // Making the page may have refreshed it already, so the test compares with this count rather
    // than with zero.
    const int refreshed = changes->refreshes;
    tool_event(ChangesEvent{changes_event::UseDefaultAgent{}});
    EXPECT_EQ(shown->reloads, 1);
    EXPECT_GT(changes->refreshes, refreshed);
}

// Counts the listeners still registered with it.
struct ListenedExplanation : ExplanationStub {
    // Weak pointers, so that keeping this record does not itself keep a listener alive; the
    // subscription that was handed out is the owner.
    std::vector<std::weak_ptr<runtime::detail::SubscriptionState>> listeners;
    runtime::Subscription subscribe_events(std::function<void(const ExplanationViewEvent&, runtime::App&)>) override {
        // The callback is never run, so an empty handler is enough to give the subscription a
        // state that can be watched.
        auto state = std::make_shared<runtime::detail::Handler<void()>>([] {});
        listeners.push_back(state);
        return runtime::Subscription(state);
    }
    // A listener counts while its state still exists and is active. It drops out both when the
    // subscription is destroyed and when it is merely cancelled.
    std::size_t live() const {
        return static_cast<std::size_t>(std::ranges::count_if(listeners, [](const auto& weak) {
            auto state = weak.lock();
            return state && state->active();
        }));
    }
};

// The screen keeps one subscription for the commit explanation and replaces it with each view
// handed in. If old ones stayed, events from a view no longer shown would still reach the screen.
TEST_F(ScreenEvents, only_the_commit_explanation_handed_in_last_is_listened_to) {
    std::vector<std::shared_ptr<ListenedExplanation>> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(std::make_shared<ListenedExplanation>());
        tool_event(ChangesEvent{changes_event::CommitExplanation{.view = views.back()}});
    }
    EXPECT_EQ(views[0]->live(), 0u);
    EXPECT_EQ(views[1]->live(), 0u);
    EXPECT_EQ(views[2]->live(), 1u);
    // A null view means that there is no commit explanation any more: the last listener is dropped
    // and no new one is made.
    tool_event(ChangesEvent{changes_event::CommitExplanation{.view = nullptr}});
    EXPECT_EQ(views[2]->live(), 0u);
}

// ----- The command-line form

struct FormStub : CliForm {
    // The direction of each switch in order, with true meaning into the program, so a test can
    // tell no switch from a switch back.
    std::vector<bool> switches;
    bool wanted = false;
    std::vector<std::string> sent;
    // The chat whose program took the text; none: the program did not start.
    std::optional<store::Session> taken_by;
    void switch_form(bool to_cli, gui::Window&, runtime::App&) override { switches.push_back(to_cli); }
    bool wants_cli(std::string_view, const runtime::App&) const override { return wanted; }
    // The text is recorded before the outcome is decided, so a failed start leaves a trace in sent
    // too. The outcome is set by taken_by: a session means success, and none gives an error whose
    // text the screen is expected to show.
    base::Result<store::Session> send_to_cli(const agent::SupportedAgent&, const std::filesystem::path&,
                                             const std::string&, std::string text, runtime::App&) override {
        sent.push_back(std::move(text));
        if (taken_by) return *taken_by;
        return base::fail("its CLI did not start");
    }
    void close_cli_terminal(std::int64_t, runtime::App&) override {}
    void set_folder(std::filesystem::path) override {}
};

// Goes through the form's events by calling the context's callback, as the form itself would. The
// maker must be a global before make_cli_form, and it saves the context because the callback is
// found nowhere else.
TEST_F(ScreenEvents, the_forms_events_name_the_chat_in_front_and_bring_its_tools_forward) {
    auto form = std::make_shared<FormStub>();
    std::optional<CliFormContext> made_with;
    app.set_global(CliFormMaker{.make = [&](const CliFormContext& context, gui::Window&, runtime::App&) {
        made_with = context;
        return form;
    }});
    act([&](WorkspaceScreen& sc, Cx& cx) { sc.make_cli_form(win(), cx); });
    ASSERT_TRUE(made_with);
    EXPECT_EQ(made_with->workspace_id, project.id);
    EXPECT_EQ(s().cli_form, form);

    std::vector<ScreenEvent> passed;
    auto seen = app.subscribe<ScreenEvent>(screen, [&](const ScreenEvent& e) { passed.push_back(e); });
    const auto a = chat("Made by the program");
    made_with->event(cli_form_event::ChatNamed{a}, win(), app);
    EXPECT_EQ(s().session_id, a);
    // Naming the chat must also bring it into the screen's list of sessions, not just set the id
    // in front.
    EXPECT_TRUE(std::ranges::find(*s().sessions, a, &store::Session::id) != s().sessions->end());
    {
        // The session's terminal among the terminals tool's own comes to the front.
        auto set = terminal::TerminalHub::terminals_for(app, project.id, folder);
        // Opens terminals that run cat under a small fixed environment. Cat waits for input, so
        // the terminals stay open, and the user's shell and its startup files play no part.
        auto open = [&] {
            return *set.update(app, [](terminal::WorkspaceTerminals& l, auto& lcx) {
                l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
                l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
                return l.new_terminal({}, lcx);
            });
        };
        auto first = open();
        (void)open();
        // The terminal opened last is active, at index 1. ShowTerminal names the first, so the
        // index must go back to 0.
        ASSERT_EQ(set.read(app).active, 1u);
        // The event carries a weak handle, so it doesn't keep the terminal alive.
        made_with->event(cli_form_event::ShowTerminal{first.downgrade()}, win(), app);
        EXPECT_EQ(set.read(app).active, 0u);
        EXPECT_EQ(s().context_tab, ContextTab::Terminal);
        // These are real child processes. The terminals are forgotten and their ends waited for,
        // up to ten seconds, so that none runs on into later tests.
        terminal::TerminalHub::forget(app, project.id);
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
    }
    made_with->event(cli_form_event::OpenAddress{"http://localhost:3000"}, win(), app);
    EXPECT_EQ(s().context_tab, ContextTab::Browser);
    made_with->event(cli_form_event::OpenPath{.folder = "/w", .path = "src/a.cpp", .line = 12, .column = std::nullopt},
                     win(), app);
    EXPECT_EQ(s().context_tab, ContextTab::Files);
    made_with->event(cli_form_event::TerminalsChanged{}, win(), app);
    // Five events went into the callback after the subscription was made, and five came out to the
    // subscriber, the ones that also moved a tool forward included.
    EXPECT_EQ(passed.size(), 5u);
}

// Opening a new chat leaves the form alone until the stored profiles say that the agent opens in
// its program. The setting is written between two equal events, so it must be read when the event
// comes.
TEST_F(ScreenEvents, a_new_chat_moves_into_its_program_only_for_an_agent_set_to_open_there) {
    auto form = std::make_shared<FormStub>();
    act([&](WorkspaceScreen& sc, Cx&) { sc.cli_form = form; });
    panel_event(agent::panel_event::OpenChat{std::nullopt});
    EXPECT_TRUE(form->switches.empty());

    agent::Profiles profiles;
    profiles.open_as = agent::OpenAs::Cli;
    ASSERT_TRUE(agent::write_profiles(profiles, store()));
    panel_event(agent::panel_event::OpenChat{std::nullopt});
    EXPECT_EQ(form->switches, std::vector<bool>{true});
}

// The prompt goes to the program instead of the structured chat. If the program does not start,
// the reason is shown as a notice and the structured chat is not used as a fallback; if it does,
// the review is tied to the chat that took it.
TEST_F(ScreenEvents, a_review_for_an_agent_that_opens_in_its_program_is_typed_there) {
    auto form = std::make_shared<FormStub>();
    form->wanted = true;
    act([&](WorkspaceScreen& sc, Cx&) { sc.cli_form = form; });
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.take_self_review(LocalReview{.folder = folder,
                                        .agent_id = "claude",
                                        .title = "Review",
                                        .opening_message = "Reviewing",
                                        .prompt = "Review the work.",
                                        .review_id = 4},
                            cx);
    });
    app.run_until_idle();
    EXPECT_EQ(form->sent, std::vector<std::string>{"Review the work."});
    // The form's error text is put after a fixed opening, so the user sees the cause.
    EXPECT_EQ(panel().notice(), "Could not start the review: its CLI did not start");
    EXPECT_TRUE(panel().chat(app).entries().empty()) << "the structured chat was not started";

    // A program that took it: the review is bound to that chat.
    auto review = store::insert_review(store(), project.id,
                                       store::PullKey{.host = "local", .owner = "1", .repo = "app", .number = 0},
                                       "Review", "abc", "self", "claude");
    ASSERT_TRUE(review) << review.error().with_causes();
    auto row = store::get_session(store(), chat("Review in its CLI"));
    ASSERT_TRUE(row && *row);
    // Makes the next send succeed with this session, which is the one that the review must end up
    // bound to.
    form->taken_by = **row;
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.take_self_review(LocalReview{.folder = folder,
                                        .agent_id = "claude",
                                        .title = "Review",
                                        .opening_message = "Reviewing",
                                        .prompt = "Review again.",
                                        .review_id = review->id},
                            cx);
    });
    app.run_until_idle();
    // Read from the store again, because the row returned by the insert was made before the
    // binding.
    auto bound = store::get_review(store(), review->id);
    ASSERT_TRUE(bound && *bound);
    EXPECT_EQ((*bound)->session_id, (*row)->id);
    // The notice from the failed attempt is gone once a later one succeeds.
    EXPECT_EQ(panel().notice(), std::nullopt);
}

}  // namespace
}  // namespace workspace
