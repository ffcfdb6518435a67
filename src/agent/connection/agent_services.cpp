/*
 * Reads and saves the choices remembered for an agent, builds the tool server entries an agent is
 * given, and answers small lookups for a chat. Both ways of saving merge the new choice into what
 * agent_preferences reads and write the whole object back under the same key. One writes before it
 * returns; the other updates the settings cache first and leaves the write to a background lane.
 * The remaining functions work from their arguments, the environment or a fixed table and keep no
 * state.
 */
#include "agent/connection/agent_services.h"

#include <charconv>

#include <fmt/format.h>

#include "agent/connection/mcp_server_list.h"
#include "agent/connection/workspace_folders.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "platform/environment.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace agent {

// A missing setting, text that does not parse and a value that is not an object all give an empty
// map, so a caller cannot tell them from an agent without choices.
std::map<std::string, std::string> agent_preferences(const store::StoreHandle& store, std::string_view agent_id) {
    std::map<std::string, std::string> out;
    auto text = store::get_setting(store, fmt::format("agent.{}.prefs", agent_id));
    if (!text) return out;
    auto value = base::parse_json(*text);
    if (!value || !value->is_object()) return out;
    // Entries that are not strings are dropped one by one. As preferences_with starts from this
    // map, the next save removes them from the stored object too.
    for (const auto& [key, item] : value->items())
        if (item.is_string()) out[key] = item.get<std::string>();
    return out;
}

namespace {

std::string preferences_key(std::string_view agent_id) { return fmt::format("agent.{}.prefs", agent_id); }

// Reads the present choices and replaces or adds one: with {"model":"a"} stored, option "mode" and
// value "plan" give {"mode":"plan","model":"a"}.
base::Json preferences_with(const store::StoreHandle& store, std::string_view agent_id, std::string_view option_id,
                            std::string_view value) {
    std::map<std::string, std::string> prefs = agent_preferences(store, agent_id);
    prefs[std::string(option_id)] = std::string(value);
    base::Json object = base::Json::object();
    for (const auto& [key, item] : prefs) object[key] = item;
    return object;
}

}  // namespace

void set_agent_preference(const store::StoreHandle& store, std::string_view agent_id, std::string_view option_id,
                          std::string_view value) {
    if (auto saved =
            store::set_setting(store, preferences_key(agent_id), preferences_with(store, agent_id, option_id, value));
        !saved)
        QM_WARN("saving agent preference failed: {}", saved.error().with_causes());
}

void set_agent_preference_later(runtime::App& app, const store::StoreHandle& store, std::string_view agent_id,
                                std::string_view option_id, std::string_view value) {
    std::string key = preferences_key(agent_id);
    base::Json prefs = preferences_with(store, agent_id, option_id, value);
    // The whole object goes each time, so the latest write carries every
    // earlier choice, and the next read (another pick, a new chat) sees it
    // at once through the settings cache.
    store::remember_setting(store, key, base::to_json_text(prefs));
    // prefs may be moved only here, after the cache has taken its text; key is copied because the
    // call takes it as an argument as well.
    store::write_latest_in_background(
        app, store, key, "saving the agent's preference",
        [key, prefs = std::move(prefs)](const store::StoreHandle& s) { return store::set_setting(s, key, prefs); });
}

std::vector<acp::McpServer> enabled_mcp_servers(const store::StoreHandle& store) {
    std::vector<acp::McpServer> servers;
    // The loop variable is not const because the strings of each enabled server are moved out of
    // the loaded list.
    for (McpServerConfig& stored : load_mcp_servers(store)) {
        if (!stored.enabled) continue;
        acp::McpServerStdio server;
        server.name = std::move(stored.name);
        server.command = std::move(stored.command);
        server.args = std::move(stored.args);
        for (auto& [name, value] : stored.env)
            server.env.push_back(acp::EnvVariable{std::move(name), std::move(value), {}});
        servers.push_back(acp::McpServer{std::move(server)});
    }
    return servers;
}

std::optional<acp::McpServerStdio> own_mcp_server(const std::filesystem::path& project, std::string_view agent_id,
                                                  std::int64_t workspace_id,
                                                  const HelperProgramLookup& helper_program) {
    // The lookup's error is dropped: without the helper the agent simply gets no entry for these
    // tools.
    auto command = helper_program("mcp");
    if (!command) return std::nullopt;
    acp::McpServerStdio entry;
    entry.name = std::string(own_mcp_server_name);
    entry.command = std::move(*command);
    entry.args = {"mcp",
                  "--project",
                  path_text(project),
                  "--agent",
                  std::string(agent_id),
                  "--workspace",
                  fmt::format("{}", workspace_id)};
    // Asks the program's own environment, not the login shell that env_var below prefers, so the
    // helper is told of the data folder override this process was started with. Without one the
    // entry names no variable.
    if (auto data_dir = platform::env_var("QUILLMARCH_DATA_DIR"))
        entry.env.push_back(acp::EnvVariable{.name = "QUILLMARCH_DATA_DIR", .value = std::move(*data_dir), .meta = {}});
    return entry;
}

std::string cline_provider_name(std::string_view id) {
    // Ids are matched whole and by case, so "Ollama" is not found and comes back unchanged.
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"cline", "Cline"},       {"cline-pass", "ClinePass"},   {"openai-codex", "ChatGPT subscription"},
        {"vertex", "Vertex AI"},  {"bedrock", "Amazon Bedrock"}, {"ollama", "Ollama"},
        {"lmstudio", "LM Studio"}};
    for (const auto& [key, name] : names)
        if (key == id) return std::string(name);
    return std::string(id);
}

std::optional<std::string> env_var(std::string_view name) {
    // An empty login value does not end the search; the program's own variable is tried next.
    if (auto login = env::get_var(name); login && !login->empty()) return std::string(*login);
    auto own = platform::env_var(name);
    if (!own || own->empty()) return std::nullopt;
    // A value that is not valid text counts as unset.
    for (std::size_t i = 0; i < own->size();) {
        base::Utf8Char d = base::decode_utf8(*own, i);
        // A real U+FFFD character takes three bytes in UTF-8, so the replacement code point with a
        // length of one byte marks a broken byte, not text that contains that character.
        if (d.code_point == 0xFFFD && d.length == 1 && static_cast<unsigned char>((*own)[i]) >= 0x80)
            return std::nullopt;
        i += d.length;
    }
    return own;
}

// Adds up over all lines: "12 passed, 1 failed" and then "3 passed" give 15 for "passed". The sum
// stays unset until a first number is found, which keeps "0 failed" (zero) apart from output
// without any count.
std::optional<std::uint64_t> test_counts(std::string_view output, std::string_view word) {
    // Takes digits with at most one leading plus. "1.5", "(3" and a number too large for 64 bits
    // give none and are left out of the sum.
    const auto number = [](std::string_view token) -> std::optional<std::uint64_t> {
        if (token.starts_with("+")) token.remove_prefix(1);
        if (token.empty()) return std::nullopt;
        for (char c : token)
            if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
        return value;
    };
    std::optional<std::uint64_t> sum;
    std::size_t at = 0;
    // A last line without a newline ends at the size of the output, which puts `at` one past it
    // and ends the loop.
    while (at <= output.size()) {
        std::size_t nl = output.find('\n', at);
        if (nl == std::string_view::npos) nl = output.size();
        std::string_view line = base::trim_unicode_space(output.substr(at, nl - at));
        at = nl + 1;
        // These summary lines of Jest and Vitest count files, not tests. With "Test Suites: 2
        // passed" above "Tests: 14 passed" the answer must be 14, not 16.
        if (line.starts_with("Test Suites:") || line.starts_with("Test Files")) continue;
        std::vector<std::string_view> tokens = base::split_unicode_space(line);
        // Starts at the second token, since the count is read from the token before the word.
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            // Comparing only the start lets "passed," match "passed" with its comma. The minimum
            // of six characters keeps a short token out when the word is short: for "fail", the
            // token "failed" counts and "fail" does not.
            if (base::utf8_char_count(tokens[i]) < 6 || !tokens[i].starts_with(word)) continue;
            if (auto n = number(tokens[i - 1])) sum = sum.value_or(0) + *n;
        }
    }
    return sum;
}

}  // namespace agent
