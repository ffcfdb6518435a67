// The chat panel in a test window: the header's states and layouts, queued
// prompts, the stop control and the option pickers, against a scripted
// connection that answers when the test says.

#include <array>

#include <gtest/gtest.h>

#include "agent/hub/chats.h"
#include "agent/hub/view_mode.h"
#include "agent/panel/chat_panel.h"
#include "agent/panel/window_chats.h"
#include "agent/panel_views/chat_panel_view.h"
#include "agent/panel_views/tests/panel_views_fixture.h"
#include "agent/setup/installed.h"
#include "store/settings.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

TEST_F(PanelViewTest, the_header_names_the_agents_state) {
    options.header_extra = [](gui::Window&, runtime::App&) {
        return std::optional(gui::div().id("host").child("Host"));
    };
    auto w = window({1000, 600});
    auto state = [&] { return tip(w, "chat-agent-state"); };
    EXPECT_EQ(state(), "Claude Code \u00b7 Idle");

    send("Look at the build");
    EXPECT_EQ(state(), "Claude Code \u00b7 Starting");
    open_session();
    w.draw();
    EXPECT_EQ(state(), "Claude Code \u00b7 Working");
    link->answer("session/prompt", R"({"stopReason":"end_turn"})");
    w.draw();
    EXPECT_EQ(state(), "Claude Code \u00b7 Ready");

    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.enter_cli(CliRecord{}, cx); });
    w.draw();
    EXPECT_EQ(state(), "Claude Code \u00b7 In its CLI");
    screenshots(w, "panel-header-wide");
}

TEST_F(PanelViewTest, a_chat_in_its_programs_terminal_takes_the_headers_title_and_agent_from_its_row) {
    options.header_extra = [](gui::Window&, runtime::App&) { return std::optional(gui::div().id("host")); };
    auto w = window({700, 600});
    const std::string thread_title = w.text("chat-title");
    store::Session row{.id = 7, .title = "Fix the flaky upload test", .agent_id = "codex", .kind = "terminal"};
    act([&](ChatPanel& p, ChatPanel::Cx& cx) { p.enter_cli(CliRecord{row.id, row}, cx); });
    w.draw();
    EXPECT_EQ(w.text("chat-title"), "Fix the flaky upload test");
    EXPECT_EQ(tip(w, "chat-agent-state"), "Codex \u00b7 In its CLI");
    screenshots(w, "panel-header-cli-chat");

    // Without its row the panel knows no better than the thread.
    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.enter_cli(CliRecord{.chat_id = 7}, cx); });
    w.draw();
    EXPECT_EQ(w.text("chat-title"), thread_title);
    EXPECT_EQ(tip(w, "chat-agent-state"), "Claude Code \u00b7 In its CLI");
}

// A window's close asks about the chats of the panels it holds: a panel is
// the window's that drew it last, and only that one's.
TEST_F(PanelViewTest, a_panel_belongs_to_the_window_that_drew_it_last) {
    auto first = window({800, 600});
    first.draw();
    const auto ids = [&](std::uint64_t window_id) {
        std::vector<runtime::EntityId> held;
        for (const auto& p : panels_of_window(app, window_id)) held.push_back(p.entity_id());
        return held;
    };
    EXPECT_EQ(ids(first.window().id()), std::vector{panel.entity_id()});
    auto second = window({800, 600});
    second.draw();
    EXPECT_TRUE(ids(first.window().id()).empty()) << "the panel went with the window that draws it now";
    EXPECT_EQ(ids(second.window().id()), std::vector{panel.entity_id()});
    second.draw();
    EXPECT_EQ(ids(second.window().id()).size(), 1u) << "drawn again, noted once";
}

TEST_F(PanelViewTest, the_header_is_wide_only_with_a_host_element_and_room) {
    struct Case {
        bool host;
        float width;
        float rem;
        bool wide;
    } cases[] = {
        {false, 1200, 16, false}, {true, 760, 16, true},  {true, 759, 16, false},
        {true, 950, 20, true},    {true, 940, 20, false},
    };
    for (const Case& c : cases) {
        options.header_extra = {};
        if (c.host)
            options.header_extra = [](gui::Window&, runtime::App&) { return std::optional(gui::div().id("host")); };
        auto w = window({c.width, 600}, c.rem);
        SCOPED_TRACE(testing::Message() << c.width << " px at " << c.rem);
        // The wide layout puts the host and the agent's state in one row and drops the title.
        EXPECT_EQ(w.exists("chat-title"), !c.wide);
        EXPECT_EQ(w.exists("chat-place"), !c.host);
        EXPECT_EQ(w.exists("chat-agent-state"), c.host);
        EXPECT_EQ(w.exists("chat-header-host-row"), c.host && !c.wide);
    }
}

TEST_F(PanelViewTest, the_place_chip_names_the_folder_the_agent_works_in) {
    auto w = window({700, 600});
    EXPECT_EQ(w.text("chat-place"), f.project().name);
    EXPECT_EQ(tip(w, "chat-place"), "Works in " + (f.folder() / "work").string());
}

TEST_F(PanelViewTest, queued_prompts_can_be_sent_now_edited_and_removed) {
    auto w = window({800, 600});
    send("first");
    open_session();
    send("second");
    send("third line one\r\nline two");
    w.draw();
    ASSERT_TRUE(w.exists("queued-0"));
    EXPECT_EQ(w.text("queued-text-1"), "third line one");
    EXPECT_TRUE(w.exists("send-queued-now-0"));
    EXPECT_FALSE(w.exists("send-queued-now-1"));
    EXPECT_EQ(w.tooltip_of("send-queued-now-0").value_or(""), "Stop the agent and send this now");

    w.click("edit-queued-1");
    // The input keeps plain line feeds, and the composer's text is the input's.
    EXPECT_EQ(p().composer().text(), "third line one\nline two");
    EXPECT_EQ(input_text(w, "composer-input"), "third line one\nline two");
    ASSERT_EQ(chat().queue().size(), 1u);
    EXPECT_EQ(chat().queue()[0].text, "second");

    w.click("remove-queued-0");
    EXPECT_TRUE(chat().queue().empty());
    EXPECT_FALSE(w.exists("queued-0"));

    type("again");
    w.click("send-message");  // queued while the agent works
    ASSERT_EQ(chat().queue().size(), 1u);
    w.click("send-queued-now-0");
    // The agent cannot take it into the turn: the turn is stopped and it goes next.
    EXPECT_EQ(link->notifications.back().first, "session/cancel");
    link->answer("session/prompt", R"({"stopReason":"cancelled"})");
    w.draw();
    EXPECT_TRUE(chat().queue().empty());
    const auto prompts = link->sent("session/prompt");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts.back().dump().find("again"), std::string::npos);
}

TEST_F(PanelViewTest, a_stop_that_does_not_take_becomes_a_force_stop_after_three_seconds) {
    auto w = window({800, 600});
    send("work");
    open_session();
    w.draw();
    EXPECT_FALSE(w.exists("send-message"));  // nothing typed while the agent works
    w.click("stop-agent");
    EXPECT_EQ(w.tooltip_of("stop-agent").value_or(""), "Stop");
    w.advance(2s);
    EXPECT_EQ(w.tooltip_of("stop-agent").value_or(""), "Stop");
    w.advance(1s);
    EXPECT_EQ(w.tooltip_of("stop-agent").value_or(""), "Not stopping. Press to end the agent's process");
    w.click("stop-agent");
    EXPECT_EQ(chat().phase(), TurnPhase::Idle);
    EXPECT_FALSE(chat().connection());
    EXPECT_FALSE(w.exists("stop-agent"));
}

TEST_F(PanelViewTest, option_pickers_write_through_to_the_thread) {
    auto w = window({900, 600});
    send("hello");
    open_session(R"({"sessionId":"s1","modes":{"currentModeId":"ask","availableModes":[
        {"id":"ask","name":"Ask"},{"id":"code","name":"Code"}]}})");
    w.draw();
    const AgentOption* mode = first_option(chat().options(), OptionCategory::Mode);
    ASSERT_TRUE(mode);
    const std::string id = "option-" + mode->id;
    ASSERT_TRUE(w.exists(id));
    EXPECT_EQ(w.text(id), "Ask");
    w.click(id);
    ASSERT_TRUE(w.exists(id + "-choices"));
    w.click(id + "-choices-item-1");
    EXPECT_EQ(first_option(chat().options(), OptionCategory::Mode)->current, "code");
    EXPECT_EQ(w.text(id), "Code");
    ASSERT_FALSE(link->sent("session/set_mode").empty());
    EXPECT_EQ(link->sent("session/set_mode").back()["modeId"], "code");

    // Shift+Tab in the composer moves to the next mode, wrapping.
    w.click("composer-input");
    w.press("shift-tab");
    EXPECT_EQ(first_option(chat().options(), OptionCategory::Mode)->current, "ask");
    screenshots(w, "panel-body");
}

TEST_F(PanelViewTest, no_installed_agent_means_no_send_button_and_a_hint) {
    installed_list().replace({});
    auto w = window({800, 600});
    type("hello");
    w.draw();
    EXPECT_FALSE(w.exists("send-message"));
    EXPECT_EQ(w.text("agent-status"), "Install one of the coding agents above to start a chat.");
    // Nothing is under way, so nothing sweeps across it to keep the window drawing.
    EXPECT_FALSE(w.find("agent-status")->element->shimmer);
}

TEST_F(PanelViewTest, the_composer_bar_drops_labels_when_narrow) {
    auto w = window({1000, 600});
    send("hello");
    open_session(R"({"sessionId":"s1","modes":{"currentModeId":"ask","availableModes":[{"id":"ask","name":"Ask"}]}})");
    w.draw();
    EXPECT_TRUE(w.exists("model-label"));
    const std::string id = "option-" + first_option(chat().options(), OptionCategory::Mode)->id;
    EXPECT_EQ(w.text(id), "Ask");
    w.resize({260, 600});
    w.draw();
    EXPECT_FALSE(w.exists("model-label"));
    EXPECT_EQ(w.text(id), "");
    screenshots(w, "panel-narrow");
}

// Ctrl+C with the composer focused copies what is selected in the chat,
// unless the composer has a selection of its own.
TEST_F(PanelViewTest, copy_takes_the_chats_selection_unless_the_composer_has_one) {
    auto view = ChatPanelView::create(app, panel);
    gui::testing::TestWindow w(app, view, {900, 700});
    answered_with_a_draft(w);
    const QRectF said = w.bounds("block-0");
    w.drag({said.left() + 0.5, said.top() + 2}, {said.right() - 0.5, said.top() + 2});
    ASSERT_TRUE(w.focused("composer-input"));
    w.press("secondary-c");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, "Here is **the** answer.");

    // Selected by keys in the composer, with the chat's selection still there.
    w.press("shift-home");
    ASSERT_FALSE(w.window().text_selection().empty());
    w.press("secondary-c");
    EXPECT_EQ(services.clipboard->text->plain, "draft");
    EXPECT_EQ(p().composer().text(), "draft");
}

// With a button of the chat focused, Ctrl+C copies what is selected in the
// chat; with nothing selected it copies nothing, as before.
TEST_F(PanelViewTest, copy_with_a_button_focused_takes_the_chats_selection) {
    auto view = ChatPanelView::create(app, panel);
    gui::testing::TestWindow w(app, view, {900, 700});
    answered_with_a_draft(w);
    w.press("tab");
    ASSERT_FALSE(w.focused("composer-input"));
    const gui::FrameNode* focused = nullptr;
    for (const gui::FrameNode& n : w.frame().nodes) {
        const gui::Interactivity* in = n.interactivity();
        if (in && in->focus && in->focus->state() == w.window().focused()) focused = &n;
    }
    ASSERT_TRUE(focused && !focused->element->input) << "the focus is on a button";
    const QRectF said = w.bounds("block-0");
    w.drag({said.left() + 0.5, said.top() + 2}, {said.right() - 0.5, said.top() + 2});
    services.clipboard->text.reset();
    w.press("secondary-c");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, "Here is **the** answer.");

    w.window().text_selection().clear();
    services.clipboard->text.reset();
    w.press("secondary-c");
    EXPECT_FALSE(services.clipboard->text);
    EXPECT_EQ(p().composer().text(), "draft");
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

TEST_F(PanelViewTest, the_more_menu_offers_the_rules_compacting_and_the_view) {
    auto w = window({900, 600});
    w.click("chat-more");
    ASSERT_TRUE(w.exists("chat-more-menu-list"));
    EXPECT_TRUE(w.exists("more-rules"));  // a Claude Code chat in a folder of its own
    // A chat that has not begun can be neither compacted nor handed over.
    EXPECT_FALSE(w.enabled("more-compact"));
    EXPECT_FALSE(w.enabled("more-continue"));
    w.click("more-view");
    ASSERT_TRUE(w.exists("view-mode-2"));
    w.click("view-mode-2");
    EXPECT_EQ(view_mode(app), ChatViewMode::Summary);
    EXPECT_EQ(store::get_setting(f.store(), "chat.view_mode"), "\"summary\"");
}

TEST_F(PanelViewTest, compacting_starts_a_new_chat_with_a_recap) {
    auto w = window({900, 600});
    send("Look at the parser");
    open_session();
    link->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    const auto first = p().thread().entity_id();
    w.draw();
    w.click("chat-more");
    ASSERT_TRUE(w.enabled("more-compact"));
    w.click("more-compact");
    EXPECT_NE(p().thread().entity_id(), first);
    ASSERT_EQ(chat().entries().size(), 1u);
    EXPECT_EQ(std::get<NoticeEntry>(chat().entries()[0]).text,
              "A compacted continuation of \u201cLook at the parser\u201d: Claude Code gets a recap of it with your "
              "first message.");
    EXPECT_EQ(p().composer().text(), "Continue where we left off.");
    EXPECT_EQ(p().pending_title(), "Look at the parser (compacted)");
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

TEST_F(PanelViewTest, the_model_picker_takes_the_keyboard_while_open_and_gives_it_back) {
    auto w = window({900, 600});
    w.click("choose-model");
    ASSERT_TRUE(w.exists("model-picker-search"));
    EXPECT_EQ(p().focus(), PanelFocus::PickerSearch);
    w.type("son");
    EXPECT_EQ(p().picker_search(), "son");
    w.press("escape");
    EXPECT_FALSE(w.exists("model-picker-search"));
    EXPECT_EQ(p().focus(), PanelFocus::Composer);
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

ThreadEntry subagent(std::string title, ToolStatus status, std::vector<ToolStatus> steps) {
    ToolEntry tool;
    tool.id = title;
    tool.title = std::move(title);
    tool.status = status;
    for (ToolStatus s : steps) {
        ToolEntry step;
        step.title = "Read a.txt";
        step.status = s;
        tool.children.push_back(step);
    }
    return ToolCallEntry{std::move(tool)};
}

TEST_F(PanelViewTest, the_subagents_chip_counts_the_running_ones_and_opens_their_rows) {
    auto w = window({900, 600});
    send("Split the work");
    open_session();
    panel.read(app).thread().update(app, [](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(subagent("Look at the parser", ToolStatus::Running, {ToolStatus::Done}), cx);
        t.push_entry(subagent("Look at the lexer", ToolStatus::Done, {ToolStatus::Running}), cx);
        t.push_entry(subagent("Look at the tests", ToolStatus::Failed, {ToolStatus::Done, ToolStatus::Failed}), cx);
    });
    w.draw();
    ASSERT_TRUE(w.exists("subagents-chip"));
    EXPECT_EQ(w.text("subagents-chip"), "2 of 3 subagents running");
    EXPECT_FALSE(w.exists("subagent-row-1"));
    w.click("subagents-chip");
    ASSERT_TRUE(w.exists("subagent-row-1"));
    EXPECT_NE(w.text("subagent-row-3").find("2 steps"), std::string::npos) << w.text("subagent-row-3");
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

// A piece streamed into the last reply is drawn by the transcript alone:
// the panel's header and body, the composer and the model picker are not
// rendered again, while any other change of the chat renders the panel.
TEST_F(PanelViewTest, a_streamed_piece_renders_neither_the_header_nor_the_composer_nor_the_picker) {
    auto view = ChatPanelView::create(app, panel);
    gui::testing::TestWindow w(app, view, {900, 700});
    const auto thread = p().thread();
    auto on_thread = [&](auto change) {
        thread.update(app, change);
        w.draw();
    };
    on_thread([](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(UserMessage{"go", {}, std::nullopt}, cx); });
    on_thread([](ChatThread& t, ChatThread::Cx& cx) { t.push_agent_message("Here", cx); });
    w.click("choose-model");
    ASSERT_TRUE(w.exists("model-picker-search"));
    auto renders = [&] {
        const ChatPanelView& shown = view.read(app);
        return std::array{shown.renders(), shown.composer().read(app).renders, shown.picker().read(app).renders};
    };
    const auto before = renders();
    for (const char* piece : {" it", " is", ", streamed."})
        on_thread([&](ChatThread& t, ChatThread::Cx& cx) { t.append_agent_text(1, piece, cx); });
    EXPECT_EQ(renders(), before);
    EXPECT_NE(w.text("chat-transcript-list").find("Here it is, streamed."), std::string::npos);

    on_thread([](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(NoticeEntry{"The agent stopped.", false}, cx); });
    EXPECT_GT(renders()[0], before[0]) << "the count sees a render";
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

// The drawing keeps a transcript per chat: a scroll the panel asks for lands
// in the one of the chat shown, and a chat shown again comes back with it.
TEST_F(PanelViewTest, each_chat_keeps_its_transcript_and_a_scroll_asked_for_lands_in_the_one_shown) {
    auto view = ChatPanelView::create(app, panel);
    gui::testing::TestWindow w(app, view, {900, 700});
    const auto first = p().thread();
    first.update(app, [](ChatThread& t, ChatThread::Cx& cx) {
        for (int i = 0; i < 60; ++i) t.push_entry(UserMessage{"entry " + std::to_string(i), {}, std::nullopt}, cx);
    });
    w.draw();
    const auto shown = view.read(app).transcript();
    ASSERT_TRUE(shown);
    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.scroll_to_entry(20, cx); });
    w.draw();
    const gui::ListState& rows = shown->read(app).scroll().read(app).list();
    EXPECT_FALSE(rows.is_following());
    EXPECT_EQ(rows.scroll_anchor().item, 20u);

    const auto second = ChatThread::create(app, chat().services(), chat().spec(), chat().agent());
    act([&](ChatPanel& p, ChatPanel::Cx& cx) { p.set_thread(second, cx); });
    w.draw();
    EXPECT_NE(view.read(app).transcript(), shown);
    act([&](ChatPanel& p, ChatPanel::Cx& cx) { p.set_thread(first, cx); });
    w.draw();
    EXPECT_EQ(view.read(app).transcript(), shown) << "the chat comes back as it was left";
    EXPECT_EQ(shown->read(app).scroll().read(app).list().scroll_anchor().item, 20u);

    // Every transcript the panel keeps follows the application's view mode.
    set_view_mode(app, ChatViewMode::Summary);
    app.run_until_idle();
    EXPECT_EQ(shown->read(app).view_mode(), ChatViewMode::Summary);
    act([&](ChatPanel& p, ChatPanel::Cx& cx) { p.set_thread(second, cx); });
    EXPECT_EQ(view.read(app).transcript()->read(app).view_mode(), ChatViewMode::Summary);
}

}  // namespace
}  // namespace agent
