// What a chat without entries shows, by what is installed and what the
// set-up probe answered.

#include <gtest/gtest.h>

#include "agent/connection/agent_options.h"
#include "agent/panel_views/tests/panel_views_fixture.h"
#include "store/settings.h"

namespace agent {
namespace {

// Shows an empty chat in its three states: a greeting with suggestions, a set-up card, or a
// welcome card when no agent is installed. A test sets the installed agents, and the probe's
// answer where an agent is there to be probed, before it opens the window that it then reads and
// clicks.
class SetupStatesTest : public PanelViewTest {
protected:
    // Gives every agent the same two steps. Only the first carries the state under test; the
    // second stays Info, so it can add a note to the greeting without asking for set-up.
    void probe_answers(StepState state) {
        app.set_global(SetupProbe{[state](const SupportedAgent& agent) {
            return std::vector<SetupStep>{SetupStep{std::nullopt, fmt::format("Install {}", agent.name), "", state},
                                          SetupStep{std::nullopt, "Adapter downloads on first start",
                                                    "Fetches the adapter package the first time.", StepState::Info}};
        }});
    }
    // The ids given become the whole list, so an empty list means that nothing is installed.
    void install(std::initializer_list<const char*> ids) {
        AgentRows rows;
        for (const char* id : ids) rows.push_back(supported_agent(id));
        installed_list().replace(rows);
    }
};

TEST_F(SetupStatesTest, a_ready_agent_greets_with_notes_and_starters_that_send) {
    probe_answers(StepState::Done);
    // The default names an agent that is not installed below, which brings the fallback to Claude
    // Code and its note in the greeting.
    ASSERT_TRUE(store::set_setting(f.store(), "agent.default", base::Json("gemini")));
    install({"claude"});
    auto w = window({900, 700});
    ASSERT_TRUE(w.exists("chat-empty"));
    EXPECT_EQ(w.text("chat-heading"), "What are we building?");
    EXPECT_EQ(w.text("chat-subheading"), "Claude Code in " + f.project().name);
    const std::string greeting = w.text("chat-greeting");
    EXPECT_NE(greeting.find("Fetches the adapter package the first time."), std::string::npos) << greeting;
    EXPECT_NE(greeting.find("Gemini CLI was not found, so new chats use Claude Code."), std::string::npos) << greeting;
    EXPECT_EQ(w.text("suggestion-0"), "Explain this projectHow it is structured and where to start");
    EXPECT_TRUE(w.exists("suggestion-3"));
    // Two columns: the second card sits beside the first.
    EXPECT_EQ(w.bounds("suggestion-0").top(), w.bounds("suggestion-1").top());
    screenshots(w, "panel-empty");
    // Once the adapter has answered on this machine its download is no news.
    save_agent_options(f.store(), "claude", {},
                       std::string(std::get<NpxLaunch>(supported_agent("claude")->launch).package), 0);
    {
        // A second window builds its greeting after the options were saved. It goes at the end of
        // the block, and the click below is on the first window.
        auto again = window({900, 700});
        EXPECT_EQ(again.text("chat-greeting").find("Fetches the adapter package"), std::string::npos);
    }

    // One click sends the starter's prompt, gives the chat its title and so ends the empty state.
    w.click("suggestion-2");
    ASSERT_FALSE(chat().entries().empty());
    EXPECT_TRUE(std::get<UserMessage>(chat().entries()[0]).text.starts_with("Help me plan a feature."));
    EXPECT_EQ(chat().title(), "Plan a feature");
    EXPECT_FALSE(w.exists("chat-empty"));
}

TEST_F(SetupStatesTest, a_missing_step_shows_the_setup_card_and_the_other_installed_agents) {
    probe_answers(StepState::Needed);
    install({"codex", "claude", "gemini"});
    auto w = window({900, 700});
    ASSERT_TRUE(w.exists("chat-setup"));
    EXPECT_TRUE(w.exists("use-codex"));
    EXPECT_TRUE(w.exists("use-gemini"));
    // Installed too, but only agents other than the chat's own are offered as a switch.
    EXPECT_FALSE(w.exists("use-claude"));
    w.click("use-codex");
    EXPECT_EQ(chat().agent_id(), "codex");
}

TEST_F(SetupStatesTest, no_installed_agent_shows_the_welcome_card_with_every_agent) {
    install({});
    auto w = window({900, 1100});
    ASSERT_TRUE(w.exists("welcome"));
    for (const SupportedAgent& agent : supported_agents())
        EXPECT_TRUE(w.exists(fmt::format("welcome-page-{}", agent.id))) << agent.id;
    // Where it fits, the card sits in the middle of the room between the
    // header and the composer.
    const QRectF room = w.bounds("welcome"), card = w.bounds("welcome-card");
    // The card must leave more than 64 to spare, or centring would prove little: in a room 900
    // high it has to be lower than 836.
    ASSERT_LT(card.height() + 64, room.height());
    // The gaps above and below may differ by up to 1, which leaves room for rounding.
    EXPECT_NEAR(card.top() - room.top(), room.bottom() - card.bottom(), 1.0);
    screenshots(w, "panel-welcome");
}

}  // namespace
}  // namespace agent
