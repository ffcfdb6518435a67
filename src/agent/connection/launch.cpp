/*
 * Works out the environment an agent process runs in and starts it, and prepares what Cline needs
 * beforehand. start_agent resolves the command first, then builds one map in which later writes
 * win, so the order of its steps decides whose value of a variable the agent sees. The Cline
 * functions start nothing: they give back environment pairs or the path of a settings file for a
 * caller to pass on. Settings that cannot be read count as absent, while a failure to resolve,
 * spawn or write comes back as an error.
 */
#include "agent/connection/launch.h"

#include <chrono>
#include <thread>

#include "agent/connection/log_targets.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace agent {

namespace fs = std::filesystem;

LaunchEnvironment default_launch_environment() {
    LaunchEnvironment surroundings;
    surroundings.current_env = [] { return env::login_env(); };
    surroundings.commands = default_command_lookup();
    surroundings.home_folder = [] { return platform::home_dir().value_or(fs::path()); };
    return surroundings;
}

// A variable set to an empty text gives that empty text, not none. The whole map is fetched anew
// on each call.
std::optional<std::string> env_value(const LaunchEnvironment& surroundings, std::string_view name) {
    platform::EnvironmentMap map = surroundings.current_env();
    auto it = map.find(std::string(name));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

namespace {

// '-' and '+' belong to a word so that a suffix stays attached to its version, where
// version_of_word can cut it off.
bool is_version_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '+';
}

// Digits only: a sign, a space or an empty text gives none.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before it can happen. With 1844674407370955161 read so far, a next
        // digit 5 still fits (it makes UINT64_MAX), while 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<CodexVersion> version_of_word(std::string_view word) {
    while (word.starts_with('v')) word.remove_prefix(1);
    // Cut before the split at dots, since a suffix may hold dots that would count as further
    // parts.
    word = word.substr(0, word.find_first_of("-+"));
    CodexVersion out{};
    std::size_t part = 0;
    for (;;) {
        std::size_t dot = word.find('.');
        // Must come before the write below, as a fourth part would land outside the array.
        if (part >= 3) return std::nullopt;
        std::optional<std::uint64_t> number = parse_u64(word.substr(0, dot));
        if (!number) return std::nullopt;
        out[part++] = *number;
        // Leaves before the prefix is removed: npos + 1 wraps to 0, so the last part would be read
        // a second time.
        if (dot == std::string_view::npos) break;
        word.remove_prefix(dot + 1);
    }
    if (part != 3) return std::nullopt;
    return out;
}

// The patch number is not compared. Against 0.172.0, both 0.172.5 and 1.0.0 pass and 0.171.9 does
// not.
bool codex_new_enough(const CodexVersion& v) {
    return v[0] > adapter_codex_version[0] || (v[0] == adapter_codex_version[0] && v[1] >= adapter_codex_version[1]);
}

// Runs the program with "--version" and blocks the calling thread meanwhile. Gives none when it
// does not start, has not ended after about five seconds, or prints no UTF-8 text with a version
// in it; its exit status is not looked at.
std::optional<CodexVersion> probe_codex_version(const fs::path& program, const platform::EnvironmentMap& environment) {
    platform::ProcessSpec spec;
    spec.program = program;
    spec.arguments = {"--version"};
    spec.environment = environment;
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Null;
    base::Result<platform::ChildProcess> started = platform::ChildProcess::spawn(spec);
    if (!started) return std::nullopt;
    platform::ChildProcess& child = *started;
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        // Three outcomes: an error, an empty optional while the child still runs, or its exit
        // status.
        base::Result<std::optional<platform::ExitStatus>> status = child.try_wait();
        if (!status) {
            (void)child.kill_group();
            return std::nullopt;
        }
        if (*status) break;
        // The steady clock keeps the limit right when the system time is changed during the wait.
        if (std::chrono::steady_clock::now() - begin >= std::chrono::seconds(5)) {
            (void)child.kill_group();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    platform::PipeReader* out = child.stdout_pipe();
    if (!out) return std::nullopt;
    base::Result<std::string> text = out->read_to_end();
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    return parse_codex_version(*text);
}

// Compared without regard to case, because Windows treats variable names that way: "Codex_Path" is
// the same variable there.
bool names_codex_path(std::string_view name) { return base::ascii_lower(name) == "codex_path"; }

// Sets CODEX_PATH to the user's own Codex if that is new enough. A path already in the map or in
// the caller's pairs settles the matter first, which also spares the probe; so does finding no
// "codex" program.
void make_codex_choice(platform::EnvironmentMap& map, const EnvPairs& extra_env,
                       const LaunchEnvironment& surroundings) {
    for (const auto& [name, value] : map) {
        if (names_codex_path(name)) return;
    }
    for (const auto& [name, value] : extra_env) {
        if (names_codex_path(name)) return;
    }
    std::optional<fs::path> codex = surroundings.commands.find_program("codex");
    if (!codex) return;
    // The probe gets the plain surroundings' environment, without the pairs already laid into the
    // map.
    std::optional<CodexVersion> found = probe_codex_version(*codex, surroundings.current_env());
    const std::string own =
        fmt::format("[{}, {}, {}]", adapter_codex_version[0], adapter_codex_version[1], adapter_codex_version[2]);
    // A version that could not be read counts as too old, so the variable stays unset.
    if (found && codex_new_enough(*found)) {
        QM_LOG_TO(log_target::codex, base::log::Level::Info, "Codex chats run {} ({}), not the adapter's own ({})",
                  codex->string(), describe_codex_version(found), own);
        map["CODEX_PATH"] = codex->string();
    } else {
        QM_LOG_TO(log_target::codex, base::log::Level::Info, "Codex chats run the adapter's own Codex ({}): {} is {}",
                  own, codex->string(), describe_codex_version(found));
    }
}

// A value of nothing but white space counts as unset.
bool is_set(const VarLookup& lookup, std::string_view name, std::string* value = nullptr) {
    std::optional<std::string> found = lookup(name);
    if (!found || base::trim_unicode_space(*found).empty()) return false;
    if (value) *value = *found;
    return true;
}

}  // namespace

// Looks in "auth" first and then at the top level, so an "auth" object with empty fields does not
// hide a filled "apiKey" beside it. Values that are not text do not count.
bool provider_has_credentials(const base::Json& settings) {
    const auto non_empty = [](const base::Json* v) { return v && v->is_string() && !v->get<std::string>().empty(); };
    if (!settings.is_object()) return false;
    if (const base::Json* auth = base::json_object(settings, "auth")) {
        if (non_empty(base::json_member(*auth, "accessToken")) || non_empty(base::json_member(*auth, "apiKey")))
            return true;
    }
    return non_empty(base::json_member(settings, "apiKey"));
}

// Follows providers, id, settings; a missing step gives none. From {"providers": {"x":
// {"settings": {"model": "m"}}}} and the id "x" come the model "m" and no credentials.
std::optional<ClineProviderEntry> cline_provider_entry(const std::optional<base::Json>& settings, std::string_view id) {
    if (id == "openai-codex" || id == "cline-pass" || id == "cline") return std::nullopt;
    if (!settings || !settings->is_object()) return std::nullopt;
    const base::Json* providers = base::json_object(*settings, "providers");
    if (!providers) return std::nullopt;
    const base::Json* entry = base::json_object(*providers, id);
    if (!entry) return std::nullopt;
    const base::Json* provider_settings = base::json_object(*entry, "settings");
    if (!provider_settings) return std::nullopt;
    ClineProviderEntry out{std::string(id), std::nullopt, provider_has_credentials(*provider_settings)};
    // An empty model is treated like a missing one, so no empty CLINE_MODEL is passed on.
    if (auto model = base::json_string(*provider_settings, "model"); model && !model->empty()) out.model = model;
    return out;
}

// Tries word after word until one reads as a version. In "codex-cli 0.172.0" the first word is cut
// to "codex" and fails, and the second gives {0, 172, 0}.
std::optional<CodexVersion> parse_codex_version(std::string_view output) {
    std::size_t at = 0;
    while (at < output.size()) {
        while (at < output.size() && !is_version_word_char(output[at])) ++at;
        std::size_t end = at;
        while (end < output.size() && is_version_word_char(output[end])) ++end;
        if (end > at) {
            if (auto version = version_of_word(output.substr(at, end - at))) return version;
        }
        at = end;
    }
    return std::nullopt;
}

std::string describe_codex_version(const std::optional<CodexVersion>& version) {
    if (!version) return "None";
    return fmt::format("Some([{}, {}, {}])", (*version)[0], (*version)[1], (*version)[2]);
}

base::Result<SpawnedAgent> start_agent(const SupportedAgent& agent, const platform::Root& working_folder,
                                       const EnvPairs& extra_env, const LaunchEnvironment& surroundings) {
    base::Result<AgentCommand> command = resolve_agent_command(agent, surroundings.commands);
    if (!command) return std::unexpected(command.error());
    platform::EnvironmentMap map = surroundings.current_env();
    for (const auto& [name, value] : agent.env) map[std::string(name)] = std::string(value);
    // Placed after the row's pairs, so that a CODEX_PATH from the row is seen, and before the
    // caller's pairs, which are therefore handed in separately.
    if (agent.id == "codex") make_codex_choice(map, extra_env, surroundings);
    // Last, so the caller's pairs override everything before them. If a name occurs twice here,
    // its later value stays.
    for (const auto& [name, value] : extra_env) map[name] = value;
    base::Result<SpawnedAgent> spawned = spawn_agent_process(command->program, command->args, working_folder, map);
    if (!spawned) return base::fail(fmt::format("Could not start {}: {}", agent.name, spawned.error()));
    return std::move(*spawned);
}

std::optional<base::Json> read_json_file(const fs::path& path) {
    auto text = platform::read_named_file(path, 16 * 1024 * 1024);
    if (!text) return std::nullopt;
    base::Result<base::Json> parsed = base::parse_json(*text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Gives pairs only for a provider that is set up but holds no credentials. A provider or key
// already in the environment ends the matter with no pairs. When the choice yields no entry, the
// provider last used is tried under the same rule.
EnvPairs cline_provider_env(const std::optional<base::Json>& settings, const VarLookup& lookup,
                            const std::optional<std::string>& chosen_provider) {
    if (is_set(lookup, "CLINE_PROVIDER") || is_set(lookup, "CLINE_API_KEY")) return {};
    std::optional<ClineProviderEntry> entry;
    if (chosen_provider) {
        // Returns here because cline_provider_entry gives none for these ids, and the fallback
        // below would then put another provider in place of the chosen sign-in.
        if (*chosen_provider == "openai-codex" || *chosen_provider == "cline-pass" || *chosen_provider == "cline")
            return {};
        entry = cline_provider_entry(settings, *chosen_provider);
        if (entry && entry->has_credentials) entry.reset();
    }
    if (!entry && settings && settings->is_object()) {
        if (auto last = base::json_string(*settings, "lastUsedProvider")) {
            entry = cline_provider_entry(settings, *last);
            if (entry && entry->has_credentials) entry.reset();
        }
    }
    if (!entry) return {};
    // The key is only a filler, as an entry that gets this far has no credentials. An entry "x"
    // with model "m" gives CLINE_PROVIDER=x, CLINE_API_KEY=unused and CLINE_MODEL=m.
    EnvPairs pairs = {{"CLINE_PROVIDER", entry->id}, {"CLINE_API_KEY", "unused"}};
    // A model already set in the environment wins over the one in the settings.
    if (entry->model && !is_set(lookup, "CLINE_MODEL")) pairs.emplace_back("CLINE_MODEL", *entry->model);
    return pairs;
}

// The user's own settings file is only read here; the merged list goes to a separate file. Equal
// keys lead to the same file name, so a later call with that key replaces the earlier content.
base::Result<fs::path> write_cline_mcp_settings(const ClinePaths& paths,
                                                const std::vector<acp::McpServerStdio>& servers, std::string_view key,
                                                const fs::path& data_dir) {
    const fs::path folder = data_dir / "agents" / "cline";
    if (auto made = platform::make_folders(folder); !made)
        return base::fail(base::Error("making a folder for Cline's settings").with_cause(made.error()));
    // 64-bit FNV-1a over the key's bytes: stable from run to run, and the file name holds only hex
    // digits whatever characters the key has.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Unsigned, because a negative char would be sign-extended and change the upper bits of the
    // hash.
    for (unsigned char byte : key) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    const fs::path file = folder / fmt::format("mcp-{:016x}.json", hash);
    base::Json entries = base::Json::object();
    // A missing or unreadable file just means starting from an empty list; it does not fail the
    // write.
    if (std::optional<base::Json> own = read_json_file(paths.mcp_settings); own && own->is_object()) {
        if (const base::Json* user = base::json_object(*own, "mcpServers")) entries = *user;
    }
    for (const acp::McpServerStdio& server : servers) {
        base::Json env = base::Json::object();
        for (const acp::EnvVariable& variable : server.env) env[variable.name] = variable.value;
        base::Json transport = base::Json::object();
        transport["type"] = "stdio";
        // A path need not be valid UTF-8, but JSON text must be.
        transport["command"] = base::lossy_utf8(server.command.string());
        transport["args"] = server.args;
        transport["env"] = std::move(env);
        base::Json record = base::Json::object();
        record["transport"] = std::move(transport);
        // Replaces the user's entry of the same name as a whole; the fields of the two are not
        // merged.
        entries[server.name] = std::move(record);
    }
    base::Json content = base::Json::object();
    content["mcpServers"] = std::move(entries);
    if (base::Result<void> written =
            platform::write_file_atomically(platform::Unconfined{file}, base::to_json_text_pretty(content),
                                            {.folder_links = platform::FolderLinks::Followed});
        !written)
        return base::fail(base::Error("writing Cline's MCP settings").with_cause(std::move(written.error())));
    return file;
}

EnvPairs cline_launch_env(const std::optional<std::string>& chosen_provider, const LaunchEnvironment& surroundings) {
    // One snapshot serves both the search for Cline's paths and the provider check, so the two
    // cannot see different environments.
    const platform::EnvironmentMap map = surroundings.current_env();
    // Holds the map by reference and so must not outlive this call.
    VarLookup lookup = [&map](std::string_view name) -> std::optional<std::string> {
        auto it = map.find(std::string(name));
        if (it == map.end()) return std::nullopt;
        return it->second;
    };
    ClinePaths paths = cline_paths(surroundings.home_folder(), lookup);
    return cline_provider_env(read_json_file(paths.providers), lookup, chosen_provider);
}

}  // namespace agent
