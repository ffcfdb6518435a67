// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdlib>

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "platform/pty.h"
#include "platform/root.h"
#include "terminal/workspace_terminals.h"
#include "terminal_panel/embedded_run.h"
#include "terminal_panel/terminal_panel.h"
#include "terminal_views/terminal_actions.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace {

using terminal::TerminalPanel;
using terminal::WorkspaceTerminals;
using ListCx = runtime::Context<WorkspaceTerminals>;

// A stand-in for the agent transcript drawn beside a terminal.
struct FakeTranscript {
    gui::Element render(gui::Window&, runtime::Context<FakeTranscript>&) {
        return gui::div().id("fake-transcript").size_full().child(gui::text("transcript"));
    }
};

// Members are destroyed in reverse order, so `listening` goes before the `events` it fills, and
// `app` outlives the entities made in it. The callbacks capture `this`, so a harness must stay
// where it was built.
struct PanelHarness {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    qm_test::TempDir home;
    qm_test::TempDir folder;
    runtime::Entity<WorkspaceTerminals> list;
    runtime::Entity<TerminalPanel> panel;
    std::vector<terminal::TerminalPanelEvent> events;
    runtime::Subscription listening;

    PanelHarness() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        // The tests press real keys, such as ctrl-shift-5 to split and escape to close a menu,
        // which do nothing unless these bindings are installed.
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        keymap.add_bindings(terminal::terminal_key_bindings());
        app.set_global(std::move(keymap));
        kit::use_builtin_icons();
        services.install(app);
        // Held as the workspace model holds a workspace's folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
        list = app.new_entity<WorkspaceTerminals>([this] {
            WorkspaceTerminals l;
            l.folder = folder.path();
            // `cat` prints no prompt and waits for input, so a terminal stays open and its screen
            // empty whatever shell the user has.
            l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
            // A fixed environment keeps the machine's own variables out of the tests.
            l.base_env = platform::EnvironmentMap{{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}};
            return l;
        });
        panel = app.new_entity<TerminalPanel>([this](TerminalPanel::Cx& cx) {
            auto p = TerminalPanel::make(list, cx);
            // Both choices run `/bin/sh`, so the menus can be tried where bash is not installed;
            // only the labels tell them apart.
            p.set_shells([] {
                return std::vector<env::ShellChoice>{{.label = "bash", .program = "/bin/sh", .current = true},
                                                     {.label = "sh", .program = "/bin/sh"}};
            });
            return p;
        });
        listening = app.subscribe<terminal::TerminalPanelEvent>(
            panel, [this](const terminal::TerminalPanelEvent& e) { events.push_back(e); });
    }
    // Runs while the members still exist: pending work is finished first, then child processes get
    // up to ten seconds to end, and one that lingers fails the test.
    ~PanelHarness() {
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
    }
    // Goes straight to the list, past the panel, so it neither makes a view nor moves the focus.
    // The result is dereferenced unchecked: use it only where the start is bound to succeed.
    runtime::Entity<terminal::Terminal> open() {
        return *list.update(app, [](WorkspaceTerminals& l, ListCx& cx) { return l.new_terminal({}, cx); });
    }
    const WorkspaceTerminals& read() { return list.read(app); }
};

// Writes only when `QM_SCREENSHOTS` names a directory, which must already exist. A failed save is
// not reported, so pictures cannot fail a test.
void save_screenshot(gui::testing::TestWindow& w, const std::string& name) {
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        w.screenshot().save(QString::fromStdString(std::string(out) + "/" + name));
}

// The pointer is moved first so the press lands on an element already under it, and the final draw
// lets a menu that opened be found by the caller.
void right_click(gui::testing::TestWindow& w, QPointF at) {
    w.window().dispatch_mouse_move({at, std::nullopt, {}});
    w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
    w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
    w.draw();
}
QPointF centre(gui::testing::TestWindow& w, std::string_view id) { return w.bounds(id).center(); }

TEST(TerminalPanel, an_empty_workspace_offers_a_shell_and_shows_a_failed_start) {
    PanelHarness h;
    gui::testing::TestWindow w(h.app, h.panel, {800, 480});
    EXPECT_EQ(w.text("empty-state-title"), "No terminal");
    EXPECT_EQ(w.text("empty-state-description"), "Open a shell in the workspace's folder.");
    save_screenshot(w, "terminal-panel-empty.png");
    // The start fails on the list itself, without the panel's button, so the message seen below
    // must have come from the list's state.
    h.list.update(h.app, [](WorkspaceTerminals& l, ListCx& cx) {
        l.shell = [] { return terminal::ChosenShell{"/no/such/sh", {}}; };
        l.new_terminal({}, cx);
    });
    w.draw();
    EXPECT_TRUE(w.text("empty-state-description").starts_with("Could not start a shell: "));
    // Puts a working shell back, so the click below shows that an earlier failure does not block
    // the next start.
    h.list.update(h.app, [](WorkspaceTerminals& l, ListCx&) {
        l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
    });
    w.click("open-terminal");
    EXPECT_EQ(h.read().terminals.size(), 1u);
    EXPECT_TRUE(w.exists("terminal-grid"));
    EXPECT_TRUE(w.exists("close-terminal-0"));
}

// Follows one set of terminals through labels, a split, a new tab and closing. Later steps depend
// on the indices left by earlier ones, so a step added in between can shift the tabs they name.
TEST(TerminalPanel, tabs_select_close_and_show_a_split_group_side_by_side) {
    PanelHarness h;
    auto first = h.open();
    first.update(h.app, [](terminal::Terminal& t) { t.label = "build"; });
    auto second = h.open();
    second.update(h.app, [](terminal::Terminal& t) { t.title = "me@box: ~/src/app"; });
    gui::testing::TestWindow w(h.app, h.panel, {900, 480});
    EXPECT_EQ(w.text("terminal-tab-0"), "build");
    // A label set on the terminal is shown as it is; without one, the program's name is joined to
    // the last folder in the title, here `app` from `~/src/app`.
    EXPECT_EQ(w.text("terminal-tab-1"), "cat \u00b7 app");
    w.click("terminal-tab-0");
    EXPECT_EQ(h.read().active, 0u);

    // The split goes right after the front terminal: with tab 0 in front, the new one takes index
    // 1 and `second` moves to index 2.
    w.press("ctrl-shift-5");
    ASSERT_EQ(h.read().terminals.size(), 3u);
    ASSERT_EQ(h.read().groups.size(), 1u);
    // The new shell starts at the size its pane gives it, before it is drawn.
    const auto split = h.read().terminals[1];
    const std::pair started{split.read(h.app).columns, split.read(h.app).rows};
    // A size other than the default shows that the pane was measured before the shell started.
    EXPECT_NE(started.first, terminal::start_columns);
    // The first draw lays the pane out, the idle run delivers any resize that causes, and the
    // second draw shows it. An unchanged size after all three means the starting guess matched the
    // layout.
    w.draw();
    h.app.run_until_idle();
    w.draw();
    EXPECT_EQ((std::pair{split.read(h.app).columns, split.read(h.app).rows}), started);
    // So does a new tab, which fills the body alone.
    h.panel.update(h.app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) { p.open_terminal(w.window(), cx); });
    const auto tab = h.read().terminals.back();
    const std::pair opened{tab.read(h.app).columns, tab.read(h.app).rows};
    w.draw();
    h.app.run_until_idle();
    w.draw();
    EXPECT_EQ((std::pair{tab.read(h.app).columns, tab.read(h.app).rows}), opened);
    // The tab has the whole body while the split pane had about half, so its columns must be more.
    EXPECT_GT(opened.first, started.first);
    // Closing the tab leaves three terminals, and index 1 brings the split's second pane to the
    // front. That way the press on the first pane below has something to change.
    h.list.update(h.app, [&](WorkspaceTerminals& l, ListCx& cx) {
        l.close({tab.entity_id()}, cx);
        l.set_active(1, cx);
    });
    w.draw();
    // A copy, because the group is gone from the list by the end of the test while its ids are
    // still needed for the pane below.
    const auto ids = h.read().groups[0];
    const std::string split_id =
        fmt::format("terminal-split-{}-{}", static_cast<std::uint64_t>(ids[0]), static_cast<std::uint64_t>(ids[1]));
    EXPECT_TRUE(w.exists(split_id));
    EXPECT_TRUE(w.exists("terminal-tab-split-0"));
    EXPECT_TRUE(w.exists("terminal-tab-split-1"));
    EXPECT_FALSE(w.exists("terminal-tab-split-2"));
    save_screenshot(w, "terminal-panel-split.png");

    // A press in the other pane puts it in front without moving the focus.
    w.window().dispatch_mouse_down({centre(w, fmt::format("terminal-pane-{}", static_cast<std::uint64_t>(ids[0]))),
                                    gui::MouseButton::Left,
                                    {},
                                    1});
    // The front index moves from 1 to 0, which also shows that the group's first id belongs to the
    // first tab.
    EXPECT_EQ(h.read().active, 0u);

    // A busy agent asks first; cancelling keeps the terminal.
    first.update(h.app, [](terminal::Terminal& t) { t.activity = terminal::TerminalActivity::Working; });
    // The activity was set without a notification, so the badge appears only because of this
    // explicit draw.
    w.draw();
    EXPECT_TRUE(w.exists("terminal-tab-badge-0"));
    w.click("close-terminal-0");
    ASSERT_TRUE(w.exists("dialog-ok"));
    // The question names the busy terminal by its label, in curly quotes.
    EXPECT_NE(w.text("terminal-close-message")
                  .find("\u201c"
                        "build\u201d"),
              std::string::npos);
    save_screenshot(w, "terminal-panel-close-dialog.png");
    w.click("dialog-cancel");
    EXPECT_EQ(h.read().terminals.size(), 3u);
    w.click("close-terminal-0");
    w.click("dialog-ok");
    // `first` is gone, leaving the split shell at index 0 and `second` at index 1. The split shell
    // has lost its only partner, so the group is dissolved too.
    EXPECT_EQ(h.read().terminals.size(), 2u);
    EXPECT_TRUE(h.read().groups.empty()) << "a group of one is no group";
    w.click("close-terminal-1");
    EXPECT_EQ(h.read().terminals.size(), 1u) << "nothing busy: no question";
    // The panel was never told of the closing directly; the view went through its observer on the
    // list.
    EXPECT_FALSE(h.panel.read(h.app).has_view(first.entity_id())) << "views go with their terminals";
}

// The panel under another element that can hold the keyboard, as the editor does.
struct PanelUnderEditor {
    runtime::Entity<TerminalPanel> panel;
    gui::FocusHandle editor;
    gui::Element render(gui::Window&, runtime::Context<PanelUnderEditor>&) {
        return gui::div()
            .size_full()
            .flex_col()
            .child(gui::div().id("editor").h(gui::px(40)).track_focus(editor))
            .child(gui::div().grow().flex_col().child(gui::view(panel)));
    }
};

// Runs with `Focus::Leave` first and `Focus::Take` second. In the other order the terminal would
// already have the keyboard, and leaving it alone could not be told from taking it.
TEST(TerminalPanel, a_command_run_by_the_program_leaves_the_keyboard_where_it_was) {
    PanelHarness h;
    auto host = h.app.new_entity<PanelUnderEditor>([&] { return PanelUnderEditor{h.panel, {}}; });
    gui::testing::TestWindow w(h.app, host, {800, 480});
    // A copy of the handle still refers to the same focus target, so it can be used after the
    // borrowed host is let go.
    const gui::FocusHandle editor = host.read(h.app).editor;
    editor.focus(w.window());
    auto run = [&](terminal::Focus focus) {
        auto opened = h.panel.update(h.app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) {
            return p.run_in_named_terminal("Build log", "cat", std::nullopt, focus, w.window(), cx);
        });
        w.draw();
        return opened;
    };
    // `view_for` would make a missing view, but a view just made has no focus, so asking cannot
    // turn a false answer into a true one.
    auto focused = [&](const runtime::Entity<terminal::Terminal>& t) {
        return h.panel.update(h.app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) {
            return p.view_for(t, cx).read(h.app).focus_handle().is_focused(w.window());
        });
    };
    auto quiet = run(terminal::Focus::Leave);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(w.exists("terminal-grid")) << "the terminal shows";
    EXPECT_TRUE(editor.is_focused(w.window()));
    EXPECT_FALSE(focused(*quiet));
    auto asked = run(terminal::Focus::Take);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(focused(*asked));
}

// Three terminals are opened and the last is right-clicked, the one place where closing to the
// right has nothing to act on but closing the others does.
TEST(TerminalPanel, the_tab_menu_closes_others_and_to_the_right) {
    PanelHarness h;
    h.open();
    h.open();
    auto last = h.open();
    gui::testing::TestWindow w(h.app, h.panel, {900, 480});
    right_click(w, centre(w, "terminal-tab-2"));
    ASSERT_TRUE(w.exists("popup-menu"));
    EXPECT_TRUE(w.enabled("popup-menu-item-0"));
    EXPECT_FALSE(w.enabled("popup-menu-item-2")) << "nothing right of the last tab";
    // Closes the others: of three terminals only the clicked one may remain, and its id is checked
    // because the count alone would not tell which survived.
    w.click("popup-menu-item-1");
    ASSERT_EQ(h.read().terminals.size(), 1u);
    EXPECT_EQ(h.read().terminals[0].entity_id(), last.entity_id());

    // The empty part of the strip after a tab: an empty menu.
    right_click(w, centre(w, "terminal-tab-0"));
    // The menu of the remaining tab is dismissed first, so the next right click starts without an
    // old menu or its items on screen.
    w.press("escape");
    w.draw();
    EXPECT_FALSE(w.exists("popup-menu"));
    const QRectF strip = w.bounds("terminal-tab-strip");
    // Four pixels inside the strip's right edge, well past the single tab left.
    right_click(w, {strip.right() - 4, strip.center().y()});
    // With no tab under the pointer the target is cleared, so the menu cannot act on the tab that
    // was clicked before.
    EXPECT_FALSE(h.panel.read(h.app).menu_target());
    EXPECT_FALSE(w.exists("popup-menu-item-0"));
}

TEST(TerminalPanel, the_new_terminal_and_split_menus_offer_the_shells) {
    PanelHarness h;
    const auto shells = std::vector<env::ShellChoice>{{.label = "bash", .program = "/bin/sh", .current = true},
                                                      {.label = "zsh", .program = "/bin/sh"}};
    gui::testing::TestWindow w(h.app, h.panel, {900, 480});
    // Turns a menu into lines of text so a whole menu compares in one step: `---` is a separator,
    // `>` a submenu, `#` a heading, and a plain label an ordinary item.
    auto describe = [&](const kit::PopupMenu& m) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < m.entry_count(); ++i) {
            const auto kind = m.entry_kind(i);
            out.push_back(kind == kit::PopupMenu::Kind::Separator ? "---"
                          : kind == kit::PopupMenu::Kind::Submenu ? "> " + m.entry_item(i).label
                          : kind == kit::PopupMenu::Kind::Heading ? "# " + m.entry_item(i).label
                                                                  : m.entry_item(i).label);
        }
        return out;
    };
    // Builds the menu without opening it, so cases that would take much setup on screen can be
    // given as plain values.
    auto built = [&](const kit::PopupMenu::Fill& f) {
        return describe(kit::PopupMenu::build(w.window(), h.app, f).read(h.app));
    };
    const auto weak = h.panel.downgrade();
    // With a single folder there is nothing to choose but the shell, so each shell is an item. The
    // one marked `current` gets the `(default)` suffix.
    EXPECT_EQ(built([&](kit::PopupMenu m, gui::Window&, auto&) {
                  return TerminalPanel::new_terminal_menu(weak, {{"one", "/a"}}, "/a", shells, std::move(m));
              }),
              (std::vector<std::string>{"# New terminal", "bash (default)", "zsh"}));
    // With two folders each shell becomes a submenu, leaving the folder to be picked inside it.
    EXPECT_EQ(
        built([&](kit::PopupMenu m, gui::Window&, auto&) {
            return TerminalPanel::new_terminal_menu(weak, {{"one", "/a"}, {"two", "/b"}}, "/a", shells, std::move(m));
        }),
        (std::vector<std::string>{"# New terminal", "> bash (default)", "> zsh"}));
    // A full group offers no split at all, only the way to take it apart. The id 3 belongs to no
    // terminal; it only has to be present for the unsplit item to appear.
    EXPECT_EQ(built([&](kit::PopupMenu m, gui::Window&, auto&) {
                  return TerminalPanel::split_menu(weak, {.split_first = runtime::EntityId{3}, .can_split = false},
                                                   shells, std::move(m));
              }),
              (std::vector<std::string>{"Unsplit (each in its own tab)"}));
    // For a remote folder the shells passed in are left out and a single plain `Split` stands in
    // their place.
    EXPECT_EQ(built([&](kit::PopupMenu m, gui::Window&, auto&) {
                  return TerminalPanel::split_menu(
                      weak, {.split_first = runtime::EntityId{3}, .can_split = true, .remote = true}, shells,
                      std::move(m));
              }),
              (std::vector<std::string>{"Split", "---", "Unsplit (each in its own tab)"}));

    // Through the button: the second shell opens in the workspace's folder.
    w.click("new-terminal");
    ASSERT_TRUE(w.exists("popup-menu"));
    save_screenshot(w, "terminal-panel-new-menu.png");
    // The heading counts as item 0, so bash is item 1 and sh item 2.
    w.click("popup-menu-item-2");
    ASSERT_EQ(h.read().terminals.size(), 1u);
    EXPECT_EQ(h.read().terminals[0].read(h.app).name, "sh");
}

// Walks through the whole exchange: the check lets the button appear, the click only asks, and the
// holder answers by handing over a view, which goes when its terminal closes.
TEST(TerminalPanel, the_transcript_shows_beside_an_agent_terminal) {
    PanelHarness h;
    auto agent = h.open();
    gui::testing::TestWindow w(h.app, h.panel, {900, 480});
    EXPECT_FALSE(w.exists("terminal-transcript")) << "no check, no entry";
    h.panel.update(h.app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) {
        // Accepts one terminal by id, so the same check must refuse the plain shell opened later.
        p.set_transcript_check([id = agent.entity_id()](const runtime::Entity<terminal::Terminal>& t,
                                                        const runtime::App&) { return t.entity_id() == id; },
                               cx);
    });
    w.draw();
    EXPECT_EQ(w.tooltip_of("terminal-transcript"), "Show the agent's transcript beside it");
    w.click("terminal-transcript");
    // The click changes nothing in the panel but sends an event; the test then plays the holder's
    // part and calls `set_transcript` itself.
    ASSERT_EQ(h.events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<terminal::panel_event::ToggleTranscript>(h.events[0]));
    auto transcript = h.app.new_entity<FakeTranscript>();
    h.panel.update(h.app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) {
        p.set_transcript(agent.entity_id(), gui::AnyView(transcript), cx);
    });
    w.draw();
    EXPECT_EQ(w.tooltip_of("terminal-transcript"), "Hide the agent's transcript");
    EXPECT_TRUE(w.exists("fake-transcript"));
    // Two pixels either way leave room for rounding in the layout.
    EXPECT_NEAR(w.bounds("terminal-transcript-pane").width(), 260, 2);
    // As an agent's launch names it, with the mark its hooks set while it works.
    agent.update(h.app, [](terminal::Terminal& t, runtime::Context<terminal::Terminal>& cx) {
        t.title = t.name = "Claude Code";
        t.label = "Claude Code";
        t.activity = terminal::TerminalActivity::Working;
        // The fields are set directly, so the event and the notification have to be sent by hand
        // for those listening to the terminal to hear of the change.
        cx.emit(terminal::TerminalEvent::StatusChanged);
        cx.notify();
    });
    h.app.run_until_idle();
    w.draw();
    EXPECT_TRUE(w.exists("terminal-tab-loader-0"));
    save_screenshot(w, "terminal-panel-transcript.png");
    // The new shell comes to the front, and the check refuses it, so the button goes although the
    // agent's transcript is still held.
    h.open();
    w.draw();
    EXPECT_FALSE(w.exists("terminal-transcript")) << "a plain shell in front";
    h.list.update(h.app, [&](WorkspaceTerminals& l, ListCx& cx) { l.close({agent.entity_id()}, cx); });
    // The observer's pruning is delivered by the app's queue, so the transcript is looked for only
    // after it has run.
    h.app.run_until_idle();
    EXPECT_FALSE(h.panel.read(h.app).has_transcript(agent.entity_id()));
}

}  // namespace

namespace {

TEST(EmbeddedRun, a_program_runs_in_a_view_of_its_own_and_a_failed_start_is_the_status) {
    PanelHarness h;
    gui::testing::TestWindow w(h.app, h.panel, {600, 300});
    terminal::EmbeddedRun run;
    std::vector<std::pair<terminal::TerminalEvent, std::uint8_t>> heard;
    // Captures `heard` by reference, so the handler must not be called once this test's locals are
    // gone.
    auto handler = [&](terminal::TerminalEvent e, std::uint8_t follow_up, runtime::App&) {
        heard.emplace_back(e, follow_up);
    };
    const platform::EnvironmentMap env{{"PATH", "/usr/bin:/bin"}};
    // A program that cannot be started leaves a message in `failure` and makes no view.
    terminal::run_in_terminal(run, "/no/such/ssh-add", {"key"}, 7, handler, w.window(), h.app, env);
    ASSERT_TRUE(run.failure);
    EXPECT_TRUE(run.failure->starts_with("Could not start /no/such/ssh-add: ")) << *run.failure;
    EXPECT_FALSE(run.view);

    // Uses the same `run` again, which shows that a new start clears the earlier failure. The 7 is
    // a value handed back to the handler and has nothing to do with the exit status 3.
    terminal::run_in_terminal(run, "/bin/sh", {"-c", "printf 'Passphrase: '; exit 3"}, 7, handler, w.window(), h.app,
                              env);
    EXPECT_FALSE(run.failure);
    ASSERT_TRUE(run.view);
    const auto t = run.view->read(h.app).terminal();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Real time limits the wait to ten seconds, because the child is a real process. Each round
    // also moves the app's own clock 50 ms, so work waiting on its timers can go on.
    while (!t.read(h.app).exited && std::chrono::steady_clock::now() < end) {
        h.app.run_until([&] { return t.read(h.app).exited; }, std::chrono::milliseconds(20));
        h.app.advance_clock(std::chrono::milliseconds(50));
    }
    // What the program printed can still be read after it has exited.
    EXPECT_NE(t.read(h.app).screen_text().find("Passphrase:"), std::string::npos);
    ASSERT_FALSE(heard.empty());
    // Only the last event is checked, since others may come before the exit; it must carry the 7
    // given at the start.
    EXPECT_EQ(heard.back(), std::pair(terminal::TerminalEvent::Exited, std::uint8_t{7}));
}

}  // namespace
