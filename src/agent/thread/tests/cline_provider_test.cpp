/*
 * Tests which providers a Cline chat offers and what picking another one does to the connection
 * its chats share. The fixture writes a settings file into a temporary home and points the launch
 * environment there, so a chat made by cline_chat() starts from known settings. The second test
 * runs once with a neighbour chat idle and once with it at work, and compares the stored
 * preference, the notice and the session ids.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "agent/connection/agent_services.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using test_support::FakeConnection;

// Cline's provider settings in a home folder of the test's own: ollama is set
// up without a key and was used last.
class ClineProvider : public test_support::ThreadFixture {
protected:
    ClineProvider() {
        const std::filesystem::path settings = home.path() / ".cline" / "data" / "settings";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "providers.json")
            << R"({"lastUsedProvider":"ollama","providers":{"ollama":{"settings":{"model":"llama3"}}}})";
        // An empty environment keeps variables of the machine that runs the tests out of the
        // chats.
        surroundings.current_env = [] { return platform::EnvironmentMap{}; };
        surroundings.home_folder = [this] { return home.path(); };
    }
    runtime::Entity<ChatThread> cline_chat() {
        ChatServices s = services();
        s.surroundings = surroundings;
        auto thread = ChatThread::create(app, s, spec(), ChatAgent::from(*supported_agent("cline")));
        watch(thread);
        return thread;
    }
    // Null when the chat has no provider option. The pointer leads into the chat's options, so
    // look it up again after a change.
    static const AgentOption* provider(const ChatThread& thread) {
        for (const AgentOption& option : thread.options())
            if (option.id == "provider") return &option;
        return nullptr;
    }
    // Runs the app until idle, so that what the choice sets off is over before the caller looks.
    void pick(const runtime::Entity<ChatThread>& thread, std::string value) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.set_session_option("provider", value, cx); });
        app.run_until_idle();
    }

    qm_test::TempDir home;
    LaunchEnvironment surroundings = default_launch_environment();
};

TEST_F(ClineProvider, a_cline_chat_offers_the_providers_set_up_and_the_one_in_use) {
    auto thread = cline_chat();
    const AgentOption* option = provider(read(thread));
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->name, "Provider");
    EXPECT_EQ(option->current, "ollama");
    const auto& choices = std::get<OptionSelect>(option->kind).choices;
    // The settings file names ollama alone; the other two choices are offered without an entry
    // there.
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].value, "cline");
    EXPECT_EQ(choices[1].name, "ChatGPT subscription");
    EXPECT_EQ(choices[2].name, "Ollama");
    EXPECT_EQ(choices[2].description, "Set up with `cline auth`, as in your terminal");
}

TEST_F(ClineProvider, a_new_provider_restarts_cline_unless_one_of_its_chats_works) {
    for (bool busy : {false, true}) {
        // Both rounds use one store: the idle round saves "openai-codex", which has to go before
        // the busy round expects "ollama".
        ASSERT_TRUE(store::set_setting(store(), "agent.cline.prefs", base::Json::object()));
        auto connection = std::make_shared<FakeConnection>(AgentHandshake{}, "Cline");
        auto other = cline_chat();
        if (busy) {
            // The prompt is never answered, so this chat's turn is still running when the provider
            // is picked.
            submit(other, "work", connection);
        } else {
            with(other, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
        }
        open(connection, "other");
        auto thread = cline_chat();
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
        open(connection, "mine");

        pick(thread, "openai-codex");
        const ChatThread& t = read(thread);
        if (busy) {
            EXPECT_EQ(connection->stops, 0);
            EXPECT_EQ(provider(t)->current, "ollama");
            EXPECT_EQ(agent_preferences(store(), "cline").at("provider"), "ollama");
            EXPECT_EQ(std::get<NoticeEntry>(t.entries().back()).text,
                      "Cline is at work in a chat: choose its Provider again when it is done.");
            EXPECT_EQ(t.acp_session_id(), "mine");
        } else {
            // One stop ends the connection for both chats, so each of them loses its session id,
            // not just the one that picked.
            EXPECT_EQ(connection->stops, 1);
            EXPECT_EQ(connection->exit_message(), "Cline restarted.");
            EXPECT_EQ(provider(t)->current, "openai-codex");
            EXPECT_EQ(agent_preferences(store(), "cline").at("provider"), "openai-codex");
            EXPECT_FALSE(t.acp_session_id());
            EXPECT_FALSE(read(other).acp_session_id());
        }
    }
}

}  // namespace
}  // namespace agent
