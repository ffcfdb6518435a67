// The chat panel in a test window: the header's states and layouts, queued
// prompts, the stop control and the option pickers, against a scripted
// connection that answers when the test says.

#include <gtest/gtest.h>

#include "agent/hub/chats.h"
#include "agent/panel/chat_panel.h"
#include "agent/panel_views/chat_panel_view.h"
#include "agent/panel_views/tests/panel_views_fixture.h"
#include "agent/setup/installed.h"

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
    EXPECT_EQ(p().composer().text, "third line one\r\nline two");
    EXPECT_EQ(input_text(w, "composer-input"), "third line one\nline two");  // the input keeps plain line feeds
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

}  // namespace
}  // namespace agent
