// The panel while a chat's folder is prepared, its error line, its status
// line, the empty chat of an owner with starters of its own, the pick of an
// agent for a new CLI session, the notice of an agent without a chat mode,
// the line of a message that waits on its drive, and the mention menu's line
// of a drive whose names it lacks.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <semaphore>

#include <fmt/format.h>

#include "agent/connection/handshake.h"
#include "agent/panel_views/agent_pick.h"
#include "agent/panel_views/panel_drawing.h"
#include "agent/panel_views/tests/panel_views_fixture.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "runtime/channel.h"
#include "test_support/held_lane.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

// What the test sends later, as a task; a sender dropped unanswered fails it.
template <class T>
runtime::Task<base::Result<T>> awaited(runtime::OneshotReceiver<base::Result<T>> rx) {
    std::optional<base::Result<T>> value = co_await rx.recv();
    if (!value) co_return base::fail("The answer was dropped.");
    co_return std::move(*value);
}

class PanelStates : public PanelViewTest {
protected:
    // The owner's chat must first have its repository copied.
    void give_start() {
        act([this](ChatPanel& panel_, ChatPanel::Cx& cx) {
            StartPreparation starter{.step = "Cloning acme/site", .run = [this](runtime::App&) {
                                         auto [sender, receiver] = runtime::oneshot_channel<base::Result<void>>();
                                         answer = std::move(sender);
                                         return awaited(std::move(receiver));
                                     }};
            panel_.set_pending_start(
                PendingStart{.text = "", .folder = f.folder() / "site", .starter = std::move(starter)}, cx);
        });
    }
    std::optional<runtime::OneshotSender<base::Result<void>>> answer;
};

TEST_F(PanelStates, a_send_that_prepares_the_folder_shows_it_and_a_failure_keeps_the_text) {
    give_start();
    auto w = window({900, 700});
    w.click("composer-input");
    w.type("Fix the footer");
    w.click("send-message");
    app.run_until_idle();
    w.draw();
    // The preparing view stands where the greeting was; the composer stays
    // below with the text, and a second send waits too.
    EXPECT_FALSE(w.exists("chat-empty"));
    EXPECT_EQ(w.text("chat-preparing-step"), "Cloning acme/site");
    EXPECT_EQ(w.text("chat-preparing-elapsed"), "0s");
    EXPECT_EQ(input_text(w, "composer-input"), "Fix the footer");
    w.click("send-message");
    app.run_until_idle();
    EXPECT_TRUE(chat().entries().empty());
    w.advance(2s);
    EXPECT_EQ(w.text("chat-preparing-elapsed"), "2s");
    screenshots(w, "panel-preparing");

    ASSERT_TRUE(answer);
    answer->send(base::fail("The repository acme/site could not be copied."));
    app.run_until_idle();
    w.draw();
    EXPECT_FALSE(w.exists("chat-preparing"));
    EXPECT_EQ(w.text("chat-prepare-failed"), "The repository acme/site could not be copied.");
    EXPECT_EQ(input_text(w, "composer-input"), "Fix the footer");
    EXPECT_TRUE(chat().entries().empty());
    screenshots(w, "panel-prepare-failed");

    // Sending again tries again and hides the error.
    w.click("send-message");
    app.run_until_idle();
    w.draw();
    EXPECT_FALSE(w.exists("chat-prepare-failed"));
    EXPECT_TRUE(w.exists("chat-preparing-step"));
}

TEST_F(PanelStates, the_status_line_tells_the_preparing_time_and_the_shared_tabs_read) {
    {
        auto plain = window({900, 700});
        plain.click("attach");
        EXPECT_TRUE(plain.exists("popup-menu-item-0"));
        EXPECT_FALSE(plain.exists("attach-shared-tabs"));
    }
    std::optional<runtime::OneshotSender<base::Result<std::vector<ComposerAttachment>>>> tabs_answer;
    make_panel([&](PanelSetup& setup) {
        MentionSources sources;
        sources.tabs = [&](runtime::App&) {
            auto [sender, receiver] = runtime::oneshot_channel<base::Result<std::vector<ComposerAttachment>>>();
            tabs_answer = std::move(sender);
            return awaited(std::move(receiver));
        };
        setup.sources = std::move(sources);
    });
    send("Look at the parser");
    auto w = window({900, 700});
    // The agent's session has not opened: it is starting.
    EXPECT_EQ(w.text("agent-status"), "Starting Claude Code\u2026");

    // The attach menu offers the tabs of a workspace that shares them.
    w.click("attach");
    w.click("attach-shared-tabs");
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("agent-status"), "Reading the shared Chrome tabs\u2026");

    // A chat with entries tells a preparation in the status line, with its time.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.begin_start(std::nullopt, "Copying", cx); });
    w.draw();
    EXPECT_EQ(w.text("agent-status"), "Copying 0s");
    screenshots(w, "panel-status-preparing");
    // The shimmering line draws every frame: later times are read off the rule.
    const runtime::Instant since = *p().preparing_since();
    EXPECT_EQ(status_text(p(), chat(), std::nullopt, since + 7s), "Copying 7s");
    EXPECT_EQ(status_text(p(), chat(), std::nullopt, since + 125s), "Copying 2m 05s");
    EXPECT_EQ(status_text(p(), chat(), std::nullopt, since - 3s), "Copying 0s");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.clear_pending(cx); });
    w.draw();
    EXPECT_EQ(w.text("agent-status"), "Reading the shared Chrome tabs\u2026");
    tabs_answer->send(std::vector<ComposerAttachment>{});
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("agent-status"), "Starting Claude Code\u2026");
}

TEST_F(PanelStates, a_silent_start_says_that_stop_ends_it_and_an_unsaved_chat_says_so) {
    make_panel();
    link->hold_start();
    send("hello");
    auto w = window({900, 700});
    EXPECT_EQ(w.text("agent-status"), "Starting Claude Code\u2026");
    const runtime::Instant since = *chat().turn().state.started_at();
    EXPECT_EQ(status_text(p(), chat(), std::nullopt, since + 5s), "Starting Claude Code\u2026");
    EXPECT_EQ(status_text(p(), chat(), std::nullopt, since + ChatThread::silent_start_limit + 5s),
              "Claude Code has not answered for 25s. It may be waiting for a sign-in or a download, or be stuck; "
              "Stop ends it.");

    // The stop's notices cannot be stored: the status line says so until they are.
    f.refuse("no_rows", "INSERT ON messages");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.stop_agent(cx); });
    EXPECT_EQ(chat().phase(), TurnPhase::Idle);
    const std::optional<std::string> unsaved = status_text(p(), chat(), std::nullopt, app.now());
    ASSERT_TRUE(unsaved);
    EXPECT_TRUE(unsaved->starts_with("Not saved yet (")) << *unsaved;
    f.refuse("no_rows", "", false);
    app.advance_clock(ChatThread::save_retry_interval);
    EXPECT_EQ(status_text(p(), chat(), std::nullopt, app.now()), std::nullopt);
}

// A sign-in is a step of the start: while it waits the bar offers Stop, the
// status line says so, and one that stays silent is told of as a start is.
TEST_F(PanelStates, a_sign_in_under_way_offers_stop_and_a_silent_one_says_that_stop_ends_it) {
    make_panel();
    send("hello");
    link->fail("session/new", -32000, "Authentication required");
    app.run_until_idle();
    ASSERT_EQ(chat().phase(), TurnPhase::Idle);
    link->hold_sign_in();
    p().thread().update(app, [](ChatThread& t, ChatThread::Cx& cx) {
        t.sign_in(SignInMethod{"oauth", "Log in with Google", std::nullopt}, cx);
    });
    auto w = window({900, 700});
    EXPECT_TRUE(w.exists("stop-agent"));
    const runtime::Instant since = *chat().signing_in_since();
    EXPECT_EQ(status_text(p(), chat(), std::nullopt, since + 5s), "Signing in to Claude Code\u2026");
    EXPECT_EQ(status_text(p(), chat(), std::nullopt, since + ChatThread::silent_start_limit + 5s),
              "Claude Code has not answered for 25s. It may be waiting for a sign-in or a download, or be stuck; "
              "Stop ends it.");
    w.click("stop-agent");
    app.run_until_idle();
    w.draw();
    EXPECT_FALSE(chat().signing_in_since());
    EXPECT_FALSE(w.exists("stop-agent"));
}

TEST_F(PanelStates, an_owner_greets_with_its_own_heading_and_starters_whose_clicks_it_hears) {
    make_panel([](PanelSetup& setup) {
        setup.custom_empty =
            CustomEmpty{.title = "Review this pull request", .subtitle = "acme/site #12", .starters = [] {
                            return std::vector<CustomStarter>{
                                {"Review the changes", "Find problems in the diff", "Review the diff of #12."},
                                {"Explain the change", "What it does and why", "Explain what #12 changes."}};
                        }};
    });
    auto w = window({900, 700});
    EXPECT_EQ(w.text("chat-heading"), "Review this pull request");
    EXPECT_EQ(w.text("chat-subheading"), "acme/site #12");
    EXPECT_FALSE(w.exists("suggestion-0"));
    EXPECT_EQ(w.text("starter-0"), "Review the changesFind problems in the diff");
    screenshots(w, "panel-custom-empty");
    w.click("starter-1");
    app.run_until_idle();
    ASSERT_EQ(emitted<panel_event::Starter>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::Starter>()[0].text, "Explain what #12 changes.");
    // The owner decides what is sent: nothing went yet.
    EXPECT_TRUE(chat().entries().empty());
}

TEST_F(PanelStates, the_agent_pick_lists_the_chats_agent_first_and_tells_the_owner_the_pick) {
    install({"codex", "claude"});
    ASSERT_TRUE(panel.update(app, [](ChatPanel& panel_, ChatPanel::Cx& cx) { return panel_.open_agent_menu(cx); }));
    auto w = window({900, 700});
    EXPECT_FALSE(w.exists("chat-empty"));
    EXPECT_EQ(w.text("cli-pick-place"), "Its CLI starts in " + cli_pick_place(p().workspace()) + ".");
    EXPECT_EQ(cli_pick_place(p().workspace()), p().workspace().path.filename().string());
    // The chat's own agent (Claude Code) comes first though detected second.
    EXPECT_LT(w.bounds("cli-pick-claude").top(), w.bounds("cli-pick-codex").top());
    screenshots(w, "panel-agent-pick");
    w.click("cli-pick-codex");
    app.run_until_idle();
    ASSERT_EQ(emitted<panel_event::AgentPick>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::AgentPick>()[0].agent_id, "codex");
    EXPECT_EQ(emitted<panel_event::AgentPick>()[0].account, "");

    // The list of all chats still wins over the pick.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_all_chats(cx); });
    w.draw();
    EXPECT_TRUE(w.exists("all-chats-body"));
    EXPECT_FALSE(w.exists("cli-pick"));
}

TEST_F(PanelStates, an_agent_without_a_chat_mode_offers_its_cli_where_the_host_can_run_it) {
    const SupportedAgent& claude = *supported_agent("claude");
    mark_no_editor_mode(claude);
    struct Unmark {
        const SupportedAgent& agent;
        ~Unmark() { clear_no_editor_mode(agent); }
    } unmark{claude};
    {
        auto w = window({900, 700});
        EXPECT_FALSE(w.exists("no-chat-mode"));  // this host has no terminals
    }
    options.cli_handoff = true;
    auto w = window({900, 700});
    ASSERT_TRUE(w.exists("no-chat-mode"));
    EXPECT_NE(
        w.text("no-chat-mode").find("Claude Code here has no chat mode. It works in its CLI, in this same place."),
        std::string::npos);
    EXPECT_EQ(w.text("run-agent-in-terminal"), "Open Claude Code's CLI");
    EXPECT_LT(w.bounds("no-chat-mode").bottom(), w.bounds("composer-box").top());
    screenshots(w, "panel-no-chat-mode");
    w.click("run-agent-in-terminal");
    app.run_until_idle();
    ASSERT_EQ(emitted<panel_event::CommandLineView>().size(), 1u);
    EXPECT_TRUE(emitted<panel_event::CommandLineView>()[0].show);
}

// The workspace's folder is a drive's, and the tests' results, read with the
// message's files, wait as a drive that stops answering does.
class PanelOnAHeldDrive : public ::testing::Test, public panel_test::PanelViewHarness<test_support::FakeConnection> {
protected:
    PanelOnAHeldDrive() : PanelViewHarness(runtime::TestApp::Options{.background_threads = 2}) {
        platform::set_declared_drives({{.root = work.string(), .name = "box:/srv", .lane = "box"}});
        make_panel([&](PanelSetup& setup) {
            setup.sources = MentionSources{.screenshot = {},
                                           .log = {},
                                           .tests =
                                               [released = released] {
                                                   released.wait();
                                                   return std::vector<ComposerAttachment>{};
                                               },
                                           .tabs = {}};
        });
    }
    ~PanelOnAHeldDrive() override {
        let_go();
        root = {};
        release();
        platform::set_declared_drives({});
    }
    void let_go() {
        if (!gone) answer.set_value();
        gone = true;
    }
    static std::string input_text(const gui::testing::TestWindow& w, std::string_view id) {
        return w.get(id).element->input->model.text();
    }

    const std::filesystem::path work = std::filesystem::canonical(f.folder() / "work");
    std::promise<void> answer;
    std::shared_future<void> released = answer.get_future().share();
    bool gone = false;
};

TEST_F(PanelOnAHeldDrive, a_message_waiting_on_its_drive_says_so_over_the_composer_and_nothing_moves) {
    auto w = window({900, 700});
    w.click("composer-input");
    w.type("run @tests");
    w.draw();
    const QRectF box = w.bounds("composer-box");
    const QRectF greeting = w.bounds("chat-empty");
    w.click("send-message");
    app.run_until_idle();
    w.draw();
    EXPECT_FALSE(w.exists("composer-waiting")) << "a drive that answers at once shows nothing";

    app.advance_clock(ChatPanel::compose_wait_shown_after);
    w.draw();
    EXPECT_EQ(w.text("composer-waiting-text"), "Waiting for box:/srv: its network drive " + work.string() +
                                                   " has not answered yet; the message goes once its files are read.");
    EXPECT_EQ(w.bounds("composer-box"), box);
    EXPECT_EQ(w.bounds("chat-empty"), greeting);
    EXPECT_LE(w.bounds("composer-waiting").bottom(), box.top());
    EXPECT_EQ(input_text(w, "composer-input"), "run @tests");

    let_go();
    ASSERT_TRUE(app.run_until([&] { return !p().composing(); }));
    w.draw();
    EXPECT_FALSE(w.exists("composer-waiting"));
    EXPECT_EQ(input_text(w, "composer-input"), "");
}

// A workspace on this computer with a drive mounted inside it (a folder
// declared one), whose names the "@" menu reads on the drive's thread.
class MentionsBesideADrive : public ::testing::Test, public panel_test::PanelViewHarness<test_support::FakeConnection> {
protected:
    MentionsBesideADrive() : PanelViewHarness(runtime::TestApp::Options{.background_threads = 2}) {
        f.temp().write("work/local.md", "here");
        f.temp().write("work/nas/far.md", "far");
        platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
        make_panel();
    }
    ~MentionsBesideADrive() override {
        let_go();
        root = {};
        release();
        platform::set_declared_drives({});
    }
    void hold() {
        holding = true;
        remote::drive_look_threads(app)->post("box", [held = held] { held->acquire(); });
    }
    void let_go() {
        if (std::exchange(holding, false)) held->release();
    }
    bool listed(std::string_view name) {
        const auto& files = *p().mention_files();
        return std::ranges::find(files, name) != files.end();
    }

    const std::filesystem::path nas = std::filesystem::canonical(f.folder() / "work") / "nas";
    std::shared_ptr<std::binary_semaphore> held = std::make_shared<std::binary_semaphore>(0);
    bool holding = false;
};

TEST_F(MentionsBesideADrive, a_held_drive_is_told_in_the_menu_without_moving_its_rows_until_it_answers) {
    auto w = window({900, 700});
    w.click("composer-input");
    w.type("@");
    // The drive's names come from its own thread, which no idle loop waits for.
    ASSERT_TRUE(app.run_until([&] { return listed("nas/far.md"); }));
    w.draw();
    EXPECT_FALSE(w.exists("mention-menu-drive"));

    // The names are read again after a while; this time the drive is held.
    hold();
    app.advance_clock(61s);
    w.type("loc");
    app.run_until_idle();
    w.draw();
    ASSERT_TRUE(w.exists("mention-item-0"));
    const QRectF row = w.bounds("mention-item-0");
    app.advance_clock(remote::look_deadline);
    app.run_until_idle();
    w.draw();
    EXPECT_FALSE(listed("nas/far.md"));
    EXPECT_TRUE(listed("local.md"));
    ASSERT_TRUE(w.exists("mention-menu-drive"));
    EXPECT_NE(w.text("mention-menu-drive").find("box:/srv"), std::string::npos) << w.text("mention-menu-drive");
    EXPECT_EQ(w.bounds("mention-item-0"), row);

    // Once the drive answers, the next keystroke after its deadline reads it again.
    let_go();
    app.advance_clock(remote::look_deadline + 1s);
    w.type("a");
    ASSERT_TRUE(app.run_until([&] { return listed("nas/far.md"); }));
    w.draw();
    EXPECT_FALSE(w.exists("mention-menu-drive"));
}

// A drive held from the first "@": the names here are offered as soon as
// they are read, with the drive's line above them, and the drive's join
// them once it answers, above, so that no row moves under the pointer.
TEST_F(MentionsBesideADrive, the_names_here_come_first_and_the_drive_s_join_them_without_moving_a_row) {
    auto w = window({900, 700});
    hold();
    w.click("composer-input");
    w.type("@.md");
    const auto row_of = [&](std::string_view name) -> std::optional<std::string> {
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string id = fmt::format("mention-item-{}", i);
            if (w.exists(id) && w.text(id).find(name) != std::string::npos) return id;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(app.run_until([&] {
        w.draw();
        return row_of("local.md").has_value();
    }));
    // No deadline has passed: the names here did not wait for it.
    EXPECT_FALSE(listed("nas/far.md"));
    ASSERT_TRUE(w.exists("mention-menu-drive"));
    EXPECT_NE(w.text("mention-menu-drive").find("box:/srv"), std::string::npos) << w.text("mention-menu-drive");
    const std::string here = *row_of("local.md");
    const QRectF row = w.bounds(here);
    const auto highlighted = [&] { return p().mention_menu()->candidates.at(p().mention_menu()->selected); };
    const MentionCandidate before = highlighted();

    let_go();
    ASSERT_TRUE(app.run_until([&] { return listed("nas/far.md"); }));
    w.draw();
    EXPECT_FALSE(w.exists("mention-menu-drive"));
    ASSERT_TRUE(row_of("far.md").has_value());
    ASSERT_TRUE(row_of("local.md").has_value());
    EXPECT_EQ(w.bounds(*row_of("local.md")), row);
    // The highlight stays on the row it was on.
    EXPECT_EQ(highlighted(), before);
}

// The workspace's folder itself on a drive, held from the first "@": the
// drive's line is in the menu at once, its sentence at the deadline, and
// once the drive answers its names join above the rows shown, without a key
// and without moving a row.
class MentionsOnADrive : public ::testing::Test, public panel_test::PanelViewHarness<test_support::FakeConnection> {
protected:
    MentionsOnADrive() : PanelViewHarness(runtime::TestApp::Options{.background_threads = 2}) {
        f.temp().write("work/far.md", "far");
        platform::set_declared_drives({{.root = work.string(), .name = "box:/srv", .lane = "box"}});
        make_panel();
    }
    ~MentionsOnADrive() override {
        box.let_go();
        root = {};
        release();
        platform::set_declared_drives({});
    }
    bool listed(std::string_view name) {
        const auto& files = *p().mention_files();
        return std::ranges::find(files, name) != files.end();
    }

    const std::filesystem::path work = std::filesystem::canonical(f.folder() / "work");
    qm_test::HeldLane box{app, "box"};
};

TEST_F(MentionsOnADrive, its_line_shows_at_once_its_sentence_at_the_deadline_and_its_names_join_when_it_answers) {
    auto w = window({900, 700});
    w.click("composer-input");
    w.type("@");
    app.run_until_idle();
    w.draw();
    ASSERT_TRUE(w.exists("mention-item-0"));
    EXPECT_EQ(w.text("mention-menu-drive"), "Still reading the names on box:/srv\u2026");
    const QRectF row = w.bounds("mention-item-0");
    const auto highlighted = [&] { return p().mention_menu()->candidates.at(p().mention_menu()->selected); };
    const MentionCandidate before = highlighted();

    app.advance_clock(remote::look_deadline);
    ASSERT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("mention-menu-drive") && w.text("mention-menu-drive").find("Still") == std::string::npos;
    }));
    EXPECT_NE(w.text("mention-menu-drive").find("box:/srv"), std::string::npos) << w.text("mention-menu-drive");
    EXPECT_EQ(w.bounds("mention-item-0"), row);
    EXPECT_FALSE(listed("far.md"));

    box.let_go();
    ASSERT_TRUE(app.run_until([&] { return listed("far.md"); }));
    w.draw();
    EXPECT_FALSE(w.exists("mention-menu-drive"));
    const auto& candidates = p().mention_menu()->candidates;
    EXPECT_NE(std::ranges::find(candidates, std::string("far.md"), &MentionCandidate::label), candidates.end());
    EXPECT_EQ(highlighted(), before);
    const std::string kept = fmt::format("mention-item-{}", p().mention_menu()->selected);
    EXPECT_EQ(w.bounds(kept), row);
}

}  // namespace
}  // namespace agent
