#include "workspace/root/windows.h"
#include "platform/drive_map.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_panel.h"
#include "agent/panel/kept_draft.h"
#include "agent/thread/kept_chats.h"
#include "artifact_server/kinds.h"
#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "boards/document.h"
#include "boards/hub.h"
#include "documents/file_view/file_view.h"
#include "files/project_watcher.h"
#include "remote/drive_looks.h"
#include "repo/changes_panel.h"
#include "repo/repo.h"
#include "repo_views/note_dialog.h"
#include "store/kept_beside.h"
#include "store/kept_typing.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/sessions.h"
#include "studio_picture/encode.h"
#include "studio_picture/picture_document.h"
#include "test_support/refused_settings.h"
#include "workspace/app/app_actions.h"
#include "workspace/companion/board_window.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/page_close.h"
#include "workspace/companion/studio_window.h"
#include "workspace/root/actions.h"
#include "workspace/root/chat_quit.h"
#include "workspace/root/open_paths.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/root/unkept_quit.h"
#include "workspace/root/window_close.h"
#include "workspace/schedules/automation.h"
#include "workspace/schedules/schedules_view.h"
#include "workspace/screen/tests/served_drive.h"
#include "workspace/screen/tool_pages.h"
#include "workspace/screen/tools.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {
namespace {

using testing::RootTest;

class StartUp : public RootTest {
protected:
    using RootTest::RootTest;
    // Opens the main window as the program's start does.
    const Workspace& start(std::optional<std::int64_t> show = std::nullopt) {
        auto entry = open_workspace_window(app, show);
        EXPECT_TRUE(entry) << entry.error().with_causes();
        remember_main_window(app, *entry);
        app.run_until_idle();
        window_id = entry->window_id;
        return root_of(window_id);
    }
    std::uint64_t window_id = 0;
};

TEST_F(StartUp, a_first_run_makes_the_chats_workspace_and_keeps_it_in_front) {
    const Workspace& w = start();
    ASSERT_TRUE(w.scratch_id);
    ASSERT_EQ(w.workspaces.size(), 1u);
    EXPECT_EQ(w.workspaces[0].id, *w.scratch_id);
    EXPECT_EQ(w.current, w.scratch_id);
    EXPECT_EQ(w.front, FrontView::workspace());
    // The workspace's screen is drawn, with its chat column.
    EXPECT_TRUE(test_window(window_id).exists("composer-input"));
}

TEST_F(StartUp, the_last_workspace_is_shown_behind_the_board_unless_one_is_asked_for) {
    const auto a = folder_workspace("a");
    const auto b = folder_workspace("b");
    write("workspace.last_project", std::to_string(a.id));
    {
        const Workspace& w = start();
        EXPECT_EQ(w.current, a.id);
        EXPECT_EQ(w.front, FrontView::bridge());
        EXPECT_EQ(stored("workspace.front_view"), "\"bridge\"");
        // Newest first; the Chats workspace was made last.
        ASSERT_EQ(w.workspaces.size(), 3u);
        EXPECT_EQ(w.workspaces[1].id, b.id);
        EXPECT_EQ(w.workspaces[2].id, a.id);
    }
    close(window_id);

    // A window for one workspace keeps it in front, whatever was saved.
    const Workspace& w = start(b.id);
    EXPECT_EQ(w.current, b.id);
    EXPECT_EQ(w.front, FrontView::workspace());
}

TEST_F(StartUp, saved_choices_that_do_not_hold_fall_back_to_their_defaults) {
    const auto a = folder_workspace("a");
    const auto gone = folder_workspace("gone");
    auto chat = store::create_session(store(), a.id, "Kept", "agent");
    ASSERT_TRUE(chat);
    ASSERT_TRUE(store::remove_project(store(), gone.id));
    write("workspace.last_project", std::to_string(gone.id));
    write("workspace.front_view", "\"workspace\"");
    write("workspace.sidebar_collapsed", "\"yes\"");
    write("workspace.sidebar_settled", "[" + std::to_string(chat->id) + ",999]");

    const Workspace& w = start();
    // The first listed workspace stands in for the one removed.
    EXPECT_EQ(w.current, w.workspaces.front().id);
    EXPECT_EQ(w.front, FrontView::workspace());
    EXPECT_FALSE(w.sidebar_collapsed);
    EXPECT_EQ(w.settled, (std::set<std::int64_t>{chat->id}));
}

TEST_F(StartUp, the_board_stays_in_front_with_nothing_to_show) {
    // A file where the scratch folders go: the Chats workspace cannot be made.
    write("workspace.front_view", "\"workspace\"");
    std::ofstream(store::workspaces_dir()) << "in the way";
    const Workspace& w = start();
    EXPECT_FALSE(w.scratch_id);
    EXPECT_TRUE(w.workspaces.empty());
    EXPECT_EQ(w.front, FrontView::bridge());
    EXPECT_FALSE(w.current);
}

TEST_F(RootTest, the_main_window_is_opened_once_and_falls_back_to_the_oldest_open_one) {
    EXPECT_FALSE(main_window(app));
    std::uint64_t first_id = 0;
    {
        // Only the window keeps its root view once these go.
        auto first = main_window_or_open(app);
        ASSERT_TRUE(first);
        first_id = first->window->id();
        auto again = main_window_or_open(app);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->window->id(), first_id);
        EXPECT_EQ(windows.size(), 1u);
    }

    const auto a = folder_workspace("a");
    auto second = open_workspace_window(app, std::nullopt);
    ASSERT_TRUE(second);
    auto third = open_workspace_window(app, std::nullopt);
    ASSERT_TRUE(third);
    Windows::set_shown(app, a.id, first_id);

    close(first_id);
    // The registry still holds the closed window, but it no longer counts.
    EXPECT_FALSE(Windows::workspace_of(app, first_id));
    auto main = main_window(app);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->window->id(), second->window_id);

    EXPECT_EQ(Windows::workspaces(app).size(), 2u);
    EXPECT_TRUE(app.global<Windows>().shown.empty());
}

TEST_F(RootTest, the_window_in_front_and_chats_from_windows_without_a_root_view) {
    const auto a = folder_workspace("a");
    auto first = open_workspace_window(app, std::nullopt);
    auto second = open_workspace_window(app, std::nullopt);
    ASSERT_TRUE(first && second);
    remember_main_window(app, *first);
    active = second->window_id;
    EXPECT_EQ(front_workspace_window(app)->window->id(), second->window_id);
    active.reset();
    EXPECT_EQ(front_workspace_window(app)->window->id(), first->window_id);

    // A companion window has no root view: the main window shows the chat.
    auto chat = store::create_session(store(), a.id, "Fix it", "claude");
    ASSERT_TRUE(chat);
    show_chat_entry_in_window(app, 424242, a.id, chat->id);
    app.run_until_idle();
    const Workspace& main = root_of(first->window_id);
    EXPECT_EQ(main.current, a.id);
    EXPECT_EQ(main.screens.at(a.id).read(app).active_session(), chat->id);
}

TEST_F(RootTest, a_window_that_cannot_open_is_not_registered) {
    refuse_windows = true;
    auto opened = main_window_or_open(app);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().with_causes(), "The workspace window could not be opened: No display.");
    EXPECT_TRUE(Windows::workspaces(app).empty());
}

TEST(NotificationTargets, read_each_form_and_refuse_bad_numbers) {
    using K = NotificationTarget::Kind;
    struct Case {
        std::string_view text;
        std::optional<NotificationTarget> target;
    };
    const Case cases[] = {
        {"chat-12-34", NotificationTarget{K::Chat, 12, 34, {}}},
        {"chat-+12-34", NotificationTarget{K::Chat, 12, 34, {}}},
        {"chat-12", std::nullopt},
        {"chat-12-", std::nullopt},
        {"chat-12-x", std::nullopt},
        {"terminal-agent-7-", NotificationTarget{K::TerminalAgent, 7, 0, ""}},
        {"terminal-agent-7-pane-2", NotificationTarget{K::TerminalAgent, 7, 0, "pane-2"}},
        {"schedule-9", NotificationTarget{K::Schedule, 9, 0, {}}},
        {"schedule-", std::nullopt},
        {"todo-5", NotificationTarget{K::Todo, 5, 0, {}}},
        {"todo--5", NotificationTarget{K::Todo, -5, 0, {}}},
        {"todo-+-5", std::nullopt},
        {"todo-99999999999999999999", std::nullopt},
        {"inbox", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_notification_target(c.text), c.target) << c.text;
}

TEST_F(RootTest, a_chat_target_opens_a_window_for_its_workspace) {
    const auto a = folder_workspace("a");
    auto chat = store::create_session(store(), a.id, "Fix it", "claude");
    ASSERT_TRUE(chat);
    open_notification_target(app, "chat-" + std::to_string(a.id) + "-" + std::to_string(chat->id));
    app.run_until_idle();
    auto main = main_window(app);
    ASSERT_TRUE(main);
    const Workspace& w = main->workspace.read(app);
    EXPECT_EQ(w.current, a.id);
    EXPECT_EQ(w.screens.at(a.id).read(app).active_session(), chat->id);

    // A to-do without a workspace only brings the window forward.
    auto todo = store::add_todo(store(), std::nullopt, "Call back", std::nullopt);
    ASSERT_TRUE(todo);
    open_notification_target(app, "todo-" + std::to_string(todo->id));
    EXPECT_EQ(windows.size(), 1u);
}

// The desktop's click reaches the program through the handler the schedule
// engine installs.
// A document whose unsaved copy cannot be written: its folder's parent is a
// file, as a full disk refuses it.
runtime::Entity<documents::FileView> document_with_no_kept_copy(runtime::TestApp& app,
                                                                const std::filesystem::path& folder) {
    const std::filesystem::path blocker = folder / "full";
    std::ofstream(blocker) << "";
    const std::filesystem::path file = folder / "notes.txt";
    std::ofstream(file) << "hello\n";
    auto kept = std::make_shared<const documents::KeptCopies>(blocker / "unsaved");
    auto doc = app.new_entity<documents::FileView>([&](documents::FileView::Cx& cx) {
        return documents::FileView(
            cx,
            documents::DocumentOptions{.path = file, .home = documents::LoneFileFolder::of_file(file), .kept = kept});
    });
    app.run_until_idle();
    doc.read(app).editor().update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        ASSERT_TRUE(e.buffer().edit({editor::Splice{editor::Range{5, 5}, "!"}}));
        e.take_changes(cx);
    });
    app.run_until_idle();
    app.advance_clock(documents::FileView::keep_pause);
    app.run_until_idle();
    return doc;
}

// The keeper's file can still be written: the quit hands the changes over
// instead of asking, touching only its own document's text (one an earlier
// start could not put back stays). A later question cancelled takes them
// back; answered, the quit ends with them kept, and with what was typed
// after the hand-over while that question was up.
TEST_F(StartUp, quitting_hands_unsaved_changes_with_no_kept_copy_to_the_keeper_when_it_can) {
    start();
    install_unkept_quit_question(app);
    const std::string earlier_key = std::string(unkept_document_prefix) + "00000000000000e1";
    const std::string earlier = "kept by an earlier start";
    store::keep_typed(store(), earlier_key, {{std::string(unkept_document_field), earlier}});
    auto doc = document_with_no_kept_copy(app, data.path());
    ASSERT_TRUE(doc.read(app).unkept_reason());
    // Stands in for a question after this one.
    bool later_asks = true;
    const std::function<bool(runtime::App&)> before = app.global<QuitCheck>().may_quit;
    app.set_global(QuitCheck{.may_quit = [before, &later_asks](runtime::App& a) { return before(a) && !later_asks; }});
    // The document's own text, and whether the earlier one is still there.
    const auto kept = [&] {
        (void)store::finish_keeping_typed(std::chrono::seconds(5));
        store::TypedFields all = kept_unkept_documents(store());
        const bool earlier_kept = all.contains(earlier_key) && all.at(earlier_key) == earlier;
        all.erase(earlier_key);
        EXPECT_LE(all.size(), 1u);
        return std::pair(earlier_kept, all.empty() ? std::string() : all.begin()->second);
    };

    auto& w = test_window(window_id);
    for (int round = 0; round < 2; ++round) {
        end_program(app, Ending::Asked);
        app.run_until_idle();
        w.draw();
        EXPECT_FALSE(w.exists("quit-unkept"));
        EXPECT_FALSE(app.is_quitting());
        const auto [earlier_kept, handed] = kept();
        EXPECT_TRUE(earlier_kept);
        EXPECT_NE(handed.find("hello!"), std::string::npos) << handed;
        if (round == 0) {
            quit_cancelled(app);
            EXPECT_EQ(kept(), std::pair(true, std::string()));
        }
    }

    // Typed while the later question is up.
    doc.read(app).editor().update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        ASSERT_TRUE(e.buffer().edit({editor::Splice{editor::Range{6, 6}, "?"}}));
        e.take_changes(cx);
    });
    app.run_until_idle();
    later_asks = false;
    end_program(app, Ending::Asked);
    app.run_until_idle();
    EXPECT_TRUE(app.is_quitting());
    const auto [earlier_kept, handed] = kept();
    EXPECT_TRUE(earlier_kept);
    EXPECT_NE(handed.find("hello!?"), std::string::npos) << handed;
}

// Nothing can keep the changes (a file stands where the keeper's files go,
// here and in the runtime folder): quitting asks first, and goes ahead once
// the user says so. A window of ours that stays above the others, as the
// quick chat does, steps down while the question is up, the question's
// window in front, and goes back up when the quit is cancelled.
TEST_F(StartUp, quitting_asks_about_unsaved_changes_nothing_can_keep) {
    start();
    install_unkept_quit_question(app);
    std::ofstream(data.path() / "unsaved-chats") << "full";
    const std::filesystem::path elsewhere = *store::kept_elsewhere_folder(store());
    std::filesystem::remove_all(elsewhere);
    std::ofstream(elsewhere) << "full";
    auto doc = document_with_no_kept_copy(app, data.path());
    ASSERT_TRUE(doc.read(app).unkept_reason());

    auto& w = test_window(window_id);
    w.window().show();
    QWidget on_top;
    on_top.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    on_top.setAttribute(Qt::WA_ShowWithoutActivating);
    on_top.show();
    const auto stays_on_top = [&] { return on_top.windowFlags().testFlag(Qt::WindowStaysOnTopHint); };
    const auto ask = [&] {
        end_program(app, Ending::Asked);
        app.run_until_idle();
        w.draw();
        return w.exists("quit-unkept");
    };
    ASSERT_TRUE(ask());
    EXPECT_NE(w.text("quit-unkept").find("notes.txt"), std::string::npos) << w.text("quit-unkept");
    EXPECT_FALSE(stays_on_top());
    EXPECT_TRUE(on_top.isVisible());
    w.click("quit-unkept-cancel");
    app.run_until_idle();
    EXPECT_FALSE(app.is_quitting());
    EXPECT_TRUE(stays_on_top());
    EXPECT_TRUE(on_top.isVisible());
    ASSERT_TRUE(ask());
    EXPECT_FALSE(stays_on_top());
    w.click("quit-unkept-confirm");
    app.run_until_idle();
    std::filesystem::remove(elsewhere);
    EXPECT_TRUE(app.is_quitting());
}

// Nothing can be written for the next start (a file stands where the kept
// typing and the files' copies go, as a full disk refuses both): the quit
// asks once, naming the draft and the file it loses, its reasons each said
// once as the innermost cause, never the program's own probe file.
TEST_F(StartUp, quitting_with_nowhere_to_keep_asks_once_naming_each_thing_it_loses) {
    start();
    install_unkept_quit_question(app);
    install_chat_quit_question(app);
    std::ofstream(data.path() / "unsaved-chats") << "full";
    // The runtime folder, where the kept files go next, refuses too.
    const std::filesystem::path elsewhere = *store::kept_elsewhere_folder(store());
    std::filesystem::remove_all(elsewhere);
    std::ofstream(elsewhere) << "full";
    auto doc = document_with_no_kept_copy(app, data.path());
    const std::string file_reason = doc.read(app).unkept_reason().value_or("");
    ASSERT_FALSE(file_reason.empty());
    qm_test::refuse_settings(store(), true);
    auto& w = test_window(window_id);
    w.click("composer-input");
    w.type("Look at the flaky test");
    app.run_until_idle();
    (void)store::finish_keeping_typed(std::chrono::seconds(5));
    ASSERT_EQ(store::unwritten_typed().forms, 1u);

    end_program(app, Ending::Asked);
    std::vector<std::string> asked;
    for (int turns = 0; turns < 4 && !app.is_quitting(); ++turns) {
        app.run_until_idle();
        w.draw();
        for (const char* question : {"quit-unsaved-chats", "quit-unkept"}) {
            if (!w.exists(question)) continue;
            asked.push_back(w.text(question));
            if (const char* out = std::getenv("QM_SCREENSHOTS"))
                w.screenshot().save(QString(out) + "/quit-nowhere-to-keep.png");
            w.click(std::string(question) + "-confirm");
        }
    }
    qm_test::refuse_settings(store(), false);
    std::filesystem::remove(elsewhere);
    ASSERT_TRUE(app.is_quitting());
    ASSERT_EQ(asked.size(), 1u) << "one question for all of it";
    const std::string& text = asked.front();
    for (const std::string& named : {std::string("the draft of a new chat"), std::string("notes.txt"), file_reason})
        EXPECT_NE(text.find(named), std::string::npos) << named << " in " << text;
    EXPECT_EQ(text.find(file_reason), text.rfind(file_reason)) << "said once: " << text;
    for (const char* inner : {"probe-", "(", ".)", ".."}) EXPECT_EQ(text.find(inner), std::string::npos) << text;
    // The log's last word says the draft was not kept.
    const std::string said = what_the_quit_kept(app);
    EXPECT_NE(said.find("0 of 1 form(s) is kept, the rest is lost"), std::string::npos) << said;
}

// Two workspace windows; the main one shows a file whose changes no kept
// copy holds (a file stands where the copies go) and a chat no workspace's
// list holds whose words the store refused. Closed by the window manager
// beside the other window, it asks about just those, in itself, and the
// program goes on; the last workspace window's close is the quit's.
TEST_F(StartUp, a_workspace_window_closed_beside_another_asks_about_what_goes_with_it_alone) {
    const auto a = folder_workspace("a");
    std::ofstream(data.path() / "folders" / "a" / "notes.txt") << "hello\n";
    std::ofstream(data.path() / "unsaved") << "in the way";
    ToolPageMakers makers;
    makers.files = [this](const PageContext& context, gui::Window& window, runtime::App& a) {
        return make_files_page(context, window, a, store());
    };
    app.set_global(std::move(makers));
    start(a.id);
    auto other = open_workspace_window(app, std::nullopt);
    ASSERT_TRUE(other);
    auto& main = test_window(window_id);
    main.window().show();
    test_window(other->window_id).window().show();
    const runtime::Entity<WorkspaceScreen> screen = root_of(window_id).screens.at(a.id);
    screen.update(app, [&](WorkspaceScreen& s, WorkspaceScreen::Cx& cx) {
        s.open_file_at("notes.txt", 0, 5, main.window(), cx);
    });
    main.draw();
    ASSERT_TRUE(screen.read(app).files_panel->take_focus(main.window(), app));
    main.type("!");
    main.advance(documents::FileView::keep_pause);
    ASSERT_EQ(screen.read(app).files_panel->unkept_files(app).size(), 1u);

    const store::Session row = store::create_session(store(), a.id, "Only here", "claude").value();
    auto chats = agent::ChatHub::workspace_chats_for(app, store(), a);
    auto thread = agent::ChatThread::from_stored(
        app, agent::chat_services(app, store()), agent::chat_spec_of(chats.read(app).info),
        agent::ChatAgent::from(*agent::supported_agent("claude")), row, agent::StoredChat{});
    screen.read(app).chat_panel.update(
        app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.set_thread(thread, cx); });
    ASSERT_TRUE(store().lock_conn()->execute_batch(
        "CREATE TEMP TRIGGER locked BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
    thread.update(app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
        t.push_entry(agent::UserMessage{"said once", {}, std::nullopt}, cx);
        t.save_entries(cx);
    });
    main.draw();
    ASSERT_TRUE(thread.read(app).unsaved());

    QWidget* frame = main.window().widget()->window();
    const auto close_by_the_window_manager = [&] {
        QCloseEvent close;
        QCoreApplication::sendEvent(frame, &close);
        main.draw();
        return close.isAccepted();
    };
    EXPECT_FALSE(close_by_the_window_manager());
    ASSERT_TRUE(main.exists(close_window_question));
    const std::string asked = main.text(close_window_question);
    for (const char* named : {"notes.txt", "\u201cOnly here\u201d", "database is locked", "loses"})
        EXPECT_NE(asked.find(named), std::string::npos) << named << " in " << asked;
    // The reason is the innermost cause, its path said once, in a sentence of its own.
    const std::string in_the_way = (data.path() / "unsaved").string() + " is in the way.";
    EXPECT_NE(asked.find(in_the_way), std::string::npos) << asked;
    EXPECT_EQ(asked.find((data.path() / "unsaved").string()), asked.find(in_the_way)) << "said once: " << asked;
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        main.screenshot().save(QString(out) + "/close-reason-once.png");
    main.click(std::string(close_window_question) + "-cancel");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(app.is_quitting());

    // A chat the workspace's list holds lives on past the window: only the file is named.
    chats.update(app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) { c.insert(cx, row.id, thread); });
    const HeldAlone held = held_alone(app, window_id, &root_of(window_id));
    EXPECT_TRUE(held.chats.empty());
    EXPECT_EQ(held.files, std::vector<std::string>{"notes.txt"});

    EXPECT_FALSE(close_by_the_window_manager());
    main.click(std::string(close_window_question) + "-confirm");
    main.draw();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(app.is_quitting());

    // The window left is the last workspace window: its close is the quit's.
    QWidget* last = test_window(other->window_id).window().widget()->window();
    QCloseEvent close;
    QCoreApplication::sendEvent(last, &close);
    EXPECT_FALSE(close.isAccepted());
    app.run_until_idle();
    EXPECT_TRUE(app.is_quitting());
}

// A started program with a stored chat "Waiting words" whose message waits
// for its turn, no agent started.
class StartUpWithAWaitingChat : public StartUp {
protected:
    std::int64_t waiting_chat(std::string text) {
        const auto a = folder_workspace("a");
        const store::Session row = store::create_session(store(), a.id, "Waiting words", "claude").value();
        auto chats = agent::ChatHub::workspace_chats_for(app, store(), a);
        auto thread = agent::ChatThread::from_stored(
            app, agent::chat_services(app, store()), agent::chat_spec_of(chats.read(app).info),
            agent::ChatAgent::from(*agent::supported_agent("claude")), row, agent::StoredChat{});
        thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            // A restore holds the message back, with no agent started.
            t.restore_checkpoint("no-such-checkpoint", std::nullopt, cx);
            agent::QueuedPrompt waiting;
            waiting.text = std::move(text);
            waiting.title = "later";
            t.submit_message(std::move(waiting), nullptr, cx);
        });
        chats.update(app,
                     [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) { c.insert(cx, row.id, thread); });
        app.run_until_idle();
        EXPECT_EQ(thread.read(app).queue().size(), 1u);
        return row.id;
    }
};

TEST_F(StartUpWithAWaitingChat, quitting_asks_about_messages_chats_have_not_sent_then_the_questions_after_it) {
    start();
    waiting_chat("later");

    int later_asked = 0;
    bool later_lets_go = false;
    const auto later = [&](runtime::App&) {
        ++later_asked;
        return later_lets_go;
    };
    EXPECT_FALSE(may_quit_losing_chat_input(app, later));
    auto& w = test_window(window_id);
    w.draw();
    ASSERT_TRUE(w.exists("quit-chats"));
    EXPECT_NE(w.text("quit-chats").find("\u201cWaiting words\u201d"), std::string::npos) << w.text("quit-chats");
    w.click("quit-chats-cancel");
    app.run_until_idle();
    EXPECT_EQ(later_asked, 0);
    // A question after this one that asks holds the quit back for its own answer.
    EXPECT_FALSE(may_quit_losing_chat_input(app, later));
    w.draw();
    w.click("quit-chats-confirm");
    app.run_until_idle();
    EXPECT_EQ(later_asked, 1);
    EXPECT_FALSE(app.is_quitting());
    // The later question answered Quit walks the road again: this one is not asked twice.
    EXPECT_TRUE(may_quit_losing_chat_input(app, later));
    // Cancelled instead, the next quit asks again.
    quit_cancelled(app);
    later_lets_go = true;
    EXPECT_FALSE(may_quit_losing_chat_input(app, later));
    w.draw();
    w.click("quit-chats-confirm");
    app.run_until_idle();
    EXPECT_EQ(later_asked, 2);
    EXPECT_TRUE(app.is_quitting());
}

TEST_F(StartUp, quitting_asks_about_a_chat_the_store_has_not_taken) {
    start();
    const auto a = folder_workspace("a");
    auto row = store::create_session(store(), a.id, "Locked out", "claude");
    ASSERT_TRUE(row) << row.error().with_causes();
    auto chats = agent::ChatHub::workspace_chats_for(app, store(), a);
    auto thread = agent::ChatThread::from_stored(
        app, agent::chat_services(app, store()), agent::chat_spec_of(chats.read(app).info),
        agent::ChatAgent::from(*agent::supported_agent("claude")), *row, agent::StoredChat{});
    chats.update(app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) { c.insert(cx, row->id, thread); });
    ASSERT_TRUE(
        store().lock_conn()->execute_batch("CREATE TEMP TRIGGER locked BEFORE INSERT ON messages BEGIN SELECT "
                                           "RAISE(ABORT, 'database is locked'); END;"));
    thread.update(app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
        t.push_entry(agent::UserMessage{"kept words", {}, std::nullopt}, cx);
        t.save_entries(cx);
    });
    app.run_until_idle();
    ASSERT_TRUE(thread.read(app).unsaved());

    int later_asked = 0;
    const auto later = [&](runtime::App&) {
        ++later_asked;
        return true;
    };
    EXPECT_TRUE(may_quit_losing_chat_input(app, later)) << "no unsent words";
    EXPECT_FALSE(may_quit_losing_unsaved_chats(app, later));
    auto& w = test_window(window_id);
    w.draw();
    ASSERT_TRUE(w.exists("quit-unsaved-chats"));
    const std::string asked = w.text("quit-unsaved-chats");
    EXPECT_NE(asked.find("\u201cLocked out\u201d"), std::string::npos) << asked;
    EXPECT_NE(asked.find("database is locked"), std::string::npos) << asked;
    EXPECT_NE(asked.find("beside the database"), std::string::npos) << asked;
    // Return takes the safe answer: Cancel is the default button.
    EXPECT_TRUE(w.focused("quit-unsaved-chats-cancel"));
    w.press("enter");
    app.run_until_idle();
    EXPECT_EQ(later_asked, 0);
    EXPECT_FALSE(app.is_quitting());
    EXPECT_FALSE(may_quit_losing_unsaved_chats(app, later));
    w.draw();
    w.click("quit-unsaved-chats-confirm");
    app.run_until_idle();
    EXPECT_EQ(later_asked, 1);
    EXPECT_TRUE(app.is_quitting());

    // What the store refused is beside it, and the next start stores it.
    ASSERT_TRUE(store().lock_conn()->execute_batch("DROP TRIGGER locked"));
    EXPECT_EQ(agent::store_kept_chats(store()).stored, 1u);
    auto kept = store::messages_of_session(store(), row->id);
    ASSERT_TRUE(kept) << kept.error().with_causes();
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_NE(kept->front().body.find("kept words"), std::string::npos) << kept->front().body;
}

TEST_F(StartUpWithAWaitingChat, a_signal_keeps_a_chats_waiting_message_for_the_next_start_to_find) {
    start();
    const std::int64_t chat = waiting_chat("Then run the tests\nand tell me");

    // The road a SIGTERM takes: nobody is asked, and the write is done
    // before it returns.
    quit_unasked(app);
    EXPECT_TRUE(app.is_quitting());
    EXPECT_EQ(what_the_quit_kept(app), "what was unsaved is kept");
    EXPECT_EQ(agent::draft_from_fields(store::kept_typed(store(), agent::chat_input_key(chat))).text,
              "Then run the tests\nand tell me");
}

// Every ending of the program with each kind of work the store refuses
// (a held database): after the next start the work is back, or the quit's
// question named it as lost. A sent turn under a lock, a composer's draft
// under a lock, and the sent turn again where nothing can be kept beside
// the database (a full disk), which only a question can tell; an unexported
// studio edit under a lock, which only its question holds back; a file's
// changes whose copy cannot be written, with the store refusing too, beside
// another file's typed within the copy's pause; and,
// under a lock, a new schedule's form and a review note's dialog, each
// typed into and left open; and a board's note typed just before, still in
// its page's typing pause, which the page's settling saves or, where no page
// is reached, what the page handed over as it was typed keeps; and a sent
// turn under a lock in a chat that only a studio window's panel holds.
enum class Work : std::uint8_t {
    SentTurn,
    ComposerDraft,
    SentTurnOnAFullDisk,
    StudioEdit,
    UnkeptFile,
    ScheduleForm,
    ReviewNote,
    BoardNote,
    CompanionChat
};

// Typed text that its form keeps as it is typed: no question is asked for it.
bool kept_as_typed(Work work) {
    return work == Work::ComposerDraft || work == Work::ScheduleForm || work == Work::ReviewNote;
}

// A board's page, drawn by nothing here: what it holds is the test's.
struct BoardPage {
    gui::Element render(gui::Window&, runtime::Context<BoardPage>&) { return gui::div().size_full(); }
};

// A call of a board's page to its kind, as the board's script makes it;
// its answer's status.
int board_page_call(boards::BoardKind& kind, const artifacts::Artifact& board, std::string call, std::string text,
                    std::string base) {
    const artifacts::HttpRequest request{.method = "POST",
                                         .path = "/_artifact/whiteboard/" + call,
                                         .query = {},
                                         .headers = {},
                                         .body = base::to_json_text(base::Json{{"text", text}, {"base", base}}),
                                         .keep_alive = false};
    artifacts::Room room;
    const auto answer = kind.serve(artifacts::KindRequest{.page = 1,
                                                          .artifact_id = board.manifest.id,
                                                          .folder = board.folder,
                                                          .request = request,
                                                          .room = room,
                                                          .owner = true,
                                                          .may_change = true});
    return answer ? answer->status : 0;
}

std::string board_file_text(const artifacts::Artifact& board) {
    std::ifstream in(board.folder / "site" / "board.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a repository's changes panel listens to; nothing changes here.
struct NoWatcher {};
struct NoChange {};

class EveryEnding : public StartUp, public ::testing::WithParamInterface<std::tuple<Ending, Work>> {};

TEST_P(EveryEnding, keeps_what_the_store_refused_or_names_it_in_the_question) {
    const auto [ending, work] = GetParam();
    start();
    // Whether the main window still stood when the quit's keeping was over:
    // it goes as the keeping starts, which may wait out a hold on the database.
    QWidget* main_frame = test_window(window_id).window().widget()->window();
    main_frame->show();
    std::optional<bool> shown_after_the_keeping;
    const runtime::Subscription at_quit =
        app.on_quit([&](runtime::App&) { shown_after_the_keeping = main_frame->isVisible(); });
    studio_window::install_companion_windows(app);
    install_unkept_quit_question(app);
    install_page_quit_question(app);
    install_chat_quit_question(app);
    const auto a = folder_workspace("a");
    const std::filesystem::path kept_folder = data.path() / "unsaved-chats";
    std::filesystem::path elsewhere;
    std::int64_t chat = 0;
    std::string draft_key;
    const std::filesystem::path picture = data.path() / "shot.png";
    const auto studio_entry = [&]() -> const studio_window::StudioWindows::Entry* {
        const auto* registry = app.try_global<studio_window::StudioWindows>();
        if (!registry || registry->by_path.empty()) return nullptr;
        return &registry->by_path.begin()->second;
    };
    // The copies of a file's changes would go below a file: none is written.
    const std::filesystem::path blocker = data.path() / "full";
    const std::filesystem::path notes = data.path() / "notes.txt";
    const auto copies = std::make_shared<const documents::KeptCopies>(blocker / "unsaved");
    runtime::Entity<documents::FileView> document;
    const std::filesystem::path todo = data.path() / "todo.txt";
    runtime::Entity<documents::FileView> fresh;
    runtime::Entity<schedules::SchedulesView> schedule_form;
    runtime::Entity<repo::ChangesPanel> changes;
    artifacts::Artifact board;
    const std::string board_note =
        R"({"version":1,"title":"Plan","elements":[{"id":"n1","type":"sticky","text":"Call the lab"}]})";
    std::shared_ptr<PageClose> board_close;
    const std::filesystem::path repo_folder = data.path() / "folders" / "a";
    const std::string notes_key = "changes.notes." + repo_folder.string();
    if (work == Work::UnkeptFile) {
        qm_test::refuse_settings(store(), true);
        std::ofstream(blocker) << "";
        // A file of one line opened alone, "!" typed at the line's end.
        const auto typed_into = [&](const std::filesystem::path& file, std::string_view line) {
            std::ofstream(file) << line << "\n";
            auto opened = app.new_entity<documents::FileView>([&](documents::FileView::Cx& cx) {
                return documents::FileView(
                    cx, documents::DocumentOptions{
                            .path = file, .home = documents::LoneFileFolder::of_file(file), .kept = copies});
            });
            app.run_until_idle();
            opened.read(app).editor().update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
                EXPECT_TRUE(e.buffer().edit({editor::Splice{editor::Range{line.size(), line.size()}, "!"}}));
                e.take_changes(cx);
            });
            app.run_until_idle();
            return opened;
        };
        document = typed_into(notes, "hello");
        app.advance_clock(documents::FileView::keep_pause);
        app.run_until_idle();
        ASSERT_TRUE(document.read(app).unkept_reason());
        // Typed within the pause as the program ends: no keep of it has
        // answered, refused or not.
        fresh = typed_into(todo, "milk");
        ASSERT_FALSE(fresh.read(app).unkept_reason());
    } else if (work == Work::StudioEdit) {
        qm_test::refuse_settings(store(), true);
        std::ofstream(picture, std::ios::binary)
            << *studio::encode_picture(studio::Picture(20, 10), studio::Format::Png, 85, false);
        ASSERT_TRUE(studio_window::open_studio_window(picture, std::nullopt, app));
        app.run_until_idle();
        const auto& image =
            std::get<studio_window::StudioWindow::Image>(studio_entry()->view.upgrade().read(app).editor());
        image.editor.read(app).document().update(app, [](studio::ImageDocument& doc) {
            studio::ImageEdit next = doc.edit();
            next.resize = studio::Size{.width = 10, .height = 5};
            doc.history.record("resize", next);
        });
    } else if (work == Work::ScheduleForm) {
        qm_test::refuse_settings(store(), true);
        auto& w = test_window(window_id);
        schedule_form = schedules::SchedulesView::open({}, a.id, std::nullopt, w.window(), app);
        w.draw();
        w.click("schedule-new");
        w.click("schedule-name");
        w.type("Morning summary");
        w.click("every-Weekly");
        w.click("schedule-time");
        w.press("ctrl-a");
        w.type("07:30");
        app.run_until_idle();
    } else if (work == Work::ReviewNote) {
        qm_test::refuse_settings(store(), true);
        ASSERT_EQ(std::system(("git init -q " + repo_folder.string()).c_str()), 0);
        auto repo = repo::Repo::create<NoChange>(app, app.new_entity<NoWatcher>(), repo_folder);
        changes = repo::ChangesPanel::create(app, repo);
        changes.update(app, [&](repo::ChangesPanel& p, auto& cx) {
            p.keep_notes_in(cx, store::TypedKeep{.store = store(), .key = notes_key});
        });
        auto& w = test_window(window_id);
        repo_views::open_note_dialog(w.window(), app, changes.downgrade(),
                                     repo::NoteTarget{.path = "a.txt", .start_line = 1, .end_line = 1});
        w.draw();
        w.click("note-text");
        w.type("Rename it");
        app.run_until_idle();
    } else if (work == Work::BoardNote) {
        artifacts::Hub::init(data.path() / "library", app, std::make_shared<artifacts::Servers>());
        app.run_until_idle();
        boards::init_boards(app);
        board_window::install_board_windows(app);
        auto hub = boards::Boards::global(app);
        ASSERT_TRUE(hub);
        auto made = app.block_on(hub->update(
            app, [](boards::Boards& b, boards::Boards::Cx& cx) { return b.create("Plan", std::nullopt, cx); }));
        ASSERT_TRUE(made && *made);
        board = **made;
        const std::shared_ptr<boards::BoardKind> kind = hub->read(app).kind();
        const std::string base = boards::file_mark(board_file_text(board));
        auto opened =
            open_companion_window(app, gui::AnyView(app.new_entity<BoardPage>()), CompanionKind::Board, "Board");
        ASSERT_TRUE(opened);
        // The note is typed and handed over at once, its save still in the
        // page's typing pause: asked to settle, the page saves it, then
        // answers, as the board's script does.
        ASSERT_EQ(board_page_call(*kind, board, "unsent", board_note, base), 200);
        auto page = std::make_shared<std::weak_ptr<PageClose>>();
        board_close = PageClose::install(
            **opened,
            [page, kind, board, base, board_note](runtime::App& a) {
                a.defer([page, kind, board, base, board_note](runtime::App& later) {
                    const int saved = board_page_call(*kind, board, "save", board_note, base);
                    if (auto close = page->lock()) close->page_settled(saved == 200, later);
                });
                return true;
            },
            app);
        *page = board_close;
        board_close->page_ready();
    } else if (work == Work::ComposerDraft) {
        qm_test::refuse_settings(store(), true);
        auto& w = test_window(window_id);
        w.click("composer-input");
        w.type("Look at the flaky test");
        app.run_until_idle();
        for (const auto& panel : agent::open_chat_panels(app)) draft_key = panel.read(app).fresh_input_key();
        ASSERT_FALSE(draft_key.empty());
    } else {
        const store::Session row = store::create_session(store(), a.id, "Locked out", "claude").value();
        chat = row.id;
        auto chats = agent::ChatHub::workspace_chats_for(app, store(), a);
        auto thread = agent::ChatThread::from_stored(
            app, agent::chat_services(app, store()), agent::chat_spec_of(chats.read(app).info),
            agent::ChatAgent::from(*agent::supported_agent("claude")), row, agent::StoredChat{});
        if (work == Work::CompanionChat) {
            std::ofstream(picture, std::ios::binary)
                << *studio::encode_picture(studio::Picture(20, 10), studio::Format::Png, 85, false);
            ASSERT_TRUE(studio_window::open_studio_window(picture, a.id, app));
            app.run_until_idle();
            const auto panel = studio_entry()->view.upgrade().read(app).chat();
            ASSERT_TRUE(panel);
            panel->update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.set_thread(thread, cx); });
        } else {
            chats.update(app,
                         [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) { c.insert(cx, chat, thread); });
        }
        ASSERT_TRUE(store().lock_conn()->execute_batch(
            "CREATE TEMP TRIGGER locked BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'database is locked'); "
            "END;"));
        thread.update(app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            t.push_entry(agent::UserMessage{"kept words", {}, std::nullopt}, cx);
            t.save_entries(cx);
        });
        app.run_until_idle();
        ASSERT_TRUE(thread.read(app).unsaved());
        // A file where the folder would be: no file can be kept there, nor
        // in the runtime folder, where the kept files go next.
        if (work == Work::SentTurnOnAFullDisk) {
            std::ofstream(kept_folder) << "full";
            elsewhere = *store::kept_elsewhere_folder(store());
            std::filesystem::remove_all(elsewhere);
            std::ofstream(elsewhere) << "full";
        }
    }

    end_program(app, ending);
    std::string asked;
    for (int answers = 0; answers < 4 && !app.is_quitting(); ++answers) {
        app.run_until_idle();
        if (const auto* entry = studio_entry()) {
            gui::Window* studio = find_companion_window(entry->window_id);
            if (studio && studio->dialog_count() > 0) {
                studio->draw_frame();
                asked += studio_window::close_question;
                const QPointF at = studio->frame().find("studio-close-confirm")->bounds.center();
                studio->dispatch_mouse_down(
                    {.position = at, .button = gui::MouseButton::Left, .modifiers = {}, .click_count = 1});
                studio->dispatch_mouse_up({.position = at, .button = gui::MouseButton::Left, .modifiers = {}});
                continue;
            }
        }
        auto& w = test_window(window_id);
        w.draw();
        for (const char* question : {"quit-unsaved-chats", "quit-unkept"}) {
            if (!w.exists(question)) continue;
            asked += w.text(question);
            w.click(std::string(question) + "-confirm");
        }
    }
    app.run_until_idle();
    ASSERT_TRUE(app.is_quitting()) << asked;
    // With the display gone no window can be drawn or taken away.
    EXPECT_EQ(shown_after_the_keeping, ending == Ending::DisplayGone);
    // A file's changes with no copy go to the keeper's file beside the
    // database instead of a question, as what the forms keep does.
    EXPECT_EQ(!asked.empty(),
              can_ask(ending) && !kept_as_typed(work) && work != Work::BoardNote && work != Work::UnkeptFile)
        << "a question where one can be asked, for what the store has not taken: " << asked;
    // What the files beside the database hold: the keeper of this process
    // still has what it refused, which a new process would not.
    std::string beside;
    std::error_code listing;
    for (const auto& entry : std::filesystem::directory_iterator(kept_folder, listing))
        if (entry.path().filename().string().starts_with("typed-")) {
            std::ifstream in(entry.path());
            beside += std::string(std::istreambuf_iterator<char>(in), {});
        }

    // The next start, on a database that takes every write again.
    if (kept_as_typed(work) || work == Work::StudioEdit || work == Work::UnkeptFile) {
        qm_test::refuse_settings(store(), false);
        std::filesystem::remove(blocker);
    } else if (work != Work::BoardNote) {
        ASSERT_TRUE(store().lock_conn()->execute_batch("DROP TRIGGER locked"));
    }
    const store::StoreHandle next =
        store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}})
            .value();
    store::adopt_typed_kept_beside(next);
    EXPECT_TRUE(store::finish_keeping_typed(std::chrono::seconds(10)));
    (void)agent::store_kept_chats(next);
    put_back_unkept_documents(next);
    switch (work) {
        case Work::UnkeptFile:
            EXPECT_NE(beside.find(std::string(unkept_documents_key)), std::string::npos) << beside;
            EXPECT_EQ(copies->read(notes), "hello!\n") << "the file's copy again, for its tab to show";
            EXPECT_EQ(copies->read(todo), "milk!\n") << "typed within the pause";
            EXPECT_TRUE(kept_unkept_documents(next).empty());
            break;
        case Work::ComposerDraft:
            EXPECT_EQ(agent::draft_from_fields(store::kept_typed(next, draft_key)).text, "Look at the flaky test");
            break;
        case Work::ScheduleForm: {
            const store::TypedFields kept = store::kept_typed(next, "schedules.new." + std::to_string(a.id));
            EXPECT_EQ(kept.contains("name") ? kept.at("name") : "", "Morning summary") << beside;
            EXPECT_EQ(kept.contains("time") ? kept.at("time") : "", "07:30");
            const auto weekly = std::ranges::find(schedules::timing_chips, "Weekly");
            EXPECT_EQ(kept.contains("when") ? kept.at("when") : "",
                      std::to_string(weekly - schedules::timing_chips.begin()));
            break;
        }
        case Work::BoardNote: {
            // Sent by the page's settling; at the display's loss, when no
            // page is reached, kept from what it handed over and put back.
            board_window::put_back_kept_board_changes(app);
            EXPECT_TRUE(app.run_until([&] {
                QCoreApplication::processEvents();
                return board_file_text(board) == board_note;
            })) << board_file_text(board);
            break;
        }
        case Work::ReviewNote: {
            const store::TypedFields kept = store::kept_typed(next, notes_key);
            ASSERT_TRUE(kept.contains("notes")) << beside;
            EXPECT_NE(kept.at("notes").find("Rename it"), std::string::npos) << kept.at("notes");
            break;
        }
        case Work::SentTurn:
        case Work::CompanionChat: {
            auto kept = store::messages_of_session(next, chat);
            ASSERT_TRUE(kept) << kept.error().with_causes();
            ASSERT_EQ(kept->size(), 1u);
            EXPECT_NE(kept->front().body.find("kept words"), std::string::npos) << kept->front().body;
            if (can_ask(ending)) {
                EXPECT_NE(asked.find("keeps what was said since in a file beside the database"), std::string::npos)
                    << asked;
            }
            break;
        }
        case Work::StudioEdit: {
            const store::TypedFields kept = store::kept_typed(next, studio_window::kept_edits_key);
            if (can_ask(ending)) {
                EXPECT_EQ(asked, studio_window::close_question);
                EXPECT_TRUE(kept.empty()) << "the user chose to let the edit go";
            } else {
                ASSERT_EQ(kept.size(), 1u);
                const base::Json edit = base::parse_json(kept.begin()->second).value().at("edit");
                EXPECT_EQ(studio::ImageEdit::from_json(edit).value().resize, (studio::Size{.width = 10, .height = 5}))
                    << kept.begin()->second;
            }
            break;
        }
        case Work::SentTurnOnAFullDisk:
            // Nobody there to ask cannot be told; the log says it.
            if (!can_ask(ending)) {
                const std::string said = what_the_quit_kept(app);
                EXPECT_NE(said.find("the words of 0 of 1 chat(s) the store refused are kept"), std::string::npos)
                    << said;
                EXPECT_NE(said.find("\u201cLocked out\u201d"), std::string::npos) << said;
            }
            if (can_ask(ending)) {
                EXPECT_NE(asked.find("Quitting now loses what was said since"), std::string::npos) << asked;
                EXPECT_EQ(asked.find("keeps what was said"), std::string::npos) << "nothing promised: " << asked;
            }
            std::filesystem::remove(elsewhere);
            break;
    }
}

std::string ending_and_work(const ::testing::TestParamInfo<EveryEnding::ParamType>& info) {
    static constexpr std::array endings = {"asked", "main_window_closed", "last_window_closed", "signal",
                                           "display_gone"};
    static constexpr std::array works = {"sent_turn",   "composer_draft", "sent_turn_on_a_full_disk",
                                         "studio_edit", "unkept_file",    "schedule_form",
                                         "review_note", "board_note",     "companion_chat"};
    return std::string(endings[std::size_t(std::get<0>(info.param))]) + "_" +
           works[std::size_t(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    , EveryEnding,
    ::testing::Combine(::testing::Values(Ending::Asked, Ending::MainWindowClosed, Ending::LastWindowClosed,
                                         Ending::Signal, Ending::DisplayGone),
                       ::testing::Values(Work::SentTurn, Work::ComposerDraft, Work::SentTurnOnAFullDisk,
                                         Work::StudioEdit, Work::UnkeptFile, Work::ScheduleForm, Work::ReviewNote,
                                         Work::BoardNote, Work::CompanionChat)),
    ending_and_work);

TEST_F(StartUp, clicking_a_reminder_on_the_desktop_brings_its_workspace_forward) {
    const auto a = folder_workspace("a");
    const auto b = folder_workspace("b");
    EXPECT_EQ(start(b.id).current, b.id);
    auto todo = store::add_todo(store(), a.id, "Call back", std::nullopt);
    ASSERT_TRUE(todo);
    (void)schedules::Automation::global(app);
    services.desktop->click(QString::fromStdString("todo-" + std::to_string(todo->id)));
    app.run_until_idle();
    const Workspace& w = root_of(window_id);
    EXPECT_EQ(w.current, a.id);
    EXPECT_EQ(w.front, FrontView::workspace());
    EXPECT_EQ(windows.size(), 1u);
}

// A workspace whose folder lies on a drive that answers nothing (its mount's
// helper stopped) opens in the main window and is drawn: nothing of its
// making waits on the mount, on the UI thread or on the shared workers
// (one here, which the test's loop waits for). Should anything wait,
// the helper is let go in the end so that the test fails rather than hangs.
class StartUpWithWorkers : public StartUp {
protected:
    StartUpWithWorkers() : StartUp(runtime::TestApp::Options{.background_threads = 1}) {}
};

TEST_F(StartUpWithWorkers, a_workspace_on_a_drive_that_does_not_answer_opens_and_each_tool_page_is_drawn) {
    testing::ServedDrive drive(data.path() / "drive", data.path() / "ssh");
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    std::filesystem::create_directories(drive.there.path() / ".git");
    // As the program's start has it.
    files::ProjectWatcher::leave_unwatched(
        app, [](const std::filesystem::path& root) { return remote::map_local_path(root).has_value(); });
    // Stored while the drive still answers, from a thread that may wait on
    // it, as the store's own lane is.
    auto project = [&] {
        platform::MayBlockHere storing;
        return store::open_project(store(), drive.mounted);
    }();
    ASSERT_TRUE(project) << project.error().with_causes();

    qm_test::HeldHelper helper(drive.mounted);
    ASSERT_TRUE(helper.held());
    testing::HeldMountWatchdog watchdog(helper);
    const Workspace& w = start(project->id);
    test_window(window_id).draw();
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        test_window(window_id).screenshot().save(QString(out) + "/workspace-on-a-held-drive.png");
    EXPECT_EQ(w.current, project->id);
    EXPECT_TRUE(w.screens.contains(project->id));
    // Asking for a task in it looks for its repository without the drive.
    EXPECT_TRUE(test_window(window_id).window().dispatch_action(NewTask{}));
    app.run_until_idle();
    // Each tool page is made and drawn, and the shared worker still runs a
    // job of no drive, also past the drive's deadline.
    for (std::uint8_t number = 0; number < tool_count; ++number) {
        const ContextTab tool = *tool_from_number(number);
        SCOPED_TRACE(tool_name(tool));
        gui::Window& window = test_window(window_id).window();
        w.screens.at(project->id).update(app, [&](WorkspaceScreen& s, auto& scx) { s.show_tool(tool, window, scx); });
        app.run_foreground_until_idle();
        test_window(window_id).draw();
        EXPECT_EQ(w.screens.at(project->id).read(app).context_tab, tool);
    }
    app.advance_clock(remote::look_deadline);
    app.run_foreground_until_idle();
    test_window(window_id).draw();
    auto local = app.background().spawn([] { return 7; });
    EXPECT_TRUE(app.run_until([&] { return local.is_ready(); }, std::chrono::seconds(20)))
        << "a look at the drive held the shared worker";
    EXPECT_FALSE(watchdog.stop()) << "something waited on the mount";
    helper.release();
}

// Two documents of the held drive, loaded and asked whether their files
// changed as their tabs come to the front: each look goes to the drive's
// own thread, and the one shared worker still runs a job of a folder on no
// drive.
TEST_F(StartUpWithWorkers, documents_on_a_drive_that_does_not_answer_leave_the_shared_worker_free) {
    testing::ServedDrive drive(data.path() / "drive", data.path() / "ssh");
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    drive.there.write("b.txt", "b\n");
    start();
    qm_test::HeldHelper helper(drive.mounted);
    ASSERT_TRUE(helper.held());
    testing::HeldMountWatchdog watchdog(helper);
    auto kept = std::make_shared<const documents::KeptCopies>(data.path() / "unsaved");
    std::vector<runtime::Entity<documents::FileView>> docs;
    for (const char* name : {"a.txt", "b.txt"})
        docs.push_back(app.new_entity<documents::FileView>([&](documents::FileView::Cx& cx) {
            return documents::FileView(
                cx, documents::DocumentOptions{.path = drive.mounted / name,
                                               .home = documents::LoneFileFolder::of_file(drive.mounted / name),
                                               .kept = kept});
        }));
    for (const auto& doc : docs) doc.update(app, [](documents::FileView& v, auto& cx) { v.check_disk(cx); });
    // The documents' tasks have asked for their looks before the job of the
    // folder on no drive is asked for.
    app.run_foreground_until_idle();
    auto local = app.background().spawn([] { return 7; });
    EXPECT_TRUE(app.run_until([&] { return local.is_ready(); }, std::chrono::seconds(20)))
        << "a look at the drive held the shared worker";
    // By the drive's deadline each tab says why it shows nothing.
    app.advance_clock(remote::look_deadline);
    app.run_foreground_until_idle();
    for (const auto& doc : docs) {
        const std::string told = doc.read(app).unanswered().value_or("");
        EXPECT_NE(told.find("does not answer"), std::string::npos) << told;
    }
    EXPECT_FALSE(watchdog.stop()) << "something waited on the mount";
    helper.release();
}

// A file on the held drive asked to open (a file manager's "open with", a
// second start handing it over): nothing waits for the drive, and at the
// drive's deadline the window says why nothing opened yet.
TEST_F(StartUpWithWorkers, a_file_asked_for_on_a_drive_that_does_not_answer_is_told_in_the_window_at_its_deadline) {
    testing::ServedDrive drive(data.path() / "drive", data.path() / "ssh");
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    start();
    qm_test::HeldHelper helper(drive.mounted);
    ASSERT_TRUE(helper.held());
    testing::HeldMountWatchdog watchdog(helper);
    const std::string file = (drive.mounted / "a.txt").string();
    auto opened = open_paths(app, {file});
    ASSERT_TRUE(opened) << opened.error().with_causes();
    app.run_foreground_until_idle();
    app.advance_clock(remote::look_deadline);
    app.run_foreground_until_idle();
    test_window(window_id).draw();
    const std::string told = test_window(window_id).text("open-unanswered-" + file + "-message");
    EXPECT_NE(told.find("does not answer"), std::string::npos) << told;
    EXPECT_NE(told.find("a.txt opens once it answers."), std::string::npos) << told;
    EXPECT_FALSE(watchdog.stop()) << "something waited on the mount";
    helper.release();
}

}  // namespace
}  // namespace workspace
