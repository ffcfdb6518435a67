#include "agent/setup/setup_checks.h"

#include <system_error>

#include <fmt/format.h>

#include "agent/connection/unicode_text.h"
#include "agent/setup/cline.h"
#include "base/text.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// What one computation reads of the machine, taken once.
struct Machine {
    const LaunchEnvironment& surroundings;
    platform::EnvironmentMap environment;
    std::optional<fs::path> home;

    std::optional<std::string> var(std::string_view name) const {
        auto it = environment.find(std::string(name));
        if (it == environment.end() || base::is_blank(it->second)) return std::nullopt;
        return it->second;
    }
    std::optional<fs::path> find(std::string_view program) const { return surroundings.commands.find_program(program); }
};

bool is_file(const fs::path& path) {
    auto facts = platform::path_facts(path);
    return facts && S_ISREG(facts->st_mode);
}

// Whether the program is a script that runs on Node.js, as npm's command
// shims are ("#!/usr/bin/env node").
bool runs_on_node(const fs::path& program) {
    auto file = platform::NamedFile::open(program);
    if (!file) return false;
    std::string line = file->read_head(256).value_or(std::string());
    line = line.substr(0, line.find('\n'));
    if (!line.starts_with("#!")) return false;
    for (std::string_view word : base::split_unicode_space(std::string_view(line).substr(2))) {
        std::string_view name =
            word.substr(word.find_last_of('/') == std::string_view::npos ? 0 : word.find_last_of('/') + 1);
        if (name == "node" || name == "nodejs") return true;
    }
    return false;
}

LinkAction download_node() { return LinkAction{"Download Node.js", node_download_url}; }

SetupStep program_step(const SupportedAgent& agent, const std::optional<fs::path>& found) {
    if (found)
        return SetupStep{std::nullopt, fmt::format("{} is installed", agent.name), found->string(), StepState::Done};
    if (agent.install_unix.empty())
        return SetupStep{
            std::nullopt, fmt::format("Install {}", agent.name),
            fmt::format("No `{}` on your PATH. Install it as its maker describes, then check again.", agent.command),
            StepState::Needed};
    return SetupStep{CommandAction{std::string(agent.install_unix)}, fmt::format("Install {}", agent.name),
                     fmt::format("No `{}` on your PATH. Run this in a terminal:", agent.command), StepState::Needed};
}

SetupStep node_step(const SupportedAgent& agent, const Machine& machine) {
    const bool npx = machine.find("npx").has_value();
    const bool node = machine.find("node").has_value();
    if (npx && node)
        return SetupStep{std::nullopt, "Node.js is installed", "Runs the agent's ACP adapter.", StepState::Done};
    if (npx)
        return SetupStep{download_node(), "Install Node.js",
                         fmt::format("{} runs through an adapter that needs Node.js: `npx` is on your PATH, but "
                                     "`node` is not.",
                                     agent.name),
                         StepState::Needed};
    return SetupStep{download_node(), "Install Node.js",
                     fmt::format("{} runs through an adapter that needs Node.js (npx).", agent.name),
                     StepState::Needed};
}

fs::path npm_cache(const Machine& machine) {
    if (std::optional<std::string> cache = machine.var("npm_config_cache")) return *cache;
    return machine.home ? *machine.home / ".npm" : fs::path();
}

bool adapter_downloaded(const Machine& machine, const std::string& name, const std::string& version) {
    const fs::path cache = npm_cache(machine);
    if (cache.empty()) return false;
    const fs::path downloads = cache / "_npx";
    auto entries = platform::folder_entries(downloads, platform::Links::Refused);
    if (!entries) return false;
    for (const platform::FolderEntry& entry : *entries) {
        // A scoped name ("@scope/name") is two folder levels.
        std::optional<base::Json> package =
            read_json_file(downloads / entry.name / "node_modules" / name / "package.json");
        if (!package) continue;
        if (std::optional<std::string> found = base::json_string(*package, "version"); found && *found == version)
            return true;
    }
    return false;
}

SetupStep adapter_step(const Machine& machine, std::string_view spec) {
    auto [name, version] = split_package_spec(spec);
    if (adapter_downloaded(machine, name, version))
        return SetupStep{std::nullopt, "Adapter downloaded", fmt::format("{} {}", name, version), StepState::Done};
    return SetupStep{std::nullopt, "Adapter downloads on first start",
                     fmt::format("The first chat downloads {} {} from npm once (needs internet).", name, version),
                     StepState::Info};
}

// A JSON object file whose member is present and not null.
bool member_present(const fs::path& file, std::string_view member) {
    std::optional<base::Json> value = read_json_file(file);
    if (!value) return false;
    const base::Json* found = base::json_member(*value, member);
    return found && !found->is_null();
}

std::optional<std::string> signed_in(const SupportedAgent& agent, const Machine& machine, const fs::path& home) {
    if (agent.id == "codex") {
        fs::path codex_home = home / ".codex";
        if (std::optional<std::string> own = machine.var("CODEX_HOME")) codex_home = *own;
        if (member_present(codex_home / "auth.json", "tokens") ||
            member_present(codex_home / "auth.json", "OPENAI_API_KEY"))
            return "With `codex login`.";
        if (machine.var("OPENAI_API_KEY")) return "With OPENAI_API_KEY.";
    } else if (agent.id == "claude") {
        if (member_present(home / ".claude.json", "oauthAccount") || is_file(home / ".claude" / ".credentials.json"))
            return "With your Claude account.";
        if (machine.var("ANTHROPIC_API_KEY")) return "With ANTHROPIC_API_KEY.";
    } else if (agent.id == "gemini") {
        if (member_present(home / ".gemini" / "google_accounts.json", "active") ||
            is_file(home / ".gemini" / "oauth_creds.json"))
            return "With your Google account.";
        if (machine.var("GEMINI_API_KEY")) return "With GEMINI_API_KEY.";
    } else if (agent.id == "cline") {
        return cline_sign_in(cline_paths(home, lookup_in(machine.environment)), lookup_in(machine.environment));
    }
    return std::nullopt;
}

// Cline set up with a provider of an API key, which it honours only in a terminal.
std::optional<SetupStep> cline_key_step(const Machine& machine) {
    const ClinePaths paths = cline_paths(machine.home.value_or(fs::path()), lookup_in(machine.environment));
    const std::optional<base::Json> settings = read_json_file(paths.providers);
    if (!settings) return std::nullopt;
    std::optional<std::string> last = base::json_string(*settings, "lastUsedProvider");
    if (!last) return std::nullopt;
    std::optional<ClineProviderEntry> entry = cline_provider_entry(settings, *last);
    if (!entry || !entry->has_credentials) return std::nullopt;
    return SetupStep{
        CommandAction{"cline auth"}, "Sign in to Cline for editors",
        fmt::format("`cline auth` set up {} with an API key, which Cline uses only in a terminal. Run this "
                    "and pick Cline or ChatGPT, or set CLINE_PROVIDER and CLINE_API_KEY in your shell:",
                    *last),
        StepState::Info};
}

SetupCheckCache& process_cache() {
    static SetupCheckCache cache;
    return cache;
}

}  // namespace

std::pair<std::string, std::string> split_package_spec(std::string_view spec) {
    const std::size_t at = spec.rfind('@');
    if (at == std::string_view::npos || at == 0) return {std::string(spec), std::string()};
    return {std::string(spec.substr(0, at)), std::string(spec.substr(at + 1))};
}

std::vector<SetupStep> compute_setup_checks(const SupportedAgent& agent, const LaunchEnvironment& surroundings) {
    Machine machine{surroundings, surroundings.current_env(), std::nullopt};
    if (fs::path home = surroundings.home_folder(); !home.empty()) machine.home = std::move(home);

    std::vector<SetupStep> steps;
    const std::optional<fs::path> program = machine.find(agent.command);
    steps.push_back(program_step(agent, program));
    if (const auto* npx = std::get_if<NpxLaunch>(&agent.launch)) {
        steps.push_back(node_step(agent, machine));
        steps.push_back(adapter_step(machine, npx->package));
    } else if (program && runs_on_node(*program) && !machine.find("node")) {
        steps.push_back(
            SetupStep{download_node(), "Install Node.js",
                      fmt::format("`{}` runs on Node.js, and there is no `node` on your PATH.", agent.command),
                      StepState::Needed});
    }
    bool signed_in_step = false;
    if (machine.home) {
        if (std::optional<std::string> how = signed_in(agent, machine, *machine.home)) {
            steps.push_back(SetupStep{std::nullopt, "Signed in", std::move(*how), StepState::Done});
            signed_in_step = true;
        }
    }
    if (agent.id == "cline" && !signed_in_step) {
        if (std::optional<SetupStep> step = cline_key_step(machine)) steps.push_back(std::move(*step));
    }
    return steps;
}

std::optional<std::vector<SetupStep>> SetupCheckCache::lookup(std::string_view agent_id, Clock::time_point now) const {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(agent_id);
    if (it == m_entries.end()) return std::nullopt;
    if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second.first) >= lifetime) return std::nullopt;
    return it->second.second;
}

void SetupCheckCache::store(std::string_view agent_id, Clock::time_point computed_at, std::vector<SetupStep> steps) {
    std::lock_guard lock(m_mutex);
    m_entries.insert_or_assign(std::string(agent_id), std::pair(computed_at, std::move(steps)));
}

void SetupCheckCache::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::vector<SetupStep> setup_checks(const SupportedAgent& agent, const LaunchEnvironment& surroundings,
                                    SetupCheckCache& cache, SetupCheckCache::Clock::time_point now) {
    if (std::optional<std::vector<SetupStep>> kept = cache.lookup(agent.id, now)) return std::move(*kept);
    std::vector<SetupStep> steps = compute_setup_checks(agent, surroundings);
    cache.store(agent.id, now, steps);
    return steps;
}

std::vector<SetupStep> setup_checks(const SupportedAgent& agent) {
    static const LaunchEnvironment surroundings = default_launch_environment();
    return setup_checks(agent, surroundings, process_cache(), SetupCheckCache::Clock::now());
}

void clear_setup_checks() { process_cache().clear(); }

}  // namespace agent
