/*
 * Checks how a workspace screen and its chat composer work together: captures of the visible
 * surface, workflows recorded in Chrome, theme prompts, and sessions carried over from a terminal
 * agent. The fixture opens one project in a main window; tests change the root view or a screen
 * through in_root and on_screen, then read the result back through s, panel and attached. Both
 * helpers run the app until idle before returning, so work queued by an update is done when an
 * expectation reads it. Fake surfaces are put straight into the screen's tool pages, and the tests
 * steer them through fields the screen reads later.
 */
#include <gtest/gtest.h>

#include <ranges>

#include <QImage>

#include "agent/hub/workspace_chats.h"
#include "agent/records/thread_entry.h"
#include "agent/setup/installed.h"
#include "gui/view.h"
#include "store/sessions.h"
#include "workspace/root/actions.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/root/windows.h"
#include "workspace/screen/capture_to_chat.h"
#include "workspace/screen/chat_commands.h"
#include "workspace/screen/workflow_to_chat.h"

namespace workspace {
namespace {

// The least that can be wrapped in an AnyView. FakeSurface has to return some view, and no test
// here looks at what it draws.
struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div(); }
};

// A browser page or device screen that shows `frame` once it has one.
class FakeSurface final : public LiveSurfacePage {
public:
    explicit FakeSurface(gui::AnyView view) : m_view(std::move(view)) {}
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return m_view; }
    std::optional<QImage> current_frame(const runtime::App&) const override { return frame; }
    bool surface_live(const runtime::App&) const override { return live; }
    void send_marked_screenshot(gui::Window&, runtime::App&) override { ++marked; }

    // Empty until a test sets it, which is the state of a surface that exists but has no picture
    // yet.
    std::optional<QImage> frame;
    // Independent of `frame`: a surface that has a picture but is not live is passed over by the
    // capture.
    bool live = true;
    int marked = 0;

private:
    gui::AnyView m_view;
};

// The fill is needed because a QImage made from a size starts with uninitialized pixels.
QImage picture() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// Holds one project opened in the main window. The helpers find the root and the screen through
// `id` on each call, so a test may drop a workspace between calls without leaving them a stale
// pointer.
class ScreenSurface : public testing::RootTest {
protected:
    ScreenSurface() {
        // The list of installed agents is reached without the app and can outlive one test, so it
        // is forgotten here and again in the destructor.
        agent::installed_list().forget();
        init_workspace(app);
        project = folder_workspace("app");
        auto entry = open_workspace_window(app, project.id);
        // Fatal gtest assertions cannot be used in a constructor, so this check is a non-fatal
        // one.
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
        in_root([&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, project.id, win, cx); });
    }
    ~ScreenSurface() override {
        // Goes through the screens the root still holds instead of `project.id` alone, because a
        // test can bring in a further workspace, as the drafted workflow does with the chats' one.
        for (std::int64_t workspace : root_of(id).screens | std::views::keys)
            agent::ChatHub::remove_workspace(app, workspace);
        agent::installed_list().forget();
    }
    // Runs `fn` with the root view, its window and its context. If the update fails, ASSERT_TRUE
    // leaves only this helper and the calling test goes on.
    template <class F>
    void in_root(F&& fn) {
        ASSERT_TRUE(update_in_window(app, id, fn));
        app.run_until_idle();
    }
    // Without an id the fixture's own project is meant. `at` throws for a workspace that has no
    // screen, so a wrong id ends the test instead of adding an empty entry.
    template <class F>
    void on_screen(F&& fn, std::optional<std::int64_t> workspace = std::nullopt) {
        root_of(id).screens.at(workspace.value_or(project.id)).update(app, [&](WorkspaceScreen& s, auto& cx) {
            fn(s, cx);
        });
        app.run_until_idle();
    }
    const WorkspaceScreen& s(std::optional<std::int64_t> workspace = std::nullopt) {
        return root_of(id).screens.at(workspace.value_or(project.id)).read(app);
    }
    const agent::ChatPanel& panel(std::optional<std::int64_t> workspace = std::nullopt) {
        return s(workspace).chat_panel.read(app);
    }
    gui::Window& win() { return test_window(id).window(); }
    // Bypasses the page makers and returns the page the screen also holds, so the test can change
    // its picture afterwards. A second call for the same tool replaces the page.
    std::shared_ptr<FakeSurface> surface(ContextTab tool) {
        auto page = std::make_shared<FakeSurface>(gui::AnyView(app.new_entity<Blank>()));
        on_screen([&](WorkspaceScreen& sc, auto&) { sc.tool_pages[tool] = page; });
        return page;
    }
    // The attachments' names in the composer.
    std::vector<std::string> attached(std::optional<std::int64_t> workspace = std::nullopt) {
        // Keeps the composer's order and any doubles, so comparing the whole vector catches both a
        // missing and a repeated attachment. Kinds other than file and snippet are left out.
        std::vector<std::string> names;
        for (const auto& a : panel(workspace).composer().attachments) {
            if (const auto* file = std::get_if<agent::FileAttachment>(&a.attachment)) {
                names.push_back(file->display_name);
                // A file attachment is only a path, so the picture's being on disk is checked
                // here, once for all tests that list attachments.
                EXPECT_TRUE(std::filesystem::exists(file->path)) << file->path;
                EXPECT_TRUE(a.image);
            } else if (const auto* text = std::get_if<agent::SnippetAttachment>(&a.attachment)) {
                names.push_back(text->label);
            }
        }
        return names;
    }

    store::Project project;
    std::uint64_t id = 0;
};

// Each case starts from empty tool pages and an empty composer. The rule shows best with a device
// that is not live: Devices is in front, its surface is skipped, and the search goes on to the
// browser, which gives "browser screenshot".
TEST_F(ScreenSurface, the_capture_action_takes_the_visible_surface_or_the_first_with_a_picture) {
    struct Case {
        std::string name;
        ContextTab front;
        bool pane_open;
        bool browser;
        bool device;
        bool device_live;
        std::vector<std::string> attached;
        // Counts requests for the surface's own marked screenshot. In the table it is 0 wherever
        // the screen attaches a picture itself.
        int browser_marked;
        int device_marked;
    };
    const Case cases[] = {
        {"browser in front sends its own marked screenshot", ContextTab::Browser, true, true, true, true, {}, 1, 0},
        {"devices in front, pane closed: the device picture",
         ContextTab::Devices,
         false,
         true,
         true,
         true,
         {"device screenshot"},
         0,
         0},
        {"files in front, only a browser", ContextTab::Files, true, true, false, false, {"browser screenshot"}, 0, 0},
        {"devices in front, device not live",
         ContextTab::Devices,
         false,
         true,
         true,
         false,
         {"browser screenshot"},
         0,
         0},
        {"no surface at all", ContextTab::Files, true, false, false, false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Surfaces of the previous case would otherwise still be found, and the case without any
        // surface would get a picture.
        on_screen([](WorkspaceScreen& sc, auto&) { sc.tool_pages.clear(); });
        std::shared_ptr<FakeSurface> browser = c.browser ? surface(ContextTab::Browser) : nullptr;
        std::shared_ptr<FakeSurface> device = c.device ? surface(ContextTab::Devices) : nullptr;
        if (browser) browser->frame = picture();
        if (device) {
            device->frame = picture();
            device->live = c.device_live;
        }
        on_screen([&](WorkspaceScreen& sc, auto& cx) {
            sc.context_tab = c.front;
            sc.context_panel_open = c.pane_open;
            // Folded away: the capture brings the chat back.
            sc.chat_folded = c.pane_open;
            // The layout fields were written directly, so the screen has to be told that they
            // changed.
            sc.layout_changed(cx);
            sc.chat_panel.update(app, [](agent::ChatPanel& p, auto& pcx) { p.set_attachments({}, pcx); });
        });
        // Goes in through the window, so the action's route to the screen is tested along with the
        // capture.
        win().dispatch_action(CaptureToChat{});
        app.run_until_idle();
        EXPECT_EQ(attached(), c.attached);
        if (!c.attached.empty()) {
            EXPECT_FALSE(s().chat_folded);
        }
        EXPECT_EQ(browser ? browser->marked : 0, c.browser_marked);
        EXPECT_EQ(device ? device->marked : 0, c.device_marked);
        // A capture that finds nothing to picture says why.
        const bool nothing = c.attached.empty() && c.browser_marked == 0 && c.device_marked == 0;
        // Compared in both directions: a missing notice fails, and so does one shown beside a
        // capture that worked.
        EXPECT_EQ(test_window(id).exists("capture-to-chat"), nothing);
        if (nothing) {
            EXPECT_EQ(test_window(id).text("capture-to-chat"), agent::no_screenshot);
        }
    }
}

// Follows the capture from the composer to the screen and past the screen's end, when the
// callbacks have to answer false instead of reaching for something that is gone.
TEST_F(ScreenSurface, the_composer_asks_the_screen_for_its_capture_until_the_screen_is_gone) {
    auto browser = surface(ContextTab::Browser);
    // A surface without a picture yet gives nothing.
    s().chat_panel.update(app, [](agent::ChatPanel& p, auto& pcx) { p.add_screenshot(pcx); });
    app.run_until_idle();
    EXPECT_TRUE(attached().empty());
    // The screen holds the same object, so the next capture finds the picture without any further
    // notice.
    browser->frame = picture();
    s().chat_panel.update(app, [](agent::ChatPanel& p, auto& pcx) { p.add_screenshot(pcx); });
    app.run_until_idle();
    EXPECT_EQ(attached(), std::vector<std::string>{"browser screenshot"});
    // Refers into the composer's attachment list, so it must not be used after the list is emptied
    // below.
    const auto& file = std::get<agent::FileAttachment>(panel().composer().attachments[0].attachment).path;
    EXPECT_EQ(file.parent_path().filename(), "captures");
    EXPECT_TRUE(file.filename().string().starts_with("browser-"));

    // Handed over again, the sources are replaced, not doubled.
    on_screen([](WorkspaceScreen& sc, auto& cx) { hand_context_sources(sc, cx); });
    // Emptying the composer first makes the count tell: one source attaches 1 picture, a source
    // registered twice would attach 2.
    s().chat_panel.update(app, [](agent::ChatPanel& p, auto& pcx) {
        p.set_attachments({}, pcx);
        p.add_screenshot(pcx);
    });
    app.run_until_idle();
    EXPECT_EQ(attached().size(), 1u);

    // Made from a weak handle, so holding the callback does not keep the screen alive once its
    // workspace is dropped.
    auto callback = screen_capture_callback(root_of(id).screens.at(project.id).downgrade());
    // A chat beside a window of the workspace finds the screen by its workspace.
    auto beside = workspace_capture_callback(project.id);
    EXPECT_TRUE(callback(app));
    EXPECT_TRUE(beside(app));
    EXPECT_FALSE(workspace_capture_callback(project.id + 1)(app));
    in_root([&](Workspace& w, gui::Window& window, auto& cx) { w.drop_workspace(project.id, window, cx); });
    EXPECT_FALSE(callback(app));
    EXPECT_FALSE(beside(app));
}

TEST_F(ScreenSurface, the_composer_offers_the_tabs_shared_in_chrome) {
    EXPECT_TRUE(panel().offers_shared_tabs());
    // Without the link to Chrome the reading ends with nothing to attach.
    s().chat_panel.update(app, [](agent::ChatPanel& p, auto& pcx) { p.load_shared_tabs(false, pcx); });
    // Has to be read before run_until_idle, because the reading ends in there.
    EXPECT_TRUE(panel().shared_tabs_loading());
    app.run_until_idle();
    EXPECT_FALSE(panel().shared_tabs_loading());
    EXPECT_TRUE(attached().empty());
}

// A workflow without steps still gets its heading line and the newline after it. Steps are
// numbered from 1, and no newline follows the last.
TEST(Workflows, texts_for_the_test_and_the_schedule) {
    const Workflow none{.name = "Empty", .start_url = "https://example.test/", .steps = {}};
    EXPECT_EQ(workflow_body(none), "A workflow recorded in Chrome, starting at https://example.test/:\n");
    // The second step has nothing but a type and falls back to the general "Press a key", while
    // the first is described by its text and selector.
    const Workflow two{.name = "Sign up",
                       .start_url = "https://a.test",
                       .steps = {base::Json{{"type", "click"}, {"selector", "#join"}, {"text", "Join"}},
                                 base::Json{{"type", "press"}}}};
    EXPECT_EQ(workflow_body(two),
              "A workflow recorded in Chrome, starting at https://a.test:\n1. Click \u201cJoin\u201d (#join)\n2. Press "
              "a key");
    EXPECT_EQ(workflow_label(two), "Workflow: Sign up");
    EXPECT_EQ(workflow_schedule_name(two), "Run \u201cSign up\u201d");
    EXPECT_TRUE(
        workflow_schedule_prompt(two).starts_with("Run the Chrome workflow \u201cSign up\u201d with "
                                                  "chrome_run_workflow, then tell me"));
}

// With no current workspace and the bridge view in front, the draft has to find a workspace
// itself: it takes the one in `scratch_id`, makes it current and turns the front view to it.
TEST_F(ScreenSurface, a_workflow_test_is_drafted_in_the_chats_workspace_when_none_is_in_front) {
    in_root([&](Workspace& w, gui::Window&, auto&) { w.current.reset(); });
    show_front_view_of_main(FrontView::bridge());
    const Workflow workflow{.name = "Sign up",
                            .start_url = "https://a.test",
                            .steps = {base::Json{{"type", "navigate"}, {"url", "https://a.test"}}}};
    in_root([&](Workspace& w, gui::Window& window, auto& cx) {
        workflow_to_chat(WorkflowMode::PrepareTest, workflow, window, w, cx);
    });
    const std::optional<std::int64_t> chats = root_of(id).scratch_id;
    ASSERT_TRUE(chats);
    EXPECT_EQ(root_of(id).current, chats);
    EXPECT_EQ(root_of(id).front, FrontView::workspace());
    EXPECT_EQ(panel(chats).composer().text(), workflow_test_instruction);
    EXPECT_EQ(attached(chats), std::vector<std::string>{"Workflow: Sign up"});
    EXPECT_EQ(std::get<agent::SnippetAttachment>(panel(chats).composer().attachments[0].attachment).content,
              "A workflow recorded in Chrome, starting at https://a.test:\n1. The page moves to https://a.test");
    EXPECT_TRUE(panel(chats).chat(app).entries().empty());  // nothing sent
}

// One entry is enough for a chat to count as begun, so the pushed notice makes the first draft
// open a new thread. That thread is still empty, so the second draft joins it: two attachments,
// but the instruction only once.
TEST_F(ScreenSurface, a_workflow_test_unfolds_the_chat_takes_a_new_one_over_a_begun_chat_and_adds_no_second_prompt) {
    on_screen([](WorkspaceScreen& sc, auto& cx) {
        sc.chat_folded = true;
        sc.layout_changed(cx);
        sc.chat_panel.read(cx).thread().update(
            cx.app(), [](agent::ChatThread& t, auto& tcx) { t.push_entry(agent::notice("Begun", false), tcx); });
    });
    const auto begun = panel().thread().entity_id();
    auto draft = [&](std::string name) {
        const Workflow workflow{.name = std::move(name), .start_url = "https://a.test", .steps = {}};
        in_root([&](Workspace& w, gui::Window& window, auto& cx) {
            workflow_to_chat(WorkflowMode::PrepareTest, workflow, window, w, cx);
        });
    };
    draft("One");
    EXPECT_FALSE(s().chat_folded);
    EXPECT_NE(panel().thread().entity_id(), begun);
    const auto fresh = panel().thread().entity_id();
    draft("Two");
    EXPECT_EQ(panel().thread().entity_id(), fresh);  // an empty chat takes the draft
    // Full equality is needed here, since a second copy of the instruction would still pass a
    // check of its beginning.
    EXPECT_EQ(panel().composer().text(), workflow_test_instruction);
    EXPECT_EQ(attached(), (std::vector<std::string>{"Workflow: One", "Workflow: Two"}));
}

TEST_F(ScreenSurface, a_workflow_run_is_scheduled_only_with_a_workspace_in_front) {
    const Workflow workflow{.name = "Sign up", .start_url = "https://a.test", .steps = {}};
    auto schedule = [&] {
        in_root([&](Workspace& w, gui::Window& window, auto& cx) {
            workflow_to_chat(WorkflowMode::ScheduleRun, workflow, window, w, cx);
        });
    };
    std::vector<std::pair<std::int64_t, std::string>> opened;
    // Records the workspace and the name instead of opening anything.
    app.set_global(ScheduleOpener{.open_new_schedule = [&](runtime::WeakEntity<Workspace>, std::int64_t workspace,
                                                           std::string name, std::string, gui::Window&,
                                                           runtime::App&) { opened.emplace_back(workspace, name); }});
    schedule();
    EXPECT_EQ(opened, (std::vector<std::pair<std::int64_t, std::string>>{{project.id, "Run \u201cSign up\u201d"}}));
    in_root([&](Workspace& w, gui::Window&, auto&) { w.current.reset(); });
    // The count stays at 1, so without a current workspace the request is dropped and does not
    // fall back to another workspace.
    schedule();
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ScreenSurface, chat_commands_reach_the_panel) {
    // A changed workspace record reaches the panel and its chats.
    store::Project renamed = project;
    // Only the copy's name changes. Its id stays the same, so the screen is still found under
    // `project.id`.
    renamed.name = "Renamed";
    on_screen([&](WorkspaceScreen& sc, auto& cx) { sc.apply_workspace(renamed, win(), cx); });
    EXPECT_EQ(panel().workspace().name, "Renamed");
    EXPECT_EQ(panel().chats().read(app).info.name, "Renamed");

    // The theme prompt goes into the composer in front of what the user was
    // writing, which stays.
    s().chat_panel.update(app, [](agent::ChatPanel& p, auto& pcx) { p.edit_composer("old", 3, pcx); });
    on_screen([](WorkspaceScreen& sc, auto& cx) { design_theme_in_chat("Design a theme", sc, cx); });
    EXPECT_EQ(panel().composer().text(), "Design a theme\n\nold");
    EXPECT_EQ(panel().focus(), agent::PanelFocus::Composer);

    // A chat running in its command line gets the prompt passed on instead.
    std::vector<std::string> passed;
    auto watch = app.subscribe<agent::ChatPanelEvent>(s().chat_panel, [&](const agent::ChatPanelEvent& e) {
        if (const auto* pass = std::get_if<agent::panel_event::PassToCli>(&e)) passed.push_back(pass->text);
    });
    s().chat_panel.update(app, [](agent::ChatPanel& p, auto& pcx) { p.enter_cli({}, pcx); });
    on_screen([](WorkspaceScreen& sc, auto& cx) { design_theme_in_chat("Another theme", sc, cx); });
    EXPECT_EQ(passed, std::vector<std::string>{"Another theme"});
    // The draft is unchanged: a prompt is either passed on or written into the composer, not both.
    EXPECT_EQ(panel().composer().text(), "Design a theme\n\nold");
}

// The chat is folded first so that the unfolding can be seen. The notice takes its title and
// `from_agent` from the request, while the id "claude" appears as the agent's full name.
TEST_F(ScreenSurface, a_terminal_agents_session_goes_on_in_the_chat_column_with_its_recap_announced) {
    on_screen([](WorkspaceScreen& sc, auto& cx) {
        sc.chat_folded = true;
        sc.layout_changed(cx);
    });
    on_screen([](WorkspaceScreen& sc, auto& cx) {
        continue_terminal_session(
            {.agent_id = "claude", .title = "Fix login", .from_agent = "Codex", .recap = "What happened so far"}, sc,
            cx);
    });
    EXPECT_FALSE(s().chat_folded);
    // An ASSERT because `back()` on an empty list is undefined behaviour.
    ASSERT_FALSE(panel().chat(app).entries().empty());
    EXPECT_EQ(std::get<agent::NoticeEntry>(panel().chat(app).entries().back()).text,
              "Continuing \u201cFix login\u201d from Codex. Claude Code gets a recap with your first message.");
    EXPECT_EQ(panel().focus(), agent::PanelFocus::Composer);
}

// With the list closed, a reload leaves it empty although a session exists. With the list open,
// the same call brings in the session added since.
TEST_F(ScreenSurface, a_reloaded_chat_list_refreshes_only_a_past_chats_list_on_screen) {
    auto made = store::create_session(store(), project.id, "Listed", "claude");
    ASSERT_TRUE(made);
    on_screen([](WorkspaceScreen& sc, auto& cx) { sc.reload_sessions(cx); });
    EXPECT_TRUE(panel().history().empty());

    s().chat_panel.update(app, [](agent::ChatPanel& p, auto& pcx) { p.toggle_history(pcx); });
    app.run_until_idle();
    ASSERT_TRUE(panel().history_open());
    const std::size_t before = panel().history().size();
    ASSERT_TRUE(store::create_session(store(), project.id, "Later", "claude"));
    on_screen([](WorkspaceScreen& sc, auto& cx) { sc.reload_sessions(cx); });
    EXPECT_EQ(panel().history().size(), before + 1);
}

}  // namespace
}  // namespace workspace
