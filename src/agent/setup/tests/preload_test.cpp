/*
 * Checks when an agent's kept options are due to be loaded again and how the preload asks the
 * agents for them. Two settings decide the first: the time of the last load and the adapter it
 * came from. The preload tests start fake agent programs through World, let the app run until they
 * have answered, and move its clock by hand for the delay and the answer limit. ModelLoads holds
 * the state between these steps: loading, failed with a message, or no entry once the options are
 * stored.
 */
#include "agent/setup/preload.h"

#include <gtest/gtest.h>

#include "agent/connection/handshake.h"
#include "fake_agent/fake_agent.h"
#include "fake_surroundings.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "store_fixture.h"
#include "test_support/log_capture.h"

namespace agent {
namespace {

using base::Json;
using test_support::FakeAgent;

TEST(Preload, the_kept_time_reads_only_as_one_integer) {
    test_support::StoreFixture f;
    EXPECT_EQ(options_saved_at(f.store(), "codex"), std::nullopt);
    // White space around the number is allowed, other text after it is not. The last case is 2^63,
    // one more than a signed 64-bit integer holds, and must be refused, not wrapped.
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
        {"123", 123},
        {" 123\n", 123},
        {"-5", -5},
        {"null", std::nullopt},
        {"1.5", std::nullopt},
        {"\"1\"", std::nullopt},
        {"12 x", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        {
            // The row is written as raw text because broken JSON could not be passed to
            // set_setting as a value. The inner block lets go of the connection before the store
            // is used again.
            auto conn = f.store().lock_conn();
            ASSERT_TRUE(store::write_setting_row(*conn, "agent.codex.options_at", text));
        }
        // The row was written past set_setting, so what the store remembers of this key has to go
        // before the next read.
        store::forget_setting(f.store(), "agent.codex.options_at");
        EXPECT_EQ(options_saved_at(f.store(), "codex"), expected) << text;
    }
}

TEST(Preload, kept_options_are_due_when_missing_old_or_from_another_adapter) {
    test_support::StoreFixture f;
    runtime::TestApp app;
    const std::int64_t now = 1'800'000'000'000;
    // from names the adapter package with its version, or is null for an agent that runs by its
    // own command.
    const auto keep = [&](const char* id, std::int64_t at, Json from) {
        ASSERT_TRUE(store::set_setting(f.store(), fmt::format("agent.{}.options_at", id), Json(at)));
        ASSERT_TRUE(store::set_setting(f.store(), fmt::format("agent.{}.options_from", id), from));
    };
    // Asks for the whole table, so the results below are in table order whatever the order of the
    // keep calls.
    const auto due = [&] {
        std::vector<std::string_view> out;
        AgentRows all;
        for (const SupportedAgent& row : supported_agents()) all.push_back(&row);
        for (const SupportedAgent* row : agents_due_for_models(f.store(), all, now, app)) out.push_back(row->id);
        return out;
    };
    EXPECT_EQ(due().size(), 5u);
    // Options last a day, 86,400,000 ms. claude's are 23 hours old, 82,800,000 ms, and stay;
    // codex's are one millisecond over the day and are due. antigravity's are new but carry the
    // adapter of claude.
    keep("claude", now - 23 * 3'600'000, Json("@agentclientprotocol/claude-agent-acp@0.95.0"));
    keep("codex", now - 86'400'001, Json("@agentclientprotocol/codex-acp@2.13.0"));
    keep("gemini", now - 1000, Json(nullptr));
    keep("antigravity", now, Json("@agentclientprotocol/claude-agent-acp@0.95.0"));
    // Taking this time from now with a plain subtraction would overflow a signed 64-bit integer;
    // the options must still count as old.
    keep("cline", INT64_MIN, Json(nullptr));
    EXPECT_EQ(due(), (std::vector<std::string_view>{"codex", "antigravity", "cline"}));
    // The age is zero for both, so only the origin makes them due: null for an agent that has an
    // adapter, and version 2.12.0 where 2.13.0 is in use.
    keep("claude", now, Json(nullptr));
    keep("codex", now, Json("@agentclientprotocol/codex-acp@2.12.0"));
    EXPECT_EQ(due(), (std::vector<std::string_view>{"claude", "codex", "antigravity", "cline"}));
    // An agent asked in this run waits for the refresh button.
    ModelLoads::set_load("claude", ModelLoadFailed{std::make_shared<const std::string>("no")}, app);
    // A running load keeps its agent out just as the failed one does, although the kept options of
    // both are still due.
    ModelLoads::set_load("codex", ModelLoading{}, app);
    EXPECT_EQ(due(), (std::vector<std::string_view>{"antigravity", "cline"}));
}

// Offers one choice in each of the three places a session can list them, so a complete load stores
// three options.
const char* answering = R"({"handlers": {
    "initialize": {"result": {"protocolVersion": 1}},
    "session/new": {"result": {"sessionId": "s1",
        "configOptions": [{"id": "effort", "name": "Effort", "category": "thought_level", "type": "select",
                           "currentValue": "low", "options": [{"value": "low", "name": "Low"}]}],
        "models": {"availableModels": [{"modelId": "m1", "name": "One", "description": "The first"}],
                   "currentModelId": "m1"},
        "modes": {"availableModes": [{"id": "ask", "name": "Ask"}], "currentModeId": "ask"}}}}})";

// The surroundings for a preload, with two fake agents on the PATH. One answers as gemini and,
// through npx, as claude's adapter; the other is cline, which completes initialize but leaves
// session/new without a reply.
struct World {
    World() {
        for (const char* name : {"gemini", "npx", "claude"}) answers.install(name);
        answers.scenario(Json::parse(answering));
        silent.install("cline");
        silent.scenario(Json::parse(R"({"handlers": {"initialize": {"result": {"protocolVersion": 1}},
            "session/new": {"no_reply": true}}})"));
        platform::EnvironmentMap environment = answers.environment();
        // The fake programs' folders come before the system's, so a real agent or npx there is not
        // started.
        environment["PATH"] = fmt::format("{}:{}:/usr/bin:/bin", answers.bin().string(), silent.bin().string());
        surroundings =
            PreloadSurroundings{test_support::surroundings_for(answers, environment), answers.folder() / "data"};
    }
    AgentRows rows(std::initializer_list<const char*> ids) const {
        AgentRows out;
        for (const char* id : ids) out.push_back(supported_agent(id));
        return out;
    }
    // Looks for the method as compact JSON writes it, without a space after the colon.
    bool asked(const FakeAgent& fake, std::string_view method) const {
        for (const std::string& line : fake.received())
            if (line.find(fmt::format("\"method\":\"{}\"", method)) != std::string::npos) return true;
        return false;
    }
    std::optional<std::string> setting(const std::string& key) const { return store::get_setting(f.store(), key); }

    // Declared first and so destroyed last: the store outlives the app that works on it.
    test_support::StoreFixture f;
    runtime::TestApp app;
    FakeAgent answers;
    FakeAgent silent;
    PreloadSurroundings surroundings;
};

TEST(Preload, agents_are_asked_in_turn_and_one_that_never_answers_is_given_up) {
    qm_test::LogCapture log("warn,qm_agent=info");
    World w;
    start_model_preload(w.f.store(), w.rows({"gemini", "cline", "claude"}), std::chrono::seconds(0), w.app,
                        w.surroundings);
    EXPECT_TRUE(ModelLoads::is_running(w.app));
    // All three show as loading from the start, although they are asked one after another.
    for (const char* id : {"gemini", "cline", "claude"})
        EXPECT_EQ(ModelLoads::load_of(id, w.app), ModelLoad(ModelLoading{}));

    ASSERT_TRUE(w.app.run_until([&] { return !ModelLoads::load_of("gemini", w.app); }, std::chrono::seconds(20)));
    // Waits until cline holds the request it will not answer, so that the clock is moved during
    // that wait and not earlier.
    ASSERT_TRUE(w.app.run_until([&] { return w.asked(w.silent, "session/new"); }, std::chrono::seconds(20)));
    // A refresh meanwhile is ignored.
    InstalledList found;
    // codex is not in the running round, so a refresh that did start would show up as a load of
    // its own.
    found.replace(w.rows({"codex"}));
    preload_models_now(w.f.store(), w.app, w.surroundings, found);
    EXPECT_FALSE(ModelLoads::load_of("codex", w.app));
    w.app.advance_clock(preload_answer_limit);
    ASSERT_TRUE(w.app.run_until([&] { return !ModelLoads::is_running(w.app); }, std::chrono::seconds(20)));

    EXPECT_EQ(
        ModelLoads::load_of("cline", w.app),
        ModelLoad(ModelLoadFailed{std::make_shared<const std::string>("Cline did not answer within 90 seconds")}));
    // claude was queued behind cline, so its success shows that a failure does not end the round.
    EXPECT_FALSE(ModelLoads::load_of("claude", w.app));
    // The three sources end up in one form and in the order config options, models, modes. The
    // category thought_level is stored as effort, and a description that was not sent becomes
    // null.
    EXPECT_EQ(
        w.setting("agent.gemini.options"),
        R"([{"id":"effort","name":"Effort","category":"effort","current":"low","kind":{"Select":[{"value":"low",)"
        R"("name":"Low","description":null}]},"source":"config_option"},{"id":"model","name":"Model","category":)"
        R"("model","current":"m1","kind":{"Select":[{"value":"m1","name":"One","description":"The first"}]},)"
        R"("source":"models"},{"id":"mode","name":"Mode","category":"mode","current":"ask","kind":{"Select":[{"value":)"
        R"("ask","name":"Ask","description":null}]},"source":"modes"}])");
    EXPECT_EQ(w.setting("agent.gemini.options_from"), "null");
    EXPECT_EQ(w.setting("agent.claude.options_from"), R"("@agentclientprotocol/claude-agent-acp@0.95.0")");
    EXPECT_TRUE(w.setting("agent.claude.options_at"));
    EXPECT_EQ(log.messages("INFO", "qm_agent::preload"),
              (std::vector<std::string>{"loaded Gemini CLI's options (3)",
                                        "loading Cline's models failed: Cline did not answer within 90 seconds",
                                        "loaded Claude Code's options (3)"}));
    // The throwaway session opens in the data folder's own folder, with no servers.
    const std::string agents = (w.answers.folder() / "data" / "agents").string();
    // The same fake plays gemini and claude, so one matching line among those received is enough.
    bool seen = false;
    for (const std::string& line : w.answers.received())
        if (line.find("\"session/new\"") != std::string::npos)
            seen = seen ||
                   line.find(fmt::format(R"("params":{{"cwd":"{}","mcpServers":[]}})", agents)) != std::string::npos;
    EXPECT_TRUE(seen);
}

TEST(Preload, the_delay_comes_first_and_a_failed_start_says_why) {
    World w;
    // Replaces the answering scenario: the program complains about its option and exits before any
    // reply.
    w.answers.scenario(Json::parse(R"({"on_start": [{"stderr": "error: unknown option '--acp'"}, {"exit": 1}]})"));
    start_model_preload(w.f.store(), w.rows({"gemini"}), preload_delay_after_detection, w.app, w.surroundings);
    w.app.run_until_idle();
    // No start record, so the program has not run yet; running until idle does not pass the delay
    // by itself.
    EXPECT_FALSE(std::filesystem::exists(w.answers.start_record_path()));
    w.app.advance_clock(preload_delay_after_detection);
    ASSERT_TRUE(w.app.run_until([&] { return !ModelLoads::is_running(w.app); }, std::chrono::seconds(20)));
    auto load = ModelLoads::load_of("gemini", w.app);
    ASSERT_TRUE(load && std::holds_alternative<ModelLoadFailed>(*load));
    EXPECT_TRUE(std::get<ModelLoadFailed>(*load).message->starts_with("Gemini CLI here cannot run in a chat"))
        << *std::get<ModelLoadFailed>(*load).message;
    // This mark is kept per agent and not in World, so it would otherwise stay for later tests of
    // the same process.
    clear_no_editor_mode(*supported_agent("gemini"));
}

TEST(Preload, the_refresh_button_asks_nobody_before_a_detection) {
    World w;
    InstalledList nothing_yet;
    // The list was never filled, so there is no one to ask and no round begins.
    preload_models_now(w.f.store(), w.app, w.surroundings, nothing_yet);
    EXPECT_FALSE(ModelLoads::is_running(w.app));
    // Once a detection has found an agent, the button asks it at once.
    InstalledList found;
    found.replace(w.rows({"gemini"}));
    preload_models_now(w.f.store(), w.app, w.surroundings, found);
    EXPECT_EQ(ModelLoads::load_of("gemini", w.app), ModelLoad(ModelLoading{}));
    ASSERT_TRUE(w.app.run_until([&] { return !ModelLoads::is_running(w.app); }, std::chrono::seconds(20)));
    EXPECT_FALSE(ModelLoads::load_of("gemini", w.app));
    // An empty set of rows must not leave the preload marked as running, since a running one makes
    // the refresh do nothing.
    start_model_preload(w.f.store(), {}, std::chrono::seconds(0), w.app, w.surroundings);
    EXPECT_FALSE(ModelLoads::is_running(w.app));
}

}  // namespace
}  // namespace agent
