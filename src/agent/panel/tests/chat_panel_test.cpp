/*
 * Drives a ChatPanel the way its window would and checks what it leaves in its composer, its shown
 * chat, the workspace's shared chats entity, the emitted events and the store. The connection
 * behind the panel leaves the session opening unanswered, so a first send keeps its turn running
 * and later sends pile up in the queue. Tests that check settled results go through act. Those
 * that look at a half-finished step call panel.update and then choose how far the loops run. The
 * draft tests also open a second app on the same database file, to see what a run that simply
 * ended would leave to the next one.
 */
#include "agent/panel/chat_panel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/connection/agent_services.h"
#include "agent/hub/own_files.h"
#include "agent/hub/view_mode.h"
#include "agent/panel/agents_at_quit.h"
#include "agent/panel/kept_draft.h"
#include "agent/panel/mentions.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/panel/tests/panel_harness.h"
#include "agent/setup/installed.h"
#include "platform/path_text.h"
#include "runtime/test_app.h"
#include "store/kept_typing.h"
#include "store/settings.h"

namespace agent {
namespace {

using runtime::Entity;

// The harness supplies the app, the store fixture and the helpers, and the constructor builds a
// panel with the plain setup, so a test body starts with one already shown. A test that needs
// other sources, another workspace or freshly read options calls make_panel again. p() and chat()
// then read the new panel, so references taken from the old one must not be used afterwards.
class Panel : public ::testing::Test, public panel_test::PanelHarness<panel_test::SilentConnection> {
protected:
    Panel() { make_panel(); }
};

// The text is trimmed at both ends but keeps its inner line break. The title takes the first line
// alone, while the message keeps both. The comma after the mention is not part of the file name,
// so the attachment is labelled notes.md and the text still reads as it was typed.
TEST_F(Panel, SendingStoresTheChatAndLaterMessagesWaitInOrder) {
    f.temp().write("work/notes.md", "notes");
    send("  Look at @notes.md, please\nand more  ");
    ASSERT_TRUE(chat().session());
    EXPECT_EQ(chat().session()->title, "Look at @notes.md, please");
    ASSERT_EQ(chat().entries().size(), 1u);
    const auto& user = std::get<UserMessage>(chat().entries()[0]);
    EXPECT_EQ(user.text, "Look at @notes.md, please\nand more");
    ASSERT_EQ(user.attachments.size(), 1u);
    EXPECT_EQ(user.attachments[0].label, "notes.md");
    EXPECT_TRUE(p().composer().text().empty());
    // Sending is what gives the chat its row. From then on the row's id is the key in the
    // workspace's chats and also the active one, so the two checks must agree with session()->id.
    EXPECT_TRUE(chats.read(app).chats.contains(chat().session()->id));
    EXPECT_EQ(chats.read(app).active, chat().session()->id);
    // The opening of the session is still unanswered, so the turn stays open. That is what makes
    // the next two sends wait instead of becoming entries.
    EXPECT_TRUE(chat().in_turn());

    send("second");
    send("third");
    ASSERT_EQ(chat().queue().size(), 2u);
    EXPECT_EQ(chat().queue()[0].text, "second");
    EXPECT_EQ(chat().queue()[0].kind, QueuedKind::NotShown);
    EXPECT_EQ(chat().queue()[1].text, "third");
    EXPECT_TRUE(p().composer().text().empty());
    // Waiting prompts live in the queue and not in the transcript, so after three sends there is
    // still one entry, with "second" and "third" held in the order they were sent.
    EXPECT_EQ(chat().entries().size(), 1u);
}

TEST_F(Panel, WhatTheUserDoesOnAReviewCardIsPassedToThePanelsHolder) {
    // Emits on the chat thread and not on the panel, so what arrives in events has passed through
    // the panel's own subscription. The list is cleared first, which lets the checks read index 0
    // as the result of this one call, and the size check catches an event that is dropped or
    // passed on twice.
    auto card = [&](ReviewCardEvent event) {
        events.clear();
        p().thread().update(app, [&](ChatThread&, ChatThread::Cx& cx) {
            cx.emit(ChatThreadEvent{thread_event::ReviewCardPassed{std::move(event)}});
        });
        app.run_until_idle();
        EXPECT_EQ(events.size(), 1u);
    };
    card(review_card_event::Again{7});
    ASSERT_EQ(emitted<panel_event::OpenReview>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::OpenReview>()[0].review_id, 7);
    card(review_card_event::Findings{8});
    ASSERT_EQ(emitted<panel_event::OpenReviewFindings>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::OpenReviewFindings>()[0].review_id, 8);
    // A card's line is signed and may be missing, while the panel's event takes an unsigned line
    // or none. 12 goes through as 12u; 0 and -3 are no line numbers and become none, as does a
    // missing one. The file is opened in each of the four cases, just without a position.
    const std::pair<std::optional<std::int32_t>, std::optional<std::uint32_t>> lines[] = {
        {12, 12u}, {0, std::nullopt}, {-3, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [given, passed] : lines) {
        card(review_card_event::OpenLocation{"src/a.rs", given});
        ASSERT_EQ(emitted<panel_event::OpenFile>().size(), 1u);
        EXPECT_EQ(emitted<panel_event::OpenFile>()[0].path, "src/a.rs");
        EXPECT_EQ(emitted<panel_event::OpenFile>()[0].line, passed);
    }
}

// The active id in the shared chats follows the panel: opening a stored chat sets it to that row's
// id, and a fresh chat clears it, since there is no id to name until the first message is sent.
TEST_F(Panel, TheShownChatIsTheWorkspacesActiveChat) {
    auto stored = f.new_session("Stored");
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.open_stored(stored, cx); });
    ASSERT_TRUE(chat().session());
    EXPECT_EQ(chat().session()->id, stored.id);
    EXPECT_EQ(chats.read(app).active, stored.id);

    // A chat with no stored row yet is active nowhere.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.fresh_thread(cx); });
    EXPECT_FALSE(chat().session());
    EXPECT_FALSE(chats.read(app).active);
}

// The preparation of a chat's folder, answered by the test.
class PreparedStart : public Panel {
protected:
    // Gives the panel a start whose preparation the test ends by hand. A run of the starter makes
    // a new one-shot channel, keeps the sending end in answer and hands the receiving end to the
    // task the panel waits on. A second try therefore has its own channel and cannot be ended by
    // the first answer.
    void give_start(std::string text = "") {
        act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
            StartPreparation starter{.step = "Cloning acme/site", .run = [this](runtime::App&) {
                                         ++runs;
                                         auto [sender, receiver] = runtime::oneshot_channel<base::Result<void>>();
                                         answer = std::move(sender);
                                         return preparation(std::move(receiver));
                                     }};
            panel_.set_pending_start(PendingStart{.text = text, .folder = clone, .starter = std::move(starter)}, cx);
        });
    }
    // Ends the preparation under way with the given result. It needs a run to have happened since
    // the last call, because answer is reset here and the assertion stops a test that would answer
    // twice. The loop then runs, so the panel has acted on the result when this returns.
    void prepared(base::Result<void> result) {
        ASSERT_TRUE(answer);
        answer->send(std::move(result));
        answer.reset();
        app.run_until_idle();
    }
    // Takes the receiver by value so that the coroutine's own frame holds it while suspended; a
    // reference could dangle once the starter's lambda returns. If the sender is destroyed without
    // sending, recv yields nothing, and that is turned into an ordinary failure so the panel still
    // gets an end to its wait.
    static runtime::Task<base::Result<void>> preparation(runtime::OneshotReceiver<base::Result<void>> rx) {
        std::optional<base::Result<void>> value = co_await rx.recv();
        if (!value) co_return base::fail("The preparation was dropped.");
        co_return std::move(*value);
    }

    // The base class is built before this member, so f is ready when the path is put together.
    std::filesystem::path clone = f.folder() / "clones" / "site";
    int runs = 0;
    // The sending end of the latest run, empty before a first run and again after prepared() has
    // used it.
    std::optional<runtime::OneshotSender<base::Result<void>>> answer;
};

TEST_F(PreparedStart, ASendWaitsForTheFolderThenSendsWhatTheComposerHoldsThen) {
    give_start("Fix the footer");
    send("Fix the footer");
    // The send started the preparation once. Neither the text nor an entry has moved yet: the
    // panel tells the step and the text it is preparing, and the workspace's chats carry the same
    // start with a title.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(p().preparing_step(), "Cloning acme/site");
    EXPECT_EQ(p().preparing_text(), "Fix the footer");
    ASSERT_TRUE(chats.read(app).starting);
    EXPECT_EQ(chats.read(app).starting->title, "Fix the footer");
    EXPECT_EQ(chats.read(app).starting->step, "Cloning acme/site");
    // Nothing went to the agent, and the text waits in the composer.
    EXPECT_TRUE(chat().entries().empty());
    EXPECT_EQ(p().composer().text(), "Fix the footer");

    // A send meanwhile does nothing; an edit meanwhile is what goes.
    send("Fix the footer, and the header");
    EXPECT_EQ(runs, 1);
    prepared({});
    EXPECT_FALSE(p().preparing_step());
    EXPECT_FALSE(chats.read(app).starting);
    ASSERT_EQ(chat().entries().size(), 1u);
    EXPECT_EQ(std::get<UserMessage>(chat().entries()[0]).text, "Fix the footer, and the header");
    // The prepared folder becomes the chat's own, so the agent works in the clone and not in the
    // workspace's folder.
    EXPECT_EQ(chat().spec().folder, clone);
    EXPECT_TRUE(p().composer().text().empty());

    // The chat has begun: later sends go to it without preparing again.
    send("And the sidebar");
    EXPECT_EQ(runs, 1);
}

TEST_F(PreparedStart, AFailedPreparationShowsItsErrorKeepsTheTextAndASecondSendTriesAgain) {
    give_start();
    send("Fix the footer");
    // The notice joins the context and its cause into one sentence. The full stop of "The
    // repository could not be copied." gives way to a colon, "git: not found" follows, and a full
    // stop closes the line.
    prepared(base::fail(base::Error("git: not found").context("The repository could not be copied.")));
    EXPECT_EQ(p().notice(), "The repository could not be copied: git: not found.");
    EXPECT_FALSE(p().preparing_step());
    EXPECT_FALSE(chats.read(app).starting);
    EXPECT_EQ(p().composer().text(), "Fix the footer");
    EXPECT_TRUE(chat().entries().empty());

    // The text never left the composer, so a bare submit is enough to try again. The pending start
    // has to survive the failure for this to work, and runs going to 2 shows that the same starter
    // was called a second time.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.submit(cx); });
    EXPECT_EQ(runs, 2);
    // A new start hides the last error.
    EXPECT_FALSE(p().notice());
    // The title comes from the text the start was given, not from the composer. give_start()
    // passed an empty text, so the general title is used although the composer holds "Fix the
    // footer".
    EXPECT_EQ(chats.read(app).starting->title, "Getting a chat ready");
}

TEST_F(PreparedStart, APanelClosedDuringThePreparationLeavesNoStartBehind) {
    give_start("Fix the footer");
    send("Fix the footer");
    ASSERT_TRUE(chats.read(app).starting);
    // Letting go of the panel's handle closes it, and the loop must run before the effect can be
    // seen. The start is recorded in the workspace's chats, which the fixture still holds, so it
    // would outlive the panel if the closing did not clear it.
    panel = {};
    events_sub = {};
    app.run_until_idle();
    EXPECT_FALSE(chats.read(app).starting);
    // The preparation that ends afterwards reaches nothing.
    answer->send(base::Result<void>{});
    app.run_until_idle();
    EXPECT_FALSE(chats.read(app).starting);
}

TEST_F(PreparedStart, AStartWithNothingToPrepareSendsAtOnceAndTheHistoryKeepsToItsFolder) {
    f.new_session("Elsewhere");
    auto there = f.new_session("There");
    // Binds one of the two rows to the clone's folder by storing the folder as path text. A
    // pending start narrows the history to its folder, so "There" is listed and "Elsewhere", which
    // has no such folder, is not.
    ASSERT_TRUE(store::set_session_kind(f.store(), there.id, "chat", platform::path_text(clone)));
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
        // With no starter there is nothing to wait for. The pending start still sets the folder,
        // but the send below goes straight through and no preparing step appears.
        panel_.set_pending_start(PendingStart{.text = "", .folder = clone, .starter = std::nullopt}, cx);
        panel_.reload_history(cx);
    });
    ASSERT_EQ(p().history().size(), 1u);
    EXPECT_EQ(p().history()[0].id, there.id);

    send("Fix the footer");
    EXPECT_FALSE(p().preparing_step());
    EXPECT_EQ(chat().entries().size(), 1u);
}

TEST_F(Panel, AStartUnderWayRedrawsEverySecondAndEndsOnceWhateverEndsIt) {
    int panel_draws = 0;
    int chats_changes = 0;
    // The two observers count redraws of the panel and changes of the workspace's chats
    // separately. Their handles are kept in variables because a subscription that is let go stops
    // counting.
    auto panel_watch = app.observe(panel, [&] { ++panel_draws; });
    auto chats_watch = app.observe(chats, [&] { ++chats_changes; });

    // A second start replaces the first: its texts win, and one ticker runs.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.begin_start(std::nullopt, "Copying", cx); });
    // The half second sets the two starts apart. A ticker left over from the first would fire at
    // 1, 2 and 3 seconds and the second's at 1.5, 2.5 and 3.5, so the three seconds that follow
    // would draw six times instead of three. The start's time is also taken anew, which is why
    // since equals the present clock.
    app.advance_clock(std::chrono::milliseconds(500));
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.begin_start("Fix it", "Cloning", cx); });
    EXPECT_EQ(chats.read(app).starting->title, "Fix it");
    EXPECT_EQ(chats.read(app).starting->since, app.now());
    panel_draws = 0;
    app.advance_clock(std::chrono::seconds(3));
    EXPECT_EQ(panel_draws, 3);

    // The error line ends the start; with nothing under way it only shows.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_error("The start failed.", cx); });
    EXPECT_FALSE(p().preparing_step());
    EXPECT_FALSE(chats.read(app).starting);
    EXPECT_EQ(p().notice(), "The start failed.");
    // Both counters restart after the start has ended. clear_pending then has nothing to clear and
    // must not notify anyone, show_error draws the panel once for its new line, and three more
    // seconds add nothing because the ticker is gone. That makes 0 changes and 1 draw.
    chats_changes = 0;
    panel_draws = 0;
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.clear_pending(cx); });
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_error("Again.", cx); });
    EXPECT_EQ(chats_changes, 0);
    app.advance_clock(std::chrono::seconds(3));
    EXPECT_EQ(panel_draws, 1);
}

TEST_F(Panel, ShowingAnotherChatDropsTheNoticeOfTheLastStart) {
    auto stored = f.new_session("Stored");
    // The two ways of leaving the shown chat are run through the same check, since a notice about
    // a failed start belongs to the chat it happened in. The error is shown anew before each, so
    // the second cannot pass on the first one's clearing.
    const std::vector<std::function<void(ChatPanel&, ChatPanel::Cx&)>> shows = {
        [](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.fresh_thread(cx); },
        [&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.open_stored(stored, cx); },
    };
    for (const auto& show : shows) {
        act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_error("The start failed.", cx); });
        act(show);
        EXPECT_FALSE(p().notice());
    }
}

TEST_F(Panel, TheFirstPanelOfARunLoadsTheViewModeOnce) {
    ASSERT_TRUE(store::set_setting(f.store(), view_mode_key, base::Json("summary")));
    // The fixture's own app has already built a panel and so has loaded the mode. A separate app
    // stands for a new run, in which the first panel is the one that reads the stored value. The
    // value is changed between the two builds, and the mode staying at Summary shows that the
    // second panel did not read it again.
    runtime::TestApp run;
    auto run_chats = ChatHub::workspace_chats_for(run, f.store(), f.project());
    const auto build = [&] { return ChatPanel::create(run, plain_setup(run_chats)); };
    auto first = build();
    EXPECT_EQ(view_mode(run), ChatViewMode::Summary);
    ASSERT_TRUE(store::set_setting(f.store(), view_mode_key, base::Json("detailed")));
    auto second = build();
    EXPECT_EQ(view_mode(run), ChatViewMode::Summary);
    // The handles are let go from the inside out: the panels, then the chats they use, then the
    // hub's entry for the workspace. The loop runs last so that their closing work is done while
    // the app still exists.
    first = {};
    second = {};
    run_chats = {};
    ChatHub::remove_workspace(run, f.project().id);
    run.run_until_idle();
}

TEST_F(Panel, NothingToSendChangesNothing) {
    // White space alone counts as nothing to send. The composer is left exactly as typed, with its
    // spaces and line break, and no row is made for the chat.
    send("   \n ");
    EXPECT_EQ(p().composer().text(), "   \n ");
    EXPECT_FALSE(chat().session());
    install({});
    send("hello");
    EXPECT_FALSE(chat().session());  // no agent is installed
}

TEST_F(Panel, KeywordSourcesAndTheArtifactContextShapeTheMessage) {
    int logs = 0;
    make_panel([&](PanelSetup& setup) {
        // One source is given and the other three are left empty. The log source counts its calls,
        // which shows whether a message asked for it and how often; it returns a finished snippet
        // and not a file.
        setup.sources = MentionSources{
            .screenshot = {},
            .log =
                [&](runtime::App&) {
                    ++logs;
                    return std::optional<ComposerAttachment>({SnippetAttachment{"Recent logs", "boom"}, false});
                },
            .tests = {},
            .tabs = {}};
        // The context's text comes from a function, so it is produced when it is asked for. The
        // flag and the folder beside it end up on the chat, as own_tools_pass and as the folder
        // that may be edited.
        setup.artifact = ArtifactContext{"Deck", [] { return std::string("The deck is about cats."); }, true,
                                         std::filesystem::path("/decks/cats")};
    });
    // Occupies the turn, so that the next message stays in the queue, where its parts can be read
    // one by one.
    send("first");
    // Both @logs and @log name the same source, the full stop and the bracket are not part of the
    // keyword, and two mentions ask the source once. The parts go in a fixed order: the context of
    // the artifact, the user's words unchanged, then the snippet as its label, a colon, a line
    // break and its text.
    send("See the @logs. Also (@log)");
    EXPECT_EQ(logs, 1);
    EXPECT_TRUE(chat().own_tools_pass());
    EXPECT_EQ(chat().edit_folder(), std::filesystem::path("/decks/cats"));
    ASSERT_EQ(chat().queue().size(), 1u);
    const QueuedPrompt& queued = chat().queue()[0];
    ASSERT_EQ(queued.content.size(), 3u);
    EXPECT_EQ(std::get<acp::TextContent>(queued.content[0].payload).text, "The deck is about cats.");
    EXPECT_EQ(std::get<acp::TextContent>(queued.content[1].payload).text, "See the @logs. Also (@log)");
    EXPECT_EQ(std::get<acp::TextContent>(queued.content[2].payload).text, "Recent logs:\nboom");
    ASSERT_EQ(queued.attachments.size(), 1u);
    EXPECT_EQ(queued.attachments[0].text, "boom");
}

TEST_F(Panel, QueuedPromptsCanBeEditedOrRemoved) {
    send("first");
    send("fix the tests");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        auto attachments = panel_.composer().attachments;
        attachments.push_back({SnippetAttachment{"x", "y"}, false});
        panel_.set_attachments(std::move(attachments), cx);
    });
    send("and the docs");
    // There are two waiting messages, at positions 0 and 1. A position past the end has to leave
    // the queue alone, since the queue may have moved on between the drawing of a row and the
    // click on it.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.edit_queued(5, cx); });
    EXPECT_EQ(chat().queue().size(), 2u);
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.edit_queued(1, cx); });
    EXPECT_EQ(p().composer().text(), "and the docs");
    EXPECT_TRUE(p().composer().attachments.empty());
    EXPECT_EQ(p().focus(), PanelFocus::Composer);
    // A message taken back goes in front of what the user is writing.
    type("half a thought");
    // The composer holds "half a thought" at this point, because type replaces the text that the
    // previous edit put back. The message taken back goes first, a blank line follows and then the
    // user's words, and the message leaves the queue so that it cannot be sent twice.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.edit_queued(0, cx); });
    EXPECT_EQ(p().composer().text(), "fix the tests\n\nhalf a thought");
    EXPECT_TRUE(chat().queue().empty());
    send("fix the tests");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.remove_queued(0, cx); });
    EXPECT_TRUE(chat().queue().empty());
    EXPECT_EQ(send_queued_tooltip(false), "Stop the agent and send this now");
}

// An empty chat has nothing tied to its agent, so it is changed in place and the thread stays the
// same entity. Once a message has gone, the chat keeps its agent and its entry, and the choice
// opens a new thread beside it.
TEST_F(Panel, PickingAnAgentChangesAnEmptyChatButStartsAFreshOneForAStartedChat) {
    auto first = p().thread();
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.pick_agent(*supported_agent("codex"), cx); });
    EXPECT_EQ(p().thread(), first);
    EXPECT_EQ(chat().agent_id(), "codex");
    // Settings are stored as JSON, so the value read back has its quotation marks in it.
    EXPECT_EQ(store::get_setting(f.store(), "agent.default"), "\"codex\"");

    send("hello");
    auto started = p().thread();
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.pick_agent(*supported_agent("gemini"), cx); });
    EXPECT_NE(p().thread(), started);
    EXPECT_EQ(chat().agent_id(), "gemini");
    EXPECT_EQ(started.read(app).agent_id(), "codex");
    EXPECT_EQ(started.read(app).entries().size(), 1u);
}

TEST_F(Panel, TheDefaultAgentIsSavedOffTheUiThreadAndAFailureIsShown) {
    // The saving waits for the background pool; the fresh chat has the choice at once.
    send("hello");
    auto started = p().thread();
    // Uses update and not act, which would let the background work finish first. At this point the
    // store has nothing yet while the panel already shows a fresh chat with the new agent, which
    // is the order being tested.
    panel.update(app, [](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.pick_agent(*supported_agent("codex"), cx); });
    EXPECT_FALSE(store::get_setting(f.store(), "agent.default"));
    EXPECT_NE(p().thread(), started);
    EXPECT_EQ(chat().agent_id(), "codex");
    app.run_until_idle();
    EXPECT_EQ(store::get_setting(f.store(), "agent.default"), "\"codex\"");

    // The trigger refuses updates and not inserts. It works because the setting's row was written
    // just above, so the next save has to update it; on a settings table without that row the save
    // would be an insert and pass.
    ASSERT_TRUE(f.store().lock_conn()->execute_batch(
        "CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;"));
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.pick_agent(*supported_agent("gemini"), cx); });
    ASSERT_TRUE(p().notice());
    EXPECT_TRUE(p().notice()->starts_with("Could not save Gemini CLI as the default agent: ")) << *p().notice();
    EXPECT_NE(p().notice()->find("the disk is full"), std::string::npos) << *p().notice();
    EXPECT_EQ(chat().agent_id(), "gemini") << "the chat keeps the agent chosen";
}

TEST_F(Panel, AnotherAgentsModelIsSavedAndShownInTheFreshChat) {
    AgentOption model{"model",
                      "Model",
                      OptionCategory::Model,
                      "gpt-a",
                      OptionSelect{{{"gpt-a", "A", std::nullopt}, {"gpt-b", "B", std::nullopt}}},
                      OptionSource::ConfigOption};
    // Saved options are how the picker knows the models of an agent that has no connection yet.
    // Without this step there would be no gpt-b row to find below.
    save_agent_options(f.store(), "codex", {model}, std::nullopt, 0);
    send("hello");
    auto started = p().thread();
    auto rows = p().model_picker_rows(app);
    auto row = std::find_if(rows.begin(), rows.end(), [](const ModelRow& r) {
        return r.agent->id == "codex" && r.model && r.model->value == "gpt-b";
    });
    ASSERT_NE(row, rows.end());
    // Picking another agent's model in a chat that has begun does two things. The model is saved
    // under the agent's preferences with the option's id, "model", as the key, and a fresh chat
    // for that agent opens with gpt-b already current although the saved option says gpt-a. The
    // focus goes to the search field of the picker.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.pick_model_row(*row, cx); });
    EXPECT_EQ(agent_preferences(f.store(), "codex").at("model"), "gpt-b");
    EXPECT_NE(p().thread(), started);
    EXPECT_EQ(chat().agent_id(), "codex");
    ASSERT_EQ(chat().options().size(), 1u);
    EXPECT_EQ(chat().options()[0].current, "gpt-b");
    EXPECT_EQ(p().focus(), PanelFocus::PickerSearch);
}

TEST_F(Panel, ThePickerCardFollowsTheHighlightAndTheChat) {
    AgentOption model{"model",
                      "Model",
                      OptionCategory::Model,
                      "gpt-a",
                      OptionSelect{{{"gpt-a", "A", std::nullopt}, {"gpt-b", "B", std::nullopt}}},
                      OptionSource::ConfigOption};
    save_agent_options(f.store(), "codex", {model}, std::nullopt, 0);
    send("hello");
    // The highlight is a position in the flat list of rows across the groups, so two steps from
    // the start give 2, whichever group that row is in.
    for (int i = 0; i < 2; ++i)
        act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.picker_key(PickerKey::Next, cx); });

    const ModelPickerFrame frame = p().model_picker_frame(app);
    ASSERT_FALSE(frame.groups.empty());
    EXPECT_EQ(frame.groups[0].agent->id, chat().agent_id());
    EXPECT_EQ(frame.groups[0].badge, PickerBadge::ThisChat);
    EXPECT_EQ(frame.highlight, 2u);
    const auto codex = std::find_if(frame.groups.begin(), frame.groups.end(),
                                    [](const PickerGroupFrame& g) { return g.agent->id == "codex"; });
    ASSERT_NE(codex, frame.groups.end());
    EXPECT_NE(codex->badge, PickerBadge::None) << "a begun chat offers a new one, or says the agent is not set up";
    ASSERT_EQ(codex->rows.size(), 2u);
    EXPECT_EQ(codex->rows[1].id, "picker-codex-gpt-b");
    // gpt-a is the current model in codex's saved options, but this chat belongs to another agent.
    // A row is marked current for the chat shown and not for its own agent.
    EXPECT_FALSE(codex->rows[0].current);
}

TEST_F(Panel, ContinuingWithAnotherAgentPreparesARecap) {
    send("Fix login");
    // The recap is not sent here. It waits as the pending note of the new chat's turn until the
    // user sends a first message, so the transcript holds just the notice. The title is the old
    // one with the new agent's name after a dot, and the composer gets a ready sentence the user
    // may change.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.continue_with_agent(*supported_agent("codex"), "the recap", "Fix login", "Claude Code", cx);
    });
    ASSERT_EQ(chat().entries().size(), 1u);
    const auto& note = std::get<NoticeEntry>(chat().entries()[0]);
    EXPECT_EQ(note.text,
              "Continuing \u201cFix login\u201d from Claude Code. Codex gets a recap with your first message.");
    EXPECT_FALSE(note.is_error);
    EXPECT_EQ(chat().agent_id(), "codex");
    EXPECT_EQ(chat().turn().pending_note, "the recap");
    EXPECT_EQ(p().pending_title(), "Fix login \u00b7 Codex");
    EXPECT_EQ(p().composer().text(), "Continue where the previous agent left off.");
}

TEST_F(Panel, AnAccountIsChosenBeforeTheFirstMessageOnly) {
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_agent_menu_open(true, cx); });
    auto empty = p().thread();
    // The chat is still empty, so agent and account are set on it in place, and the choice closes
    // the menu opened above. The account reaches the stored row with the first send.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.start_with_account(*supported_agent("codex"), "work", cx); });
    EXPECT_EQ(p().thread(), empty);
    EXPECT_EQ(chat().agent_id(), "codex");
    EXPECT_EQ(chat().turn().account, "work");
    EXPECT_FALSE(p().agent_menu_open());

    send("hello");
    EXPECT_EQ(chat().session()->account, "work");
    auto started = p().thread();
    // Same agent, another account, and the chat has begun: the call changes nothing, so the thread
    // and its "work" account stay. With another agent, as in the next call, a fresh chat opens and
    // takes the "home" account.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.start_with_account(*supported_agent("codex"), "home", cx); });
    EXPECT_EQ(p().thread(), started);
    EXPECT_EQ(chat().turn().account, "work");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.start_with_account(*supported_agent("gemini"), "home", cx);
    });
    EXPECT_NE(p().thread(), started);
    EXPECT_EQ(chat().agent_id(), "gemini");
    EXPECT_EQ(chat().turn().account, "home");
}

TEST_F(Panel, TheStopControlAndANewChatFromTheScreen) {
    send("long job");
    // The agent never answered the session opening: the turn ends at once,
    // and so does the program that hung there.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.stop_agent(cx); });
    EXPECT_FALSE(chat().in_turn());
    // A stop during the opening leaves two notices at the end, first that the turn was stopped and
    // then that the process was ended. They are read from the back because other entries, such as
    // the user's message, come before them.
    const auto& entries = chat().entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(std::get<NoticeEntry>(entries[entries.size() - 2]).text, "Stopped.");
    EXPECT_EQ(std::get<NoticeEntry>(entries.back()).text,
              "Claude Code had not finished starting, so its process was ended. Your next message starts it again.");

    // Starts a turn again in the same chat, so that new_chat_and_send finds it busy and has to
    // open another thread. The two flags belong to the turn that call starts and let its commands
    // and its own tools pass.
    send("another long job");
    auto busy = p().thread();
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.new_chat_and_send("Tests", "Run the tests", cx); });
    EXPECT_NE(p().thread(), busy);
    EXPECT_EQ(chat().session()->title, "Tests");
    EXPECT_TRUE(chat().turn().turn_commands_pass);
    EXPECT_TRUE(chat().turn().turn_own_tools_pass);
}

TEST_F(Panel, ThePanelChangesItsChatOnlyThroughTheChatsMethods) {
    // With no agent installed nothing is sent: what the chat's observers
    // hear comes from the turn's passes alone.
    install({});
    auto thread = p().thread();
    int notified = 0;
    auto watch = app.observe(thread, [&] { ++notified; });
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.new_chat_and_send("Tests", "Run the tests", cx); });
    ASSERT_EQ(p().thread(), thread);
    EXPECT_TRUE(chat().entries().empty());
    EXPECT_TRUE(chat().turn().turn_commands_pass);
    EXPECT_TRUE(chat().turn().turn_own_tools_pass);
    EXPECT_EQ(notified, 1);
}

TEST_F(Panel, TheAgentMenuOpensOnlyWithAChoice) {
    // With a single agent there is nothing to choose, so the menu refuses to open and says so in
    // its return value. With two installed it opens, and the rows come in the panel's own order:
    // claude first, although codex was named first.
    install({"claude"});
    EXPECT_FALSE(panel.update(app, [](ChatPanel& panel_, ChatPanel::Cx& cx) { return panel_.open_agent_menu(cx); }));
    install({"codex", "claude"});
    auto rows = p().agent_menu_rows(app);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].agent->id, "claude");
    EXPECT_EQ(cli_pick_element_id(rows[0]), "cli-pick-claude");
    EXPECT_TRUE(panel.update(app, [](ChatPanel& panel_, ChatPanel::Cx& cx) { return panel_.open_agent_menu(cx); }));
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.cli_pick(rows[1], cx); });
    ASSERT_EQ(emitted<panel_event::AgentPick>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::AgentPick>()[0].agent_id, "codex");
    // The account becomes part of the element's id, so that rows for two accounts of one agent
    // have different ids.
    EXPECT_EQ(cli_pick_element_id(AccountRow{supported_agent("codex"), "work", "Work"}), "cli-pick-codex-work");
}

TEST_F(Panel, TheHistoryListsTheWorkspacesChatsAndMarksTheCurrentOne) {
    auto other = f.new_session("Other");
    send("Mine");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.toggle_history(cx); });
    ASSERT_EQ(p().history().size(), 2u);
    // The chat just sent is in a turn, so its row has a status and shows Working. The other one
    // was made in the store and never loaded; with no live thread behind it, it has no status at
    // all, which is different from an idle one.
    HistoryRow mine = p().history_row(*chat().session(), app);
    EXPECT_TRUE(mine.is_current);
    ASSERT_TRUE(mine.status);
    EXPECT_EQ(mine.status->state, ChatState::Working);
    HistoryRow theirs = p().history_row(other, app);
    EXPECT_FALSE(theirs.is_current);
    EXPECT_FALSE(theirs.status);

    // Binds the other chat to a folder, then opens a panel set up for that folder. Its history
    // holds this one chat and leaves out the workspace's own, even though both panels read the
    // same store.
    EXPECT_TRUE(store::set_session_kind(f.store(), other.id, "chat", std::string("/decks/a")));
    auto artifact_panel = another_panel([](PanelSetup& setup) { setup.folder = std::filesystem::path("/decks/a"); });
    artifact_panel.update(app, [](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.reload_history(cx); });
    app.run_until_idle();
    ASSERT_EQ(artifact_panel.read(app).history().size(), 1u);
    EXPECT_EQ(artifact_panel.read(app).history()[0].id, other.id);
}

TEST_F(Panel, AHistoryThatCannotBeReadSaysSo) {
    f.new_session("Other");
    // The history is read once while the table is there, so the panel holds one row. When the next
    // read fails, the old row has to go as well, or the list would look current beside the notice.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.toggle_history(cx); });
    ASSERT_EQ(p().history().size(), 1u);
    EXPECT_FALSE(p().notice());

    ASSERT_TRUE(f.store().execute("ALTER TABLE sessions RENAME TO sessions_gone"));
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_all_chats(cx); });
    EXPECT_TRUE(p().history().empty());
    ASSERT_TRUE(p().notice());
    EXPECT_TRUE(p().notice()->starts_with("Could not read the chat history: ")) << *p().notice();
}

TEST_F(Panel, AStoredChatIsReadInTheBackgroundAndAClosedPanelDropsIt) {
    auto stored = f.new_session("Stored");
    ASSERT_TRUE(store::add_messages(f.store(), stored.id, {{"agent", R"({"entry":"agent","text":"Earlier"})"}}));
    const Entity<ChatThread> before = p().thread();
    panel.update(app, [&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.open_stored(stored, cx); });
    // Runs the work of the UI thread and leaves the background pool alone, so the read is still
    // outstanding. This is the moment in which the old chat stays on show, opening_chat names the
    // new one and the workspace has no entry for it yet.
    app.run_foreground_until_idle();
    // Until it is read the panel keeps its chat and tells which one it opens.
    EXPECT_EQ(p().thread(), before);
    EXPECT_EQ(p().opening_chat(), stored.id);
    EXPECT_FALSE(chats.read(app).chats.contains(stored.id));
    app.run_until_idle();
    EXPECT_FALSE(p().opening_chat());
    ASSERT_TRUE(chat().session());
    EXPECT_EQ(chat().session()->id, stored.id);
    ASSERT_EQ(chat().entries().size(), 1u);
    EXPECT_TRUE(chats.read(app).chats.contains(stored.id));

    auto other = f.new_session("Other");
    auto second = another_panel();
    second.update(app, [&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.open_stored(other, cx); });
    app.run_foreground_until_idle();
    // Closes the panel between asking for the chat and getting it. The read may still end in the
    // background, but it must not enter the chat in the workspace's list, where no panel would
    // show it.
    second = {};
    app.run_until_idle();
    EXPECT_FALSE(chats.read(app).chats.contains(other.id));
}

TEST_F(Panel, AScrollAskedForWhileAStoredChatIsReadLandsInThatChat) {
    auto stored = f.new_session("Stored");
    ASSERT_TRUE(store::add_messages(f.store(), stored.id,
                                    {{"agent", R"({"entry":"agent","text":"One"})"},
                                     {"agent", R"({"entry":"agent","text":"Two"})"},
                                     {"agent", R"({"entry":"agent","text":"Three"})"}}));
    // What the drawing is asked, with the chat shown when it is asked.
    std::vector<std::pair<std::size_t, std::optional<std::int64_t>>> asked;
    // Notes the requested index together with the id of the chat shown at that moment. The index
    // alone would not tell whether a request came too early, while the previous chat was still on
    // show.
    auto requests = app.subscribe<TranscriptScrollRequest>(panel, [&](const TranscriptScrollRequest& request) {
        const auto& row = chat().session();
        asked.emplace_back(request.index, row ? std::optional(row->id) : std::nullopt);
    });
    // Both calls are made in one update, so the scroll is asked for before any part of the read
    // can have finished. The panel has to hold it and pass it on once, after the chat with three
    // messages is shown; entry 1 is its second message.
    panel.update(app, [&](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.open_stored(stored, cx);
        panel_.scroll_to_entry(1, cx);
    });
    EXPECT_TRUE(asked.empty()) << "nothing is asked while the chat is read";
    app.run_until_idle();
    ASSERT_TRUE(chat().session());
    EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::optional<std::int64_t>>>{{1, stored.id}}));
}

TEST_F(Panel, AStoredChatThatCannotBeReadSaysSoAndTheShownChatStays) {
    auto stored = f.new_session("Lost");
    const Entity<ChatThread> before = p().thread();
    // Takes away the messages table but leaves the sessions table, so the row is known and just
    // its messages cannot be read. The panel has to drop the opening, keep the chat it had and say
    // which chat failed.
    ASSERT_TRUE(f.store().execute("ALTER TABLE messages RENAME TO messages_gone"));
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.open_stored(stored, cx); });
    EXPECT_EQ(p().thread(), before);
    EXPECT_FALSE(p().opening_chat());
    EXPECT_FALSE(chats.read(app).chats.contains(stored.id));
    ASSERT_TRUE(p().notice());
    EXPECT_TRUE(p().notice()->starts_with(
        "Could not open the chat: The messages of the chat \u201cLost\u201d could not be read: "))
        << *p().notice();
}

TEST_F(Panel, HistoryRowButtonsAndTheAllChatsView) {
    auto row = f.new_session("Row");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.toggle_history(cx); });
    // Each button passes an event to the panel's holder, but Done leaves the history open for the
    // next row while Rename closes it. The two events stay in order, so index 1 is the rename.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.history_row_button(ChatRowAction::Done, row, cx); });
    EXPECT_TRUE(p().history_open());
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.history_row_button(ChatRowAction::Rename, row, cx); });
    EXPECT_FALSE(p().history_open());
    ASSERT_EQ(emitted<panel_event::ChatRow>().size(), 2u);
    EXPECT_EQ(emitted<panel_event::ChatRow>()[1].action, ChatRowAction::Rename);
    EXPECT_EQ(emitted<panel_event::ChatRow>()[1].row.id, row.id);

    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_all_chats(cx); });
    EXPECT_TRUE(p().show_all_chats_view());
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.toggle_history(cx); });
    // A click on a row closes both the history and the view of all chats. The panel asks its
    // holder to open the chat by sending an event with the row's id; further down, chat_new sends
    // the same event without an id, which stands for a new chat.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.history_row_clicked(row, cx); });
    EXPECT_FALSE(p().history_open());
    EXPECT_FALSE(p().show_all_chats_view());
    EXPECT_EQ(emitted<panel_event::OpenChat>().back().chat_id, row.id);

    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_all_chats(cx); });
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.started_elsewhere("gemini", cx); });
    EXPECT_FALSE(p().show_all_chats_view());
    EXPECT_EQ(emitted<panel_event::OutsideSession>().back().agent_id, "gemini");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.chat_new(cx); });
    EXPECT_EQ(emitted<panel_event::OpenChat>().back().chat_id, std::nullopt);
}

TEST_F(Panel, PickerKeysMoveWithinTheRowsAndWrapByAgent) {
    AgentOption two{"model",
                    "Model",
                    OptionCategory::Model,
                    "a",
                    OptionSelect{{{"a", "A", std::nullopt}, {"b", "B", std::nullopt}}},
                    OptionSource::ConfigOption};
    save_agent_options(f.store(), "claude", {two}, std::nullopt, 0);
    save_agent_options(f.store(), "codex", {two}, std::nullopt, 0);
    // The panel is built again after the options are saved, so that the rows it lists have both
    // models for claude and codex.
    make_panel({});
    // Rows: claude a, b; codex a, b; gemini, antigravity, cline.
    ASSERT_EQ(p().model_picker_rows(app).size(), 7u);
    auto key = [&](PickerKey k) { act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.picker_key(k, cx); }); };
    // Single steps stop at the ends: Previous at 0 stays at 0, and ten steps from 2 stop at 6, the
    // last of seven rows. NextAgent goes to the first row of the next agent, from 0 to 2, and
    // wraps from the last agent back to 0.
    key(PickerKey::Previous);
    EXPECT_EQ(p().picker_selection(), 0u);
    key(PickerKey::NextAgent);
    EXPECT_EQ(p().picker_selection(), 2u);
    for (int i = 0; i < 10; ++i) key(PickerKey::Next);
    EXPECT_EQ(p().picker_selection(), 6u);
    key(PickerKey::NextAgent);
    EXPECT_EQ(p().picker_selection(), 0u);
    key(PickerKey::Next);
    // Opening the picker puts the highlight back at the top, whatever row it was on before, and
    // moves the focus to the search.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.picker_opened(true, cx); });
    EXPECT_EQ(p().picker_selection(), 0u);
    EXPECT_EQ(p().focus(), PanelFocus::PickerSearch);

    // The search matches no row, so there is nothing under the highlight. Pick must then do
    // nothing, and the chat keeps its agent.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_picker_search("nothing like it", cx); });
    key(PickerKey::Pick);
    EXPECT_EQ(chat().agent_id(), "claude");
}

TEST_F(Panel, AddMenuEntries) {
    int shots = 0;
    // What the screenshot source returns next. Empty means there is no page to take a picture of,
    // which the panel reports with a notice; otherwise it is a function that yields the
    // attachments or an error. The source reads it by reference, so the test can change it between
    // calls.
    std::optional<RequestedLook> next_shot;
    make_panel([&](PanelSetup& setup) {
        setup.sources = MentionSources{.screenshot =
                                           [&](runtime::App&) {
                                               ++shots;
                                               return next_shot;
                                           },
                                       .log = {},
                                       .tests = {},
                                       .tabs = {}};
    });
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.add_screenshot(cx); });
    EXPECT_TRUE(p().composer().attachments.empty());
    ASSERT_EQ(emitted<panel_event::WindowNotice>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::WindowNotice>().back().notice.text, no_screenshot);
    next_shot = [] { return std::vector<ComposerAttachment>{{FileAttachment{"shot.png", "/tmp/shot.png"}, true}}; };
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.add_screenshot(cx); });
    // The same picture is asked for again. The source is called a third time, but the attachment
    // is already there and is not added twice.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.add_screenshot(cx); });
    EXPECT_EQ(shots, 3);
    EXPECT_EQ(p().composer().attachments.size(), 1u);
    // A picture that could not be written is told, and attaches nothing.
    next_shot = []() -> base::Result<std::vector<ComposerAttachment>> {
        return base::fail("The browser screenshot could not be saved.");
    };
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.set_attachments({}, cx);
        panel_.add_screenshot(cx);
    });
    EXPECT_TRUE(p().composer().attachments.empty());
    EXPECT_EQ(emitted<panel_event::WindowNotice>().back().notice.text, "The browser screenshot could not be saved.");
    EXPECT_EQ(emitted<panel_event::WindowNotice>().back().notice.kind, PanelNotice::Kind::Error);

    type("see");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.add_file_mention(cx); });
    EXPECT_EQ(p().composer().text(), "see@");
    EXPECT_EQ(p().focus(), PanelFocus::Composer);
    // Text of spaces alone is trimmed, so the event carries an empty prompt.
    type("   ");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.run_with_several_agents(cx); });
    EXPECT_EQ(emitted<panel_event::RunWithSeveralAgents>().back().prompt, "");
}

TEST_F(Panel, ViewControls) {
    auto form = [&](SessionFormSide side) {
        act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.session_form(side, cx); });
    };
    // The panel is in its chat form already, so asking for it again passes nothing on. While the
    // agent menu is open, Cli passes nothing on either; choosing Chat closes the menu and returns
    // to the composer, after which Cli sends its event.
    form(SessionFormSide::Chat);
    EXPECT_TRUE(emitted<panel_event::CommandLineView>().empty());
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_agent_menu_open(true, cx); });
    form(SessionFormSide::Cli);
    EXPECT_TRUE(emitted<panel_event::CommandLineView>().empty());
    form(SessionFormSide::Chat);
    EXPECT_FALSE(p().agent_menu_open());
    EXPECT_EQ(p().focus(), PanelFocus::Composer);
    form(SessionFormSide::Cli);
    ASSERT_EQ(emitted<panel_event::CommandLineView>().size(), 1u);
    EXPECT_TRUE(emitted<panel_event::CommandLineView>()[0].show);

    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        MentionMenu menu;
        menu.candidates = {{"a", "", "@a "}, {"b", "", "@b "}, {"c", "", "@c "}};
        // Selects the last of three candidates, so one step down has to wrap to 0. The return
        // value tells whether a menu took the key: true here, false once the menu is gone.
        menu.selected = 2;
        panel_.set_mention_menu(std::move(menu), cx);
    });
    EXPECT_TRUE(panel.update(app, [](ChatPanel& panel_, ChatPanel::Cx& cx) { return panel_.mention_menu_down(cx); }));
    EXPECT_EQ(p().mention_menu()->selected, 0u);
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_mention_menu(std::nullopt, cx); });
    EXPECT_FALSE(panel.update(app, [](ChatPanel& panel_, ChatPanel::Cx& cx) { return panel_.mention_menu_down(cx); }));

    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.begin_start(std::nullopt, "Starting", cx); });
    // A starter pressed while a start is under way is dropped, not kept for later. No event
    // appears until the start is cleared and the starter is pressed again.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.starter("Explain this repository", cx); });
    EXPECT_TRUE(emitted<panel_event::Starter>().empty());
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.clear_pending(cx); });
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.starter("Explain this repository", cx); });
    EXPECT_EQ(emitted<panel_event::Starter>().back().text, "Explain this repository");

    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.set_attachments({{MentionAttachment{"/w/b.txt"}, false}}, cx);
    });
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        // One of the three dropped files is attached already and is skipped. The new ones go
        // behind it in the order of the drop, which puts a.txt at 1 and c.txt at 2.
        panel_.drop_tree_entries({"/w/a.txt", "/w/b.txt", "/w/c.txt"}, cx);
    });
    ASSERT_EQ(p().composer().attachments.size(), 3u);
    EXPECT_EQ(std::get<MentionAttachment>(p().composer().attachments[1].attachment).display_path, "/w/a.txt");
    EXPECT_EQ(std::get<MentionAttachment>(p().composer().attachments[2].attachment).display_path, "/w/c.txt");
}

TEST_F(Panel, WorkspaceOperationsKeepTheUsersTypingAndStartNewChatsWhenBusy) {
    type("half a sent");
    // The handed text is sent with its own title and the unfinished words stay in the composer. It
    // also starts the turn that makes the chat busy for the next step.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.send_handed({.text = "Looks off", .title = "Comment: slide 2"}, cx);
    });
    EXPECT_EQ(chat().session()->title, "Comment: slide 2");
    EXPECT_EQ(p().composer().text(), "half a sent");

    auto busy = p().thread();
    // An attachment for a busy chat goes to a fresh one. The thread that was shown keeps its turn,
    // since leaving a chat does not stop its agent.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.attach({FileAttachment{"log.txt", "/tmp/log.txt"}, false}, std::nullopt, cx);
    });
    EXPECT_NE(p().thread(), busy);
    EXPECT_TRUE(busy.read(app).in_turn());
    EXPECT_EQ(p().composer().attachments.size(), 1u);

    type("Please check");
    // Trimmed, the note is the same as the text in the composer, so it is not added a second time.
    // A different note goes in front with a blank line between, and in an empty composer a note is
    // put in as it is, with its spaces.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.attach_with_note({SnippetAttachment{"a", "1"}, false}, "  Please check  ", cx);
    });
    EXPECT_EQ(p().composer().text(), "Please check");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.attach_with_note({SnippetAttachment{"b", "2"}, false}, "Note", cx);
    });
    EXPECT_EQ(p().composer().text(), "Note\n\nPlease check");
    type("");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.attach_with_note({SnippetAttachment{"c", "3"}, false}, " Fresh ", cx);
    });
    EXPECT_EQ(p().composer().text(), " Fresh ");
    EXPECT_TRUE(p().has_unsent_input());
}

TEST_F(Panel, EachChatKeepsItsOwnDraftAndSendsItToItsOwnAgent) {
    send("first chat");
    auto first = p().thread();
    type("meant for the first");
    // The attachment is added and the chat is left in the same update. The draft of the first chat
    // has to be put aside with both text and attachment before the composer is emptied for the
    // second.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.add_attachment({SnippetAttachment{"notes", "n"}, false}, cx);
        panel_.fresh_thread(cx);
    });
    auto second = p().thread();
    ASSERT_NE(second, first);
    EXPECT_TRUE(p().composer().text().empty());
    EXPECT_TRUE(p().composer().attachments.empty());
    type("meant for the second");
    // The chat shown comes first and then the one put aside. After the second draft is sent, just
    // the first remains in the list.
    EXPECT_EQ(p().chats_with_drafts(app), (std::vector<Entity<ChatThread>>{second, first}));

    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_thread(first, cx); });
    EXPECT_EQ(p().composer().text(), "meant for the first");
    EXPECT_EQ(p().composer().attachments.size(), 1u);
    // Nothing of the other chat's text is a step back away.
    EXPECT_FALSE(p().composer().input.model().can_undo());
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_thread(second, cx); });
    EXPECT_EQ(p().composer().text(), "meant for the second");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.submit(cx); });
    ASSERT_FALSE(second.read(app).entries().empty());
    EXPECT_EQ(std::get<UserMessage>(second.read(app).entries().front()).text, "meant for the second");
    // Looks through the first chat for the second one's text, and the queue check after it covers
    // a message that would still be waiting there.
    for (const ThreadEntry& entry : first.read(app).entries()) {
        if (const auto* user = std::get_if<UserMessage>(&entry)) {
            EXPECT_NE(user->text, "meant for the second");
        }
    }
    EXPECT_TRUE(first.read(app).queue().empty());
    EXPECT_EQ(p().chats_with_drafts(app), (std::vector<Entity<ChatThread>>{first}));
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_thread(first, cx); });
    EXPECT_EQ(p().composer().text(), "meant for the first");
}

TEST_F(Panel, WhatNoQuitSendsIsKeptAndBackInItsChatsComposerWhenTheChatIsNextShown) {
    using namespace std::chrono_literals;
    send("first");
    send("waiting one");
    send("waiting two");
    type("still typing");
    const std::int64_t busy = chat().session()->id;
    auto idle_row = f.new_session("Idle");
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(idle_row, cx); });
    type("a draft nobody waits for");
    auto untouched = f.new_session("Untouched");

    // Stands for the step taken when the program quits: it gathers waiting messages and drafts,
    // also from chats that are no longer shown. The writing goes on elsewhere, so the store is
    // read only after finish_keeping_typed reports that it ended within its ten seconds.
    keep_chat_input_for_next_start(app);
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // Reads the store itself and not the panel, so the checks see what another run would find. For
    // a chat with nothing kept the fields are empty and so is the text.
    const auto kept = [&](std::int64_t id) {
        return draft_from_fields(store::kept_typed(f.store(), chat_input_key(id))).text;
    };
    // The waiting messages go first, in the order they were sent, and the unfinished text goes
    // last, with a blank line between each.
    EXPECT_EQ(kept(busy), "waiting one\n\nwaiting two\n\nstill typing");
    EXPECT_EQ(kept(idle_row.id), "a draft nobody waits for");
    EXPECT_EQ(kept(untouched.id), "");

    // The next start: a chat shown with nothing of this run's in its
    // composer takes what was kept, which stays kept while it is not sent.
    store::forget_typed(f.store(), chat_input_key(idle_row.id));
    store::keep_typed(f.store(), chat_input_key(untouched.id), {{"text", "from the last run"}});
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(untouched, cx); });
    EXPECT_EQ(p().composer().text(), "from the last run");
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    EXPECT_EQ(kept(untouched.id), "from the last run");
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(idle_row, cx); });
    EXPECT_EQ(p().composer().text(), "a draft nobody waits for") << "this run's draft is the one shown";

    // A chat never sent has no row: its draft goes to the workspace's next
    // fresh chat, and not to a second one while the first holds it.
    make_panel();
    type("a new chat's first words");
    keep_chat_input_for_next_start(app);
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // The panel has to be closed, and the loop run, before the next is made. A fresh chat's draft
    // belongs to the panel that holds it, and the new panel could not take it while the old one is
    // open.
    panel = {};
    app.run_until_idle();
    make_panel();
    EXPECT_EQ(p().composer().text(), "a new chat's first words");
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    make_panel();
    EXPECT_EQ(p().composer().text(), "");
}

// A start of the program over the store the panel kept into: its own app
// and its own handle on the database file, so nothing of the last run's
// memory is read.
struct NextStart {
    // Opens the database file through a handle of its own. The starter of connections is set
    // before any chat is made, so a connection asked for is the given link. The loop then runs, so
    // that a draft read from the store is in the composer when the constructor returns.
    NextStart(const panel_test::StoreFixture& f, std::shared_ptr<ChatConnection> link)
        : store(*store::StoreHandle::open(f.folder() / "data" / "quillmarch.db")), project(f.project()) {
        app.set_global(ConnectionStarter{[link](runtime::App&, const store::StoreHandle&, const WorkspaceInfo&,
                                                std::string_view, std::string_view) { return link; }});
        chats = ChatHub::workspace_chats_for(app, store, project);
        panel = ChatPanel::create(app, panel_test::plain_panel_setup(store, chats, project));
        app.run_until_idle();
    }
    // Closes the panel before the chats it uses and then removes the workspace, with the app still
    // running to finish the closing work. A test that makes another panel on this app has to let
    // it go before this runs.
    ~NextStart() {
        panel = {};
        chats = {};
        ChatHub::remove_workspace(app, project.id);
        app.run_until_idle();
    }
    const Composer& composer() { return panel.read(app).composer(); }

    runtime::TestApp app;
    store::StoreHandle store;
    store::Project project;
    Entity<WorkspaceChats> chats;
    Entity<ChatPanel> panel;
};

// Leaves out the image flag and the function called on sending, and keeps the attachments alone.
// That allows a draft read back from the store to be compared with the one put in.
std::vector<Attachment> attachments_of(const std::vector<ComposerAttachment>& attachments) {
    std::vector<Attachment> out;
    for (const ComposerAttachment& attachment : attachments) out.push_back(attachment.attachment);
    return out;
}

std::vector<Attachment> attachments_of(const Composer& composer) { return attachments_of(composer.attachments); }

// The order counts, and lists of different length are not the same. The pairs are compared with
// same_attachment.
bool same_attachments(const std::vector<Attachment>& a, const std::vector<Attachment>& b) {
    return std::ranges::equal(a, b, same_attachment);
}

TEST_F(Panel, ADraftIsKeptAsItIsTypedWithItsAttachmentsSoADeathLosesNothingAndGoesOnceSentOrEmptied) {
    using namespace std::chrono_literals;
    const std::filesystem::path picture = f.folder() / "data" / "captures" / "pasted-1.png";
    const std::vector<Attachment> attached = {FileAttachment{"Pasted image", picture},
                                              MentionAttachment{"src/main.cpp"},
                                              SnippetAttachment{"Recent logs", "line one\nline two"}};
    auto row = f.new_session("Stored");
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(row, cx); });
    type("half a question");
    // Four attachments go in, and three are to come back. The last has a function to call when it
    // is sent, which cannot be written to the store, so the keeper leaves that one out.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.add_attachment({attached[0], true}, cx);
        panel_.add_attachment({attached[1]}, cx);
        panel_.add_attachment({attached[2]}, cx);
        // Handed in by a page that keeps it itself until it is sent.
        panel_.add_attachment(
            {.attachment = SnippetAttachment{"Review notes", "n"}, .image = false, .on_sent = [](runtime::App&) {}},
            cx);
    });
    // Typed after the attachments, so the kept draft has to take in a later change of the text
    // without losing them.
    type("half a question about the parser");
    // The panel goes (its window closed) and a fresh chat's draft is typed
    // in another: neither reaches any quit road.
    make_panel();
    type("a new chat's first words");
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.add_attachment({attached[1]}, cx); });

    // The process dies here: what the keeper wrote as it went is all there is.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    {
        NextStart next(f, link);
        EXPECT_EQ(next.composer().text(), "a new chat's first words");
        EXPECT_TRUE(same_attachments(attachments_of(next.composer()), {attached[1]}));
        // The fresh chat's draft was in the composer on opening, and the stored chat's comes when
        // that chat is shown. The two are kept under different keys and do not mix.
        next.panel.update(next.app, [&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(row, cx); });
        next.app.run_until_idle();
        EXPECT_EQ(next.composer().text(), "half a question about the parser");
        EXPECT_TRUE(same_attachments(attachments_of(next.composer()), attached));
        ASSERT_EQ(next.composer().attachments.size(), 3u);
        EXPECT_TRUE(next.composer().attachments[0].image);
    }

    // Sent, it is forgotten.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(row, cx); });
    EXPECT_EQ(p().composer().text(), "half a question about the parser");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.submit(cx); });
    ASSERT_FALSE(chat().entries().empty());
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    EXPECT_TRUE(store::kept_typed(f.store(), chat_input_key(row.id)).empty());
    // And once the user empties the composer again.
    type("second thoughts");
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    EXPECT_EQ(store::kept_typed(f.store(), chat_input_key(row.id))["text"], "second thoughts");
    // Emptying the composer removes the kept fields altogether. An entry with an empty text would
    // not pass the check below.
    type("");
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    EXPECT_TRUE(store::kept_typed(f.store(), chat_input_key(row.id)).empty());
}

TEST_F(Panel, WaitingMessagesAreKeptWithTheirAttachmentsAsTheQueueChangesSoADeathLosesNone) {
    using namespace std::chrono_literals;
    const std::filesystem::path picture = f.folder() / "data" / "captures" / "pasted-2.png";
    const std::vector<Attachment> attached = {SnippetAttachment{"Recent logs", "line one\nline two"},
                                              FileAttachment{"Pasted image", picture},
                                              MentionAttachment{"src/main.cpp"}};
    send("first");
    ASSERT_TRUE(chat().in_turn());
    // A copy, because the panel shows other chats further down and chat().session() would then
    // name another row.
    const store::Session row = *chat().session();
    // These go with the next message, "waiting one". The later messages have none, so the
    // attachments found after the restart must have come from the queue and not from the draft.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.add_attachment({attached[0]}, cx);
        panel_.add_attachment({attached[1], true}, cx);
        panel_.add_attachment({attached[2]}, cx);
    });
    send("waiting one");
    send("waiting two");
    send("waiting three");
    // Position 2 is "waiting three". It is absent from the restored text, which shows that taking
    // a message out of the queue also takes it out of what is kept.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.remove_queued(2, cx); });
    type("still typing");
    ASSERT_EQ(chat().queue().size(), 2u);

    // The process dies here, with no quit road.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    {
        NextStart next(f, link);
        next.panel.update(next.app, [&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(row, cx); });
        next.app.run_until_idle();
        // Back to be sent again by the user, not sent on their own.
        EXPECT_EQ(next.composer().text(), "waiting one\n\nwaiting two\n\nstill typing");
        EXPECT_TRUE(same_attachments(attachments_of(next.composer()), attached));
        ASSERT_EQ(next.composer().attachments.size(), 3u);
        EXPECT_TRUE(next.composer().attachments[1].image);
        EXPECT_TRUE(next.panel.read(next.app).chat(next.app).queue().empty());
    }

    // Waits for pending writes before it reads, so each call sees the state after the step just
    // taken. Text and attachments come back joined from the queue and the draft.
    const auto kept = [&] {
        EXPECT_TRUE(store::finish_keeping_typed(10s));
        return draft_from_fields(store::kept_typed(f.store(), chat_input_key(row.id)));
    };
    // Taken back into the composer for an edit, it is the draft's.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.edit_queued(1, cx); });
    EXPECT_EQ(kept().text, "waiting one\n\nwaiting two\n\nstill typing");
    type("");
    EXPECT_EQ(kept().text, "waiting one");
    EXPECT_TRUE(same_attachments(attachments_of(kept().attachments), attached));
    // Sent, it is forgotten, in the chat shown and in one the panel left.
    send("waiting again");
    // Sends the first waiting message, "waiting one", with its attachments. One message is left in
    // the queue, so the kept text shrinks to "waiting again" and no attachment stays.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.send_queued_now(cx); });
    ASSERT_EQ(chat().queue().size(), 1u);
    EXPECT_EQ(kept().text, "waiting again");
    EXPECT_TRUE(kept().attachments.empty());
    const Entity<ChatThread> busy = p().thread();
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(f.new_session("Elsewhere"), cx); });
    type("a word elsewhere");
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_thread(busy, cx); });
    // A draft in the busy chat, put aside by the fresh chat in the next step. It has to survive
    // when the queue of that chat is sent with the chat no longer on show.
    type("put aside");
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.fresh_thread(cx); });
    // Sends the waiting message by way of the thread itself, without the panel. What is kept for
    // the chat must follow the queue even then, and lose the message but not the draft put aside.
    busy.update(app, [](ChatThread& t, ChatThread::Cx& cx) { t.steer(cx); });
    app.run_until_idle();
    ASSERT_TRUE(busy.read(app).queue().empty());
    EXPECT_EQ(kept().text, "put aside");
}

TEST_F(Panel, TwoPanelsOfAWorkspaceKeepTheirNeverSentDraftsApartAndAnOlderRunsSharedDraftComesBack) {
    using namespace std::chrono_literals;
    // What an older run kept, when every panel of the workspace shared one key.
    panel = {};
    app.run_until_idle();
    store::keep_typed(f.store(), fmt::format("chat.unsent.new.{}", f.project().id), {{"text", "from an older run"}});
    make_panel();
    EXPECT_EQ(p().composer().text(), "from an older run");
    type("from an older run, and more");
    Entity<ChatPanel> beside = another_panel();
    app.run_until_idle();
    EXPECT_EQ(beside.read(app).composer().text(), "") << "the first panel holds that draft";
    // The number is the length of the text given. The edit in the second panel must not reach the
    // first one's draft, which the check after it reads.
    beside.update(app, [](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.edit_composer("the other panel's", 17, cx); });
    app.run_until_idle();
    EXPECT_EQ(p().composer().text(), "from an older run, and more");

    // The process dies here; the next start opens two panels again.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    {
        NextStart next(f, link);
        auto second = ChatPanel::create(next.app, panel_test::plain_panel_setup(next.store, next.chats, next.project));
        next.app.run_until_idle();
        // Which of the two panels takes which draft is not part of the rule. The texts are sorted
        // so that the check asks just that both came back, once each.
        std::vector<std::string> texts = {next.composer().text(), second.read(next.app).composer().text()};
        std::ranges::sort(texts);
        EXPECT_EQ(texts, (std::vector<std::string>{"from an older run, and more", "the other panel's"}));
        // Let go inside the block, because the destructor of NextStart removes the workspace and
        // this panel uses it.
        second = {};
        next.app.run_until_idle();
    }
    // A panel opened after one of two went takes the draft left in its place.
    beside = {};
    app.run_until_idle();
    Entity<ChatPanel> later = another_panel();
    app.run_until_idle();
    EXPECT_EQ(later.read(app).composer().text(), "the other panel's");
}

TEST_F(Panel, HandedInTextGoesBesideWhatTheUserWritesAndAttachmentsTellWhenSent) {
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.hand_in_text("Fix these", cx); });
    EXPECT_EQ(p().composer().text(), "Fix these");
    type("half a thought");
    // The handed text loses its outer spaces and goes in front of the user's, with a blank line
    // between. set_draft puts its text in front in the same way, so the latest comes first.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.hand_in_text("  Fix these  ", cx); });
    EXPECT_EQ(p().composer().text(), "Fix these\n\nhalf a thought");
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_draft("Draw it", "Drawing", cx); });
    EXPECT_EQ(p().composer().text(), "Draw it\n\nFix these\n\nhalf a thought");
    // An undo takes the handed text back out and leaves the user's.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.composer().input.model().undo();
        panel_.composer().input.model().undo();
        panel_.composer_edited(cx);
    });
    EXPECT_EQ(p().composer().text(), "half a thought");

    int sent = 0;
    // The function is called when the message is sent and not when the attachment is added, so the
    // page that handed it in can keep its own copy until then. The count is 0 before the submit
    // and 1 after it.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.add_attachment(
            {.attachment = SnippetAttachment{"notes", "n"}, .image = false, .on_sent = [&](runtime::App&) { ++sent; }},
            cx);
    });
    EXPECT_EQ(sent, 0);
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.submit(cx); });
    EXPECT_EQ(sent, 1);
    ASSERT_FALSE(chat().entries().empty());
    EXPECT_EQ(std::get<UserMessage>(chat().entries().front()).text, "half a thought");
}

TEST_F(Panel, EveryDoorThatPutsTextIntoTheComposerKeepsWhatTheUserTyped) {
    const std::string typed = "MY TYPED DRAFT about auth";
    // One way for text to reach the composer, with what should become of the user's words. Alone
    // means the handed text was sent and the composer is untouched; Behind means it was put in
    // front of the draft.
    struct Door {
        const char* name;
        std::function<void(ChatPanel&, ChatPanel::Cx&)> open;
        // Where the typed text is afterwards: in the composer as it was, or
        // in it behind the handed text.
        enum class Kept { Alone, Behind } kept;
    };
    const std::vector<Door> doors = {
        {"a suggestion card or a window's starter",
         [](ChatPanel& p, ChatPanel::Cx& cx) {
             p.send_handed({.text = "Explain this project", .title = "Explain"}, cx);
         },
         Door::Kept::Alone},
        {"a request handed in", [](ChatPanel& p, ChatPanel::Cx& cx) { p.hand_in_text("Fix these", cx); },
         Door::Kept::Behind},
        {"a draft to look over", [](ChatPanel& p, ChatPanel::Cx& cx) { p.set_draft("Draw it", "Drawing", cx); },
         Door::Kept::Behind},
        {"a note with an attachment",
         [](ChatPanel& p, ChatPanel::Cx& cx) {
             p.attach_with_note({FileAttachment{"log.txt", "/tmp/log.txt"}, false}, "Fix with agent", cx);
         },
         Door::Kept::Behind},
        // The continuation takes the composer along.
        {"compact chat", [](ChatPanel& p, ChatPanel::Cx& cx) { p.compact_chat(cx); }, Door::Kept::Behind},
    };
    for (const Door& door : doors) {
        // Each door starts from a fresh chat with one message under way and a draft typed. The
        // busy chat is the harder case, since some doors then open another chat and the draft has
        // to go along.
        act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.fresh_thread(cx); });
        send("an earlier message");
        type(typed);
        act(door.open);
        const std::string& shown = p().composer().text();
        switch (door.kept) {
            case Door::Kept::Alone:
                EXPECT_EQ(shown, typed) << door.name;
                break;
            case Door::Kept::Behind:
                EXPECT_TRUE(shown.ends_with("\n\n" + typed)) << door.name << ": " << shown;
                // An undo takes the handed text back out.
                act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
                    panel_.composer().input.model().undo();
                    panel_.composer_edited(cx);
                });
                EXPECT_EQ(p().composer().text(), typed) << door.name;
                break;
        }
        type("");
    }
}

TEST_F(Panel, AHandedInPromptCarriesOnlyWhatWasHandedInAndTheUsersDraftAndAttachmentsStay) {
    const std::string typed = "MY TYPED DRAFT about auth";
    const SnippetAttachment code{"main.cpp:3-4", "int main() {}"};
    // A door whose text is sent by itself. The test compares the text and the attachment that
    // went, and checks that the user's own draft and file stayed in the composer.
    struct Door {
        const char* name;
        std::function<void(ChatPanel&, ChatPanel::Cx&)> open;
        // The text the handed message goes with, and the one attachment it
        // carries (none: it carries none).
        std::string sent;
        std::optional<std::string> carried;
        // The door's message goes to a chat already started.
        bool started = false;
    };
    const std::vector<Door> doors = {
        {"a suggestion card, a window's starter or a crash's Send to chat",
         [](ChatPanel& p, ChatPanel::Cx& cx) {
             p.send_handed({.text = "Explain this project", .title = "Explain"}, cx);
         },
         "Explain this project", std::nullopt},
        {"the editor's Explain, Find bugs or Write tests",
         [&](ChatPanel& p, ChatPanel::Cx& cx) {
             p.attach({code, false}, std::pair<std::string, std::string>{"Explain main.cpp", "Explain this code"}, cx);
         },
         "Explain this code", code.label},
        {"a conversation continued in a new chat",
         [](ChatPanel& p, ChatPanel::Cx& cx) { p.new_chat_and_send("Continued", "Here is what happened", cx); },
         "Here is what happened", std::nullopt},
        {"compact chat with the agent's own command",
         [](ChatPanel& p, ChatPanel::Cx& cx) {
             // Tells the chat that its agent has a compact command of its own. compact_chat then
             // sends "/compact" in the same chat; without the command it makes a continuation
             // whose text lands in the composer.
             auto update = acp::SessionUpdate::from_json(base::Json::parse(
                 R"({"sessionUpdate":"available_commands_update","availableCommands":[{"name":"compact","description":"Shrink"}]})"));
             ASSERT_TRUE(update.has_value());
             p.thread().update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) {
                 t.apply_session_update(*update, "", std::nullopt, tcx);
             });
             p.compact_chat(cx);
         },
         "/compact", std::nullopt, true},
    };
    for (const Door& door : doors) {
        act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.fresh_thread(cx); });
        // Just the compact command needs a chat that has begun. The message keeps the turn open,
        // so "/compact" is found in the queue, while the other doors make an entry in the chat.
        if (door.started) send("an earlier message");
        type(typed);
        act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
            panel_.add_attachment({FileAttachment{"README.md", "/w/README.md"}, false}, cx);
        });
        act(door.open);

        EXPECT_EQ(p().composer().text(), typed) << door.name;
        ASSERT_EQ(p().composer().attachments.size(), 1u) << door.name;
        EXPECT_TRUE(std::holds_alternative<FileAttachment>(p().composer().attachments[0].attachment)) << door.name;
        // What went: the entry it made, or the prompt waiting behind the turn.
        std::optional<std::pair<std::string, std::vector<AttachmentSummary>>> went;
        // A waiting prompt is looked for first, and its last one is taken. Otherwise the entries
        // are walked to the end, and a later user message replaces an earlier one, so the latest
        // is compared.
        if (!chat().queue().empty()) {
            went.emplace(chat().queue().back().text, chat().queue().back().attachments);
        } else {
            for (const ThreadEntry& entry : chat().entries())
                if (const auto* message = std::get_if<UserMessage>(&entry))
                    went.emplace(message->text, message->attachments);
        }
        ASSERT_TRUE(went) << door.name;
        EXPECT_EQ(went->first, door.sent) << door.name;
        std::vector<std::string> labels;
        for (const AttachmentSummary& summary : went->second) labels.push_back(summary.label);
        EXPECT_EQ(labels, door.carried ? std::vector<std::string>{*door.carried} : std::vector<std::string>{})
            << door.name;
        // The draft and its file are still there because the doors left them alone. They are
        // cleared so that the next door is not given them.
        act([](ChatPanel& panel_, ChatPanel::Cx& cx) { (void)panel_.remove_attachment(0, cx); });
        type("");
    }

    // One that cannot go yet (no agent is there) waits in front of the draft
    // and sends nothing of the user's by itself.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.fresh_thread(cx); });
    type(typed);
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.add_attachment({FileAttachment{"README.md", "/w/README.md"}, false}, cx);
    });
    // With no agent the handed message cannot go. It waits in front of the draft as text the user
    // can see, and the user's attachment stays as it was.
    install({});
    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.send_handed({.text = "Explain this project"}, cx); });
    EXPECT_TRUE(chat().entries().empty());
    EXPECT_EQ(p().composer().text(), "Explain this project\n\n" + typed);
    EXPECT_EQ(p().composer().attachments.size(), 1u);
}

TEST_F(Panel, AChatNotStartedTakesAFolderAddedToItsWorkspaceAndAStartedOneKeepsItsOwn) {
    // A copy of the workspace with one more folder. The chat has not begun, so set_workspace
    // passes the folder on to its spec, and the opening request names it under
    // additionalDirectories.
    store::Project grown = f.project();
    const std::filesystem::path extra = f.temp().mkdir("docs");
    grown.folders.push_back(extra);
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_workspace(WorkspaceInfo::from_workspace(grown), cx); });
    EXPECT_EQ(chat().spec().extra_folders, std::vector<std::filesystem::path>{extra});
    send("hello");
    std::optional<base::Json> opened;
    // The link notes the requests it was sent. The walk keeps the last opening of a session, with
    // its parameters.
    for (const auto& [method, params] : link->requests)
        if (method == "session/new") opened = params;
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["additionalDirectories"], base::Json::array({extra.string()}));

    // Gives back the workspace without the added folder. The agent was already told about that
    // folder when the session opened, so the chat's spec keeps it.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.set_workspace(WorkspaceInfo::from_workspace(f.project()), cx);
    });
    EXPECT_EQ(chat().spec().extra_folders, std::vector<std::filesystem::path>{extra});
}

TEST_F(Panel, PreparedPromptsAndJobChats) {
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        // The three texts have different uses: the title of the chat, the short line shown as the
        // user's message and the long prompt. The entry holds the short line, so the transcript
        // does not fill with the prompt.
        panel_.send_prompt_now("Review #3", "Review the pull request", "the long prompt", cx);
    });
    ASSERT_TRUE(chat().session());
    EXPECT_EQ(chat().session()->title, "Review #3");
    EXPECT_EQ(std::get<UserMessage>(chat().entries()[0]).text, "Review the pull request");
    EXPECT_TRUE(chat().turn().turn_commands_pass);
    EXPECT_TRUE(chats.read(app).chats.contains(chat().session()->id));

    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        // The job becomes part of the turn: 42 is the review it belongs to, and the harvest is set
        // to Review. Commands do not pass by themselves here, unlike in the prompt sent above.
        panel_.start_job_chat(JobLink{ReviewRoundJob{42}}, supported_agent("codex"), std::nullopt, "Round", "Go",
                              "the prompt", cx);
    });
    EXPECT_EQ(chat().agent_id(), "codex");
    EXPECT_EQ(chat().turn().review_link, 42);
    ASSERT_TRUE(chat().turn().harvest);
    EXPECT_EQ(chat().turn().harvest->kind, HarvestKind::Review);
    EXPECT_FALSE(chat().turn().turn_commands_pass);
}

TEST_F(Panel, SideChatsNeedAStoredChatAndLeadBack) {
    // No message has been sent, so there is no stored chat to be aside from, and the call does
    // nothing. After the first send the same call works.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.start_side_chat(cx); });
    EXPECT_FALSE(p().side_parent());
    send("Why does the build fail?");
    auto parent = p().thread();
    std::int64_t parent_id = chat().session()->id;
    // The side chat is a thread of its own with a notice and a note waiting for its first message.
    // The parent is remembered, and going back clears it and asks the holder to open the parent by
    // its id.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.start_side_chat(cx); });
    ASSERT_TRUE(p().side_parent());
    EXPECT_NE(p().thread(), parent);
    EXPECT_EQ(p().pending_title(), "Aside: Why does the build fail?");
    ASSERT_EQ(chat().entries().size(), 1u);
    EXPECT_EQ(std::get<NoticeEntry>(chat().entries()[0]).text,
              "A side chat about \u201cWhy does the build fail?\u201d: Claude Code has read it, and nothing here goes "
              "back to it.");
    EXPECT_TRUE(chat().turn().pending_note);
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.side_chat_back(cx); });
    EXPECT_FALSE(p().side_parent());
    EXPECT_EQ(emitted<panel_event::OpenChat>().back().chat_id, parent_id);
}

TEST_F(Panel, TheCommandLineTakesAttachmentsAsText) {
    // In its program form the panel has no composer to hold attachments, so they are passed on as
    // text at once. A mention becomes its full path and a space. The snippet becomes "Log:", its
    // text without the empty lines at the end, and the trimmed note.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.enter_cli(CliRecord{7}, cx); });
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.add_attachment({MentionAttachment{"src/a.cpp"}, false}, cx);
        panel_.attach_with_note({SnippetAttachment{"Log", "line\n\n"}, false}, "  look  ", cx);
    });
    // A copy of the events so far, so it has to be taken again after the next steps before a third
    // can be found.
    auto passed = emitted<panel_event::PassToCli>();
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].text, path_text(f.project().path / "src/a.cpp") + " ");
    EXPECT_EQ(passed[1].text, "Log:\nline\nlook");
    EXPECT_TRUE(p().composer().attachments.empty());
    EXPECT_FALSE(p().accepts_tree_drop());

    // A mention is joined to the folder of the chat itself, not the panel's.
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) {
        panel_.start_job_chat(std::nullopt, nullptr, std::filesystem::path("/jobs/x"), "Job", "Go", "the prompt", cx);
        panel_.enter_cli(CliRecord{8}, cx);
        panel_.add_attachment({MentionAttachment{"src/a.cpp"}, false}, cx);
    });
    passed = emitted<panel_event::PassToCli>();
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_EQ(passed[2].text, "/jobs/x/src/a.cpp ");
}

TEST_F(Panel, AStoredChatOfAProgramOpensInItsFormAndAnotherChatLeavesIt) {
    auto in_program = f.new_session("In its program");
    // Makes the chat one that runs in its program, with /w as its folder. The row is read again
    // because the copy from new_session was made before this change, and show_session decides by
    // the row it is given.
    ASSERT_TRUE(store::set_session_kind(f.store(), in_program.id, "terminal", "/w"));
    in_program = **store::get_session(f.store(), in_program.id);
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(in_program, cx); });
    ASSERT_TRUE(p().cli());
    EXPECT_EQ(p().cli()->chat_id, in_program.id);
    ASSERT_TRUE(p().cli()->row);
    EXPECT_EQ(p().cli()->row->cwd, "/w");
    EXPECT_EQ(p().opening_chat(), std::nullopt) << "nothing is read for it";

    auto plain = f.new_session("A chat");
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(plain, cx); });
    EXPECT_FALSE(p().cli());
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(in_program, cx); });
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.show_session(std::nullopt, cx); });
    EXPECT_FALSE(p().cli()) << "none shows a new chat";
}

TEST_F(Panel, ConnectionsOfAnAgentAcrossWorkspaces) {
    auto other = std::make_shared<panel_test::SilentConnection>();
    // The key is the agent's id, with more parts behind a # where there are any. "claude#work#2"
    // belongs to claude, but "claude-beta" is another agent, so comparing the start of the key
    // alone would find three instead of two.
    chats.update(app, [&](WorkspaceChats& c) {
        c.connections["claude"] = link;
        c.connections["claude#work#2"] = other;
        c.connections["claude-beta"] = other;
        c.connections["codex"] = other;
    });
    auto found = connections_of_agent({chats}, "claude", app);
    ASSERT_EQ(found.size(), 2u);
    // The same workspace is given twice and its connection is found twice. The result is a plain
    // list with repeats left in.
    EXPECT_EQ(connections_of_agent({chats, chats}, "codex", app).size(), 2u);
    EXPECT_TRUE(connections_of_agent({}, "claude", app).empty());
}

TEST_F(Panel, QuittingSavesTheLoadedChatsBeforeTheAgentsStop) {
    std::vector<std::size_t> rows_when_stopped;
    std::int64_t chat_id = 0;
    // Registered before the chats of the second workspace exist, yet it runs
    // after their quit step.
    auto stop = stop_agents_at_quit(
        app, [&] { rows_when_stopped.push_back(store::messages_of_session(f.store(), chat_id).value().size()); });
    auto second = store::open_project(f.store(), f.temp().mkdir("second")).value();
    chats = ChatHub::workspace_chats_for(app, f.store(), second);
    make_panel([&](PanelSetup& setup) { setup.workspace = WorkspaceInfo::from_workspace(second); });
    send("hello");
    chat_id = chat().session()->id;
    // Adds a reply that is still under way. With the user's message that makes two rows, and
    // finding 2 at the stop means both were written before the agents went.
    p().thread().update(app,
                        [](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(AgentMessageEntry{"half a reply"}, cx); });
    app.quit();
    app.run_until_idle();
    EXPECT_EQ(rows_when_stopped, std::vector<std::size_t>{2});
}

TEST_F(Panel, LiveChatsFollowTheHub) {
    send("hello");
    EXPECT_EQ(live_chats(app).size(), 1u);
    // Removing the workspace takes it from the hub, but the test's own handles still point at its
    // chats. They have to go too, and the loop has to run, before the list is empty.
    ChatHub::remove_workspace(app, f.project().id);
    chats = {};
    panel = {};
    app.run_until_idle();
    EXPECT_TRUE(live_chats(app).empty());
}

TEST_F(Panel, ASignInButtonSignsInWithItsEntrysMethod) {
    send("hello");
    const std::vector<SignInMethod> methods = {{"oauth", "Google", std::nullopt}, {"key", "API key", std::nullopt}};
    p().thread().update(app, [&](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(ErrorEntry{"Authentication required", std::nullopt, methods}, cx);
    });
    // The offer was pushed last, so its position is the size less one. A button names an entry and
    // a position in that entry's methods, here 0 or 1.
    const std::size_t offer = chat().entries().size() - 1;
    // Another entry, or a position past the methods, signs in with nothing.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.sign_in(0, 0, cx); });
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.sign_in(offer, 2, cx); });
    EXPECT_TRUE(link->sign_ins.empty());

    // Position 1 is the second method, so the id "key" is what reaches the connection, while the
    // notice shows its name. The link ends the sign-in at once, which leaves the start and the end
    // as the last two entries.
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.sign_in(offer, 1, cx); });
    EXPECT_EQ(link->sign_ins, (std::vector<std::string>{"key"}));
    const auto& entries = chat().entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(std::get<NoticeEntry>(entries[entries.size() - 2]).text,
              "Signing in: API key\u2026 finish in your browser if it opens.");
    EXPECT_EQ(std::get<NoticeEntry>(entries.back()).text, "Signed in. Send your message again.");
}

}  // namespace
}  // namespace agent
