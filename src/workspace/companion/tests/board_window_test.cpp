/*
 * These tests open real board windows over a temporary store and check how a window, its page and
 * its chat column work together. A board is created through the boards hub, opening it is
 * asynchronous, and the finished window appears in a registry that also remembers the chat
 * column's width and visibility for the next window. Tests therefore wait on the registry, then
 * act through mouse events, page messages or direct updates of the view. Closing is a conversation
 * as well: the page is asked first, and the window goes once the answer and any question to the
 * user are dealt with. Both the app's queue and Qt's event loop have to be turned for results to
 * show.
 */
#include "workspace/companion/board_window.h"
#include "test_support/environment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_panel.h"
#include "agent/setup/installed.h"
#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "base/base64.h"
#include "boards/document.h"
#include "boards/hub.h"
#include "store/kept_typing.h"
#include "store/sessions.h"
#include "webview/webview.h"
#include "workspace/app/board_chats.h"
#include "workspace/companion/artifacts.h"
#include "workspace/companion/page_close.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/root/window_close.h"
#include "workspace/screen/cli_form.h"

namespace workspace::board_window {
namespace {

// An empty pressed value is a plain hover; a button there makes the move part of a drag.
gui::MouseMoveEvent move_at(QPointF at, std::optional<gui::MouseButton> pressed) {
    gui::MouseMoveEvent move;
    move.position = at;
    move.pressed = pressed;
    return move;
}

// A program's worth of boards: the artifact hub serving on this computer,
// the boards hub and its board windows, over a store in a temporary folder.
class BoardWindowTest : public workspace::testing::RootTest {
protected:
    BoardWindowTest() {
        // The board's page starts the web engine, whose sandbox refuses to start as root.
        qm_test::change_environment(webview::web_engine_environment());
        // No agent is installed, so what the window hands its chat stays in the composer.
        agent::installed_list().replace({});
        // Later steps build on earlier ones: the artifact hub is started and idle before the
        // boards hub is set up, and the handling of board windows is installed last. The servers
        // passed in give pages an address to load from.
        artifacts::Hub::init(data.path() / "library", app, std::make_shared<artifacts::Servers>());
        app.run_until_idle();
        boards::init_boards(app);
        install_board_windows(app);
    }
    ~BoardWindowTest() override {
        // The test ends: no window waits for its page's last save.
        for (const auto& [id, open] : registry().windows)
            (void)open.view.update(app, [](BoardWindow& w, BoardWindow::Cx&) { w.page_close.reset(); });
        // With the page waits removed above, a close has no page to wait for. The settle that
        // follows deletes the windows while the app still exists.
        for (QWidget* top : QApplication::topLevelWidgets()) top->close();
        settle();
        // The list of installed agents is shared by the whole process, so the empty list set by
        // the constructor is dropped here and does not reach other tests.
        agent::installed_list().forget();
    }
    // Closed windows are deleted on the next turn of Qt's loop.
    void settle() {
        // App work can queue Qt events and Qt events can queue app work, so one pass may not be
        // enough. Deferred deletions are sent by name because processEvents alone does not deliver
        // them when called outside a running loop.
        for (int i = 0; i < 3; ++i) {
            app.run_until_idle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // The job's result has two layers, an error or an absent board, and both are recorded as a
    // failure. The caller then receives an empty artifact, whose id matches no window.
    artifacts::Artifact make_board(std::string title, std::optional<artifacts::Source> source = std::nullopt) {
        auto hub = boards::Boards::global(app);
        EXPECT_TRUE(hub);
        auto made = app.block_on(
            hub->update(app, [&](boards::Boards& b, boards::Boards::Cx& cx) { return b.create(title, source, cx); }));
        EXPECT_TRUE(made && *made);
        app.run_until_idle();
        return made && *made ? **made : artifacts::Artifact{};
    }
    const BoardWindows& registry() { return board_windows(app); }
    // The registry holds the view weakly. The result is an empty handle when the board has no
    // entry or its view is already gone, so callers that may meet either check it first.
    runtime::Entity<BoardWindow> window_of(const std::string& id) {
        auto open = registry().windows.find(id);
        return open == registry().windows.end() ? runtime::Entity<BoardWindow>{} : open->second.view.upgrade();
    }
    // Waiting for an empty opening list as well means that no other board is still on its way
    // either. Qt's events are pumped inside the condition so that the page's address can arrive
    // while the app waits.
    bool wait_for_window(const std::string& id) {
        return app.run_until([&] {
            QCoreApplication::processEvents();
            return registry().windows.contains(id) && registry().opening.empty();
        });
    }
    // Goes from the board's id through the registry to the window's id and then to the live
    // window. Null means that one of these steps found nothing.
    gui::Window* shown(const std::string& id) {
        auto open = registry().windows.find(id);
        return open == registry().windows.end() ? nullptr : find_companion_window(open->second.window_id);
    }
    // Entries are counted only if their window can still be found, so a leftover entry does not
    // pass for an open window.
    std::size_t companion_windows() {
        std::size_t count = 0;
        for (const auto& [id, open] : registry().windows)
            if (find_companion_window(open.window_id)) ++count;
        return count;
    }
};

// A change its board's file refused, kept at an ending nobody answered, is
// written back by the next start over the board it was made on; a board
// changed since keeps its own, and the kept change becomes a board beside it.
TEST_F(BoardWindowTest, a_kept_refused_change_is_written_back_or_becomes_a_board_of_its_own) {
    const artifacts::Artifact same = make_board("Same");
    const artifacts::Artifact moved = make_board("Moved");
    // The file is read as binary because the text is both compared exactly and used to compute the
    // mark that decides whether the board has changed.
    const auto text_of = [](const artifacts::Artifact& board) {
        std::ifstream in(board.folder / "site" / "board.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string moved_before = text_of(moved);
    const std::string change = R"({"version":1,"title":"","elements":[{"id":"n1","type":"sticky","text":"kept"}]})";
    // The folder travels as base64, since the bytes of a native path need not be valid text for
    // JSON. The base is the mark of the file the change was made on.
    const auto kept_change = [&](const artifacts::Artifact& board, std::string base) {
        return base::to_json_text(base::Json{{"folder", base::base64_encode(std::string_view(board.folder.native()))},
                                             {"text", change},
                                             {"base", std::move(base)}});
    };
    // For the first board the base is the mark of its present file, so the change may be written
    // over it. The second gets a base that does not match its file, which stands for a board
    // edited since.
    store::keep_typed(store(), std::string(kept_board_changes_key),
                      {{same.manifest.id, kept_change(same, boards::file_mark(text_of(same)))},
                       {moved.manifest.id, kept_change(moved, "0123456789abcdef")}});

    put_back_kept_board_changes(app);
    // The new board's id is not known beforehand, so it is looked up by the title given to a kept
    // change.
    const auto copy = [&]() -> std::optional<artifacts::Artifact> {
        for (const artifacts::Artifact& a : artifacts::Hub::artifacts_entity(app)->read(app).list())
            if (a.manifest.title == "Moved (kept change)") return a;
        return std::nullopt;
    };
    // Both outcomes arrive through queued work. Waiting for the emptied store as well as the copy
    // ensures that the first board has been dealt with before its file is read.
    ASSERT_TRUE(app.run_until([&] {
        QCoreApplication::processEvents();
        return store::kept_typed(store(), kept_board_changes_key).empty() && copy();
    }));
    EXPECT_EQ(text_of(same), change);
    EXPECT_EQ(text_of(moved), moved_before) << "the board changed since keeps its own";
    EXPECT_EQ(text_of(*copy()), change);
}

TEST_F(BoardWindowTest, opening_a_board_twice_gives_one_window_and_closing_it_empties_the_registry) {
    const artifacts::Artifact board = make_board("Launch plan");
    // The second request comes while the first still waits for the page's address.
    ASSERT_TRUE(open_board_window(board, app));
    // The board is in the opening list as soon as the first call returns, and that entry lets the
    // second call join the pending window instead of starting another.
    EXPECT_TRUE(registry().opening.contains(board.manifest.id));
    ASSERT_TRUE(open_board_window(board, app));
    ASSERT_TRUE(wait_for_window(board.manifest.id));
    settle();
    EXPECT_EQ(companion_windows(), 1u);
    gui::Window* window = shown(board.manifest.id);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QString::fromUtf8("Launch plan \u2014 Whiteboard"));
    // Once open, another request brings that window forward.
    const std::uint64_t first = registry().windows.at(board.manifest.id).window_id;
    ASSERT_TRUE(open_board_window(board, app));
    settle();
    EXPECT_EQ(registry().windows.at(board.manifest.id).window_id, first);
    EXPECT_TRUE(registry().opening.empty());

    // The close waits for the page's word that its last save is in, as
    // the page tells it through the board's "tell".
    (void)registry().windows.at(board.manifest.id).view.update(app, [](BoardWindow& w, BoardWindow::Cx& cx) {
        // Until the page has said it is ready, there is nobody to ask about a last save. This
        // message is what makes the close below wait.
        w.on_page_message(base::Json{{"settle", "ready"}}, cx);
    });
    window->close();
    settle();
    // The window is still registered after the close request, which shows that the request was
    // held back and not carried out.
    ASSERT_FALSE(registry().windows.empty());
    (void)registry().windows.at(board.manifest.id).view.update(app, [](BoardWindow& w, BoardWindow::Cx& cx) {
        // The answer that the work is saved completes the pending close; no second close call is
        // made.
        w.on_page_message(base::Json{{"settled", {{"saved", true}}}}, cx);
    });
    settle();
    EXPECT_TRUE(registry().windows.empty());
    // Closed, the board opens a new window.
    ASSERT_TRUE(open_board_window(board, app));
    ASSERT_TRUE(wait_for_window(board.manifest.id));
    EXPECT_NE(registry().windows.at(board.manifest.id).window_id, first);
}

// The chat only the window holds and the page's last change are asked about
// in one question, once the page answered: the chat alone when the page
// saved, the page's work too when it refused or said nothing in time.
TEST_F(BoardWindowTest, a_chat_only_its_panel_holds_and_the_pages_work_are_one_question_after_the_page_answers) {
    const store::Project work = folder_workspace("shop");
    const artifacts::Artifact board = make_board("Plan", artifacts::Source{work.id, work.name, work.path});
    ASSERT_TRUE(open_board_window(board, app));
    ASSERT_TRUE(wait_for_window(board.manifest.id));
    settle();
    gui::Window* window = shown(board.manifest.id);
    ASSERT_TRUE(window);
    // Later checks look the window up by this id, because the pointer dangles once the window has
    // closed.
    const std::uint64_t id = window->id();
    // The page is answered by hand, not by the web engine's script.
    int asked = 0;
    // The replacement counts how often the page is asked and returns true for a request that was
    // delivered. Marking the page ready matters, as the wait applies to a page that can answer.
    window_of(board.manifest.id).update(app, [&](BoardWindow& w, BoardWindow::Cx&) {
        w.page_close = PageClose::install(
            *window,
            [&](runtime::App&) {
                ++asked;
                return true;
            },
            app);
        w.page_close->page_ready();
    });
    // This shared copy lets the test play the page and hand in its answer after the close has
    // begun.
    const std::shared_ptr<PageClose> page = window_of(board.manifest.id).read(app).page_close;

    const runtime::Entity<agent::ChatPanel> panel = window_of(board.manifest.id).read(app).chat;
    const store::Session row = store::create_session(store(), work.id, "Board words", "claude").value();
    auto chats = agent::ChatHub::workspace_chats_for(app, store(), work);
    // The thread is built by hand from the stored row with no earlier entries, then placed in the
    // window's panel, so the test holds the very chat that the close will ask about.
    auto thread = agent::ChatThread::from_stored(
        app, agent::chat_services(app, store()), agent::chat_spec_of(chats.read(app).info),
        agent::ChatAgent::from(*agent::supported_agent("claude")), row, agent::StoredChat{});
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.set_thread(thread, cx); });
    // The trigger makes each insert into messages fail, so the entry below stays in memory and the
    // thread reports itself unsaved. Reads and other tables go on working.
    ASSERT_TRUE(store().lock_conn()->execute_batch(
        "CREATE TEMP TRIGGER locked BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
    thread.update(app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
        t.push_entry(agent::UserMessage{"said once", {}, std::nullopt}, cx);
        t.save_entries(cx);
    });
    settle();
    window->draw_frame();
    ASSERT_TRUE(thread.read(app).unsaved());

    // A frame is drawn first so that the button's bounds match what is on screen now. A missing
    // button ends this helper only, and the test carries on after it.
    const auto press = [&](const std::string& element) {
        window->draw_frame();
        const gui::FrameNode* button = window->frame().find(element);
        ASSERT_NE(button, nullptr) << element;
        const QPointF at = button->bounds.center();
        window->dispatch_mouse_down(
            {.position = at, .button = gui::MouseButton::Left, .modifiers = {}, .click_count = 1});
        window->dispatch_mouse_up({.position = at, .button = gui::MouseButton::Left, .modifiers = {}});
        settle();
    };
    const std::string question(close_window_question);
    struct Answer {
        const char* name;
        // None: the page says nothing within its limit.
        std::optional<bool> saved;
        const char* page_named;
    };
    // The three answers cover a saved page, where the chat alone is named, a refusal, and silence
    // past the limit. The last two add a sentence about the board's last change, each with its own
    // wording.
    for (const Answer& answer : {Answer{"saved", true, nullptr}, Answer{"refused", false, "could not be saved"},
                                 Answer{"silent", std::nullopt, "may not be saved: its page did not answer"}}) {
        SCOPED_TRACE(answer.name);
        const int before = asked;
        // The close goes to the top-level Qt widget, the way a window's own close button reaches
        // it.
        window->widget()->window()->close();
        settle();
        EXPECT_EQ(asked, before + 1) << "the page is asked first";
        window->widget()->window()->close();
        settle();
        EXPECT_EQ(asked, before + 1) << "a second close while the page answers asks it nothing again";
        EXPECT_EQ(window->dialog_count(), 0u) << "no question before the page's answer";

        if (answer.saved)
            page->page_settled(*answer.saved, app);
        else
            app.advance_clock(page_settle_limit + std::chrono::milliseconds(100));
        settle();
        ASSERT_NE(find_companion_window(id), nullptr);
        // Even when both the chat and the page have something to lose, there must be one dialog
        // and not one for each.
        ASSERT_EQ(window->dialog_count(), 1u) << "one question";
        window->draw_frame();
        const gui::FrameNode* asking = window->frame().find(question);
        ASSERT_NE(asking, nullptr);
        const std::string text = window->frame().text_of(*asking);
        EXPECT_NE(text.find("\u201cBoard words\u201d"), std::string::npos) << text;
        if (answer.page_named) {
            EXPECT_NE(text.find("The last change to Plan \u2014 Whiteboard " + std::string(answer.page_named)),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("loses them"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("last change"), std::string::npos) << "a page that saved holds nothing: " << text;
        }
        // The first two questions are cancelled, which must leave the window and its thread as
        // they were and allow a fresh close. The silent case leaves its question open for the
        // confirmation after the loop.
        if (answer.saved != std::nullopt) {
            press(question + "-cancel");
            ASSERT_NE(find_companion_window(id), nullptr) << "Cancel keeps the window";
            EXPECT_EQ(window->dialog_count(), 0u);
            EXPECT_EQ(panel.read(app).thread().entity_id(), thread.entity_id()) << "and its chat";
        }
    }
    // Close lets the page's work go in the same answer: no second question.
    press(question + "-confirm");
    EXPECT_EQ(find_companion_window(id), nullptr);
    // One request for each of the three answers. Confirming adds none, although the last request
    // never got an answer.
    EXPECT_EQ(asked, 3) << "the page was not asked again";
}

// A command-line form that only keeps what it was made with.
class FormStub final : public CliForm {
public:
    void switch_form(bool, gui::Window&, runtime::App&) override {}
    bool wants_cli(std::string_view, const runtime::App&) const override { return false; }
    // Always fails, so a message routed to the command line by mistake would surface as an error
    // and not as a session.
    base::Result<store::Session> send_to_cli(const agent::SupportedAgent&, const std::filesystem::path&,
                                             const std::string&, std::string, runtime::App&) override {
        return base::fail("no program runs in this test");
    }
    void close_cli_terminal(std::int64_t, runtime::App&) override {}
    void set_folder(std::filesystem::path) override {}
};

TEST_F(BoardWindowTest, the_chats_command_line_form_opens_addresses_outside_and_redraws_for_its_other_notices) {
    auto form = std::make_shared<FormStub>();
    std::optional<CliFormContext> made_with;
    int made = 0;
    // The maker has to be in place before the window opens, since the form is made along with it.
    // Keeping the context gives the test the event callback that the window passed to its form.
    app.set_global(CliFormMaker{.make = [&](const CliFormContext& context, gui::Window&, runtime::App&) {
        made_with = context;
        ++made;
        return std::shared_ptr<CliForm>(form);
    }});
    const store::Project work = folder_workspace("shop");
    const artifacts::Artifact board = make_board("Map", artifacts::Source{work.id, work.name, work.path});
    ASSERT_TRUE(open_board_window(board, app));
    ASSERT_TRUE(wait_for_window(board.manifest.id));
    settle();
    auto view = window_of(board.manifest.id);
    ASSERT_TRUE(view);
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(made_with);
    EXPECT_EQ(made_with->workspace_id, work.id);
    EXPECT_EQ(made_with->folder, work.path);
    // Equal entity ids show that the form was given the window's own panel and not another panel
    // of the same workspace.
    EXPECT_EQ(made_with->panel.entity_id(), view.read(app).chat.entity_id());
    EXPECT_EQ(view.read(app).cli_form, form);
    gui::Window* window = shown(board.manifest.id);
    ASSERT_TRUE(window);

    int redrawn = 0;
    // The handle is kept in a local so that the observation lasts until the test ends.
    auto seen = app.observe(view, [&] { ++redrawn; });
    made_with->event(cli_form_event::OpenAddress{"http://localhost:3000/"}, *window, app);
    settle();
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0], QUrl("http://localhost:3000/"));
    // Opening an address is passed to the desktop service and changes nothing on screen, so no
    // redraw is expected.
    EXPECT_EQ(redrawn, 0);
    made_with->event(cli_form_event::TerminalsChanged{}, *window, app);
    settle();
    // At least one redraw is required, not exactly one, because other work may also mark the view
    // as changed. The desktop's count staying at 1 shows that this notice opened nothing.
    EXPECT_GE(redrawn, 1);
    EXPECT_EQ(services.desktop->opened.size(), 1u);
}

// A board made without a source gets its agent's tools and chats in its own presentation
// workspace. A board with a source uses that workspace's chats, so its context has to say which
// board is meant.
TEST_F(BoardWindowTest, the_board_without_a_workspace_chats_in_its_own_and_one_of_a_workspace_in_that_one) {
    const artifacts::Artifact own = make_board("Sketch");
    const store::Project work = folder_workspace("shop");
    const artifacts::Artifact sourced = make_board("Map", artifacts::Source{work.id, work.name, work.path});
    ASSERT_TRUE(open_board_window(own, app));
    ASSERT_TRUE(open_board_window(sourced, app));
    ASSERT_TRUE(wait_for_window(own.manifest.id));
    ASSERT_TRUE(wait_for_window(sourced.manifest.id));

    const BoardWindow& alone = window_of(own.manifest.id).read(app);
    EXPECT_FALSE(alone.workspace_name);
    const agent::ChatPanel& alone_chat = alone.chat.read(app);
    ASSERT_TRUE(alone_chat.artifact());
    EXPECT_EQ(alone_chat.artifact()->title, "Work on Sketch with an agent");
    EXPECT_TRUE(alone_chat.artifact()->own_tools);
    // The board's own workspace is found by its folder, which gives an independent id to compare
    // with the one the panel uses.
    auto own_row = store::find_presentation_project(store(), own.folder);
    ASSERT_TRUE(own_row && *own_row);
    EXPECT_EQ(alone_chat.workspace().id, (*own_row)->id);
    ASSERT_TRUE(alone_chat.custom_empty());
    // The second starter is the one that depends on the kind of workspace, so checking it is
    // enough to tell the two sets apart.
    EXPECT_EQ(alone_chat.custom_empty()->starters()[1].title, "Map a system");

    const BoardWindow& in_work = window_of(sourced.manifest.id).read(app);
    EXPECT_EQ(in_work.workspace_name, "shop");
    const agent::ChatPanel& work_chat = in_work.chat.read(app);
    EXPECT_EQ(work_chat.workspace().id, work.id);
    EXPECT_FALSE(work_chat.artifact()->own_tools);
    EXPECT_EQ(work_chat.custom_empty()->starters()[1].title, "Map this workspace");
    // A workspace can have several boards, so the context ends with this board's id for the agent
    // to use in its tool call.
    EXPECT_TRUE(work_chat.artifact()->context_text().ends_with(fmt::format(
        "This is the workspace's board `{}`: name it (`board`) when you call board_look.", sourced.manifest.id)));
}

TEST_F(BoardWindowTest, dragging_the_edge_over_the_page_keeps_resizing_and_another_kinds_marker_changes_nothing) {
    const artifacts::Artifact board = make_board("Flow");
    ASSERT_TRUE(open_board_window(board, app));
    ASSERT_TRUE(wait_for_window(board.manifest.id));
    gui::Window* window = shown(board.manifest.id);
    ASSERT_TRUE(window);
    // The size is fixed because the widths expected below are worked out from it.
    window->resize({1400, 900});
    window->draw_frame();
    const gui::FrameNode* edge = window->frame().find("board-chat-edge");
    ASSERT_TRUE(edge);
    const QPointF on_edge = edge->bounds.center();
    window->dispatch_mouse_down(gui::MouseDownEvent{on_edge, gui::MouseButton::Left, {}, 1});
    // Far over the page, away from the edge.
    for (float x : {500.0f, 700.0f, 820.0f}) {
        // The pointer is far from the edge by now, so these moves reach the column only because
        // the press began a drag that the whole window follows. The width takes the pointer's x,
        // ending at 820.
        window->dispatch_mouse_move(move_at(QPointF(x, 400), gui::MouseButton::Left));
        app.run_until_idle();
    }
    EXPECT_FLOAT_EQ(window_of(board.manifest.id).read(app).column.width, 820);
    window->dispatch_mouse_move(move_at(QPointF(1300, 400), gui::MouseButton::Left));
    app.run_until_idle();
    // At x 1300 the width would be 1300, but it stops where 520 of the window's 1400 remain, which
    // gives 880.
    EXPECT_FLOAT_EQ(window_of(board.manifest.id).read(app).column.width, 1400 - 520);
    gui::MouseUpEvent up;
    up.position = QPointF(1300, 400);
    window->dispatch_mouse_up(up);
    app.run_until_idle();
    // The registry is read after the release; it now holds the limited width of 880 for later
    // windows, not the pointer's 1300.
    EXPECT_EQ(registry().chat.width, 880);

    // A drag that carries the deck's marker, or nothing of a kind, moves nothing here.
    struct DeckEdge {};
    for (std::any marker : {std::any(DeckEdge{}), std::any(42)}) {
        // The window's id is the right one, so the marker is the single reason to ignore the move.
        // If the drag were accepted, the width would become 600.
        app.set_global(ChatEdgeDrag{window->id(), marker});
        window->dispatch_mouse_move(move_at(QPointF(600, 400), gui::MouseButton::Left));
        app.run_until_idle();
        EXPECT_FLOAT_EQ(window_of(board.manifest.id).read(app).column.width, 880);
    }
    // Moves without a drag change nothing either.
    app.set_global(ChatEdgeDrag{});
    window->dispatch_mouse_move(move_at(QPointF(600, 400), std::nullopt));
    EXPECT_FLOAT_EQ(window_of(board.manifest.id).read(app).column.width, 880);
}

TEST_F(BoardWindowTest, hiding_the_chat_carries_to_the_next_board_window_and_a_pinned_note_shows_it_again) {
    const artifacts::Artifact first = make_board("One");
    const artifacts::Artifact second = make_board("Two");
    ASSERT_TRUE(open_board_window(first, app));
    ASSERT_TRUE(wait_for_window(first.manifest.id));
    // The toggle changes this window's column and also the shared memory, which the second window
    // reads when it is built.
    window_of(first.manifest.id).update(app, [](BoardWindow& w, BoardWindow::Cx& cx) { w.toggle_chat(cx); });
    EXPECT_EQ(registry().chat.shown, false);
    ASSERT_TRUE(open_board_window(second, app));
    ASSERT_TRUE(wait_for_window(second.manifest.id));
    EXPECT_FALSE(window_of(second.manifest.id).read(app).column.shown);
    // With an empty memory a deck's column starts shown, so the hidden state set by a board window
    // has not become a default for decks.
    EXPECT_TRUE(ChatColumn::remembered(deck_frame, ChatMemory{}).shown) << "a deck window remembers for itself";

    // The page hands a pinned note to the agent: the chat shows, for the next window too.
    base::Json ask = base::Json::object();
    ask["ask"] = {{"id", "c1"}, {"about", "the login step"}, {"text", "Split this in two"}};
    // The note is delivered straight to the second window's view, as its own page would do it.
    // Besides filling the composer, it shows the column and updates the shared memory.
    window_of(second.manifest.id).update(app, [&](BoardWindow& w, BoardWindow::Cx& cx) { w.on_page_message(ask, cx); });
    EXPECT_TRUE(window_of(second.manifest.id).read(app).column.shown);
    EXPECT_EQ(registry().chat.shown, true);
    const agent::ChatPanel& chat = window_of(second.manifest.id).read(app).chat.read(app);
    // The text can be read from the composer because no agent is installed to send it to. The
    // title waits on the panel for the chat this note will start.
    EXPECT_EQ(chat.composer().text(), note_prompt("c1", "the login step", "Split this in two"));
    EXPECT_EQ(chat.pending_title(), "Note: Split this in two");
    // A note from the other board's page leaves this window's chat hidden.
    auto hub = boards::Boards::global(app);
    hub->update(app, [&](boards::Boards& b, boards::Boards::Cx& cx) {
        // This time the note goes through the boards hub, which can reach both windows. The
        // board's id in the message has to keep the first window from acting on it.
        b.handle_message(boards::BoardMessage{second.manifest.id, ask}, cx);
    });
    app.run_until_idle();
    EXPECT_FALSE(window_of(first.manifest.id).read(app).column.shown);
}

// These functions need no window or store, so the test runs without the fixture. The whole prompt
// is compared because its wording tells the agent how to answer in the board's file.
TEST(BoardNote, the_pinned_note_and_the_starters_read_as_the_agent_is_told) {
    EXPECT_EQ(note_prompt("c1", "the login step", "Split this in two"),
              "Note c1 pinned to the board, about the login step:\n\nSplit this in two\n\nDo what it asks on the "
              "board, then answer it in board.json: add `{\"by\": \"Agent\", \"text\": \u2026}` to that comment's "
              "`replies`, saying what you changed, and set its `resolved` to true once it is done.");
    struct Case {
        std::string_view id;
        bool ordinary;
        std::optional<std::string_view> title;
    };
    // The flag picks between two starters: system exists only without an ordinary workspace and
    // workspace only with one, while flow is offered in both. Ids are matched by exact case, so
    // Tidy finds nothing where tidy does.
    const Case cases[] = {
        {"flow", false, "Draw a flow"},
        {"flow", true, "Draw a flow"},
        {"system", false, "Map a system"},
        {"system", true, std::nullopt},
        {"workspace", true, "Map this workspace"},
        {"workspace", false, std::nullopt},
        {"tidy", true, "Tidy the board"},
        {"Tidy", true, std::nullopt},
        {"ideas", false, "Think it through with me"},
    };
    for (const Case& c : cases) {
        std::optional<BoardStarter> row = board_starter(c.id, c.ordinary);
        EXPECT_EQ(row ? std::optional(row->title) : std::nullopt, c.title) << c.id << " " << c.ordinary;
    }
    // The starters the panel shows are the existing board chat's.
    const std::vector<ChatStarter> shown = board_starters(true);
    const auto rows = board_starter_rows(true);
    // Comparing ids by position checks the order as well as the content, so the panel's list
    // cannot drift from the rows it is built from.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(shown[i].id, rows[i].id);
}

}  // namespace
}  // namespace workspace::board_window

namespace workspace::board_window {
namespace {

// Draws first so that the element's place is current, then presses and releases at its centre.
// Queued work is not run here, so the caller has to settle before looking at the result.
void click_on(gui::Window& window, std::string_view id) {
    window.draw_frame();
    const gui::FrameNode* node = window.frame().find(id);
    ASSERT_TRUE(node) << id;
    const QPointF at = node->bounds.center();
    window.dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Left, {}, 1});
    gui::MouseUpEvent up;
    up.position = at;
    window.dispatch_mouse_up(up);
}

TEST_F(BoardWindowTest, the_workspace_menu_covers_the_page_and_closing_it_uncovers_it) {
    const artifacts::Artifact board = make_board("Covered");
    ASSERT_TRUE(open_board_window(board, app));
    ASSERT_TRUE(wait_for_window(board.manifest.id));
    gui::Window* window = shown(board.manifest.id);
    ASSERT_TRUE(window);
    window->resize({1400, 900});
    // The web view is optional. Without one there is no page to cover, and the test is skipped
    // instead of failed.
    const auto web = window_of(board.manifest.id).read(app).board_view.read(app).web;
    if (!web) GTEST_SKIP() << "this system makes no web view";
    // Settling lets the click's effects run and the drawn frame brings the layout up to date, so
    // the page's state is read after both.
    const auto parked = [&] {
        settle();
        window->draw_frame();
        return web.read(app).parked();
    };
    // The page has to be live at the start; otherwise finding it parked under the open menu would
    // prove nothing.
    EXPECT_FALSE(parked());
    click_on(*window, "board-workspace");
    EXPECT_TRUE(parked()) << "the open menu covers the page";
    // A click elsewhere closes the menu.
    click_on(*window, "board-kind");
    EXPECT_FALSE(parked()) << "the closed menu shows the live page again";
}

}  // namespace
}  // namespace workspace::board_window
