/*
 * Works out the log folders of four agent programs from an injected environment, then has them
 * scanned for token usage. usage_roots is the core: for each agent it takes the folder a variable
 * names, or a default under the home folder, and for Claude and Codex it appends the folders of
 * extra accounts. read_agent_usage feeds it the program's real environment and hands the resulting
 * lists to the scan together with the cache file.
 */
#include "agent/notes/usage_roots.h"

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/cli_sessions/cline_paths.h"
#include "agent/connection/agent_services.h"
#include "agent/connection/profiles.h"
#include "base/text.h"
#include "store/paths.h"

namespace agent {

namespace {

// An empty variable counts as unset, so the defaults apply to it too. The check on env_var matters
// because calling an empty std::function throws.
std::optional<std::string> set_value(const UsageEnvironment& env, std::string_view name) {
    if (!env.env_var) return std::nullopt;
    auto value = env.env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::vector<std::filesystem::path> accounts(const UsageEnvironment& env, std::string_view agent,
                                            std::string_view variable) {
    return env.account_folders ? env.account_folders(agent, variable) : std::vector<std::filesystem::path>{};
}

}  // namespace

UsageRoots usage_roots(const UsageEnvironment& env) {
    UsageRoots roots;

    if (auto dirs = set_value(env, "CLAUDE_CONFIG_DIR")) {
        std::string_view rest = *dirs;
        // "/a, /b" gives "/a/projects" and "/b/projects". At the last piece `comma` is npos, so
        // substr takes all that is left and the loop ends.
        while (true) {
            std::size_t comma = rest.find(',');
            roots.claude.push_back(std::filesystem::path(std::string(base::trim_unicode_space(rest.substr(0, comma)))) /
                                   "projects");
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    } else {
        roots.claude.push_back(env.home / ".claude/projects");
        roots.claude.push_back(env.home / ".config/claude/projects");
    }
    for (const auto& folder : accounts(env, "claude", "CLAUDE_CONFIG_DIR")) roots.claude.push_back(folder / "projects");
    // Compares each folder with the last one kept, so A, A, B becomes A, B.
    std::vector<std::filesystem::path> claude;
    for (auto& folder : roots.claude)
        if (claude.empty() || !store::same_path(claude.back(), folder)) claude.push_back(folder);
    roots.claude = std::move(claude);

    // CODEX_HOME replaces the default and is taken whole as one path, without splitting at commas.
    // Each root then yields two folders, so one account beside the main root makes four entries.
    std::vector<std::filesystem::path> codex_roots;
    if (auto home = set_value(env, "CODEX_HOME"))
        codex_roots.emplace_back(*home);
    else
        codex_roots.push_back(env.home / ".codex");
    for (const auto& folder : accounts(env, "codex", "CODEX_HOME")) codex_roots.push_back(folder);
    for (const auto& root : codex_roots) {
        roots.codex.push_back(root / "sessions");
        roots.codex.push_back(root / "archived_sessions");
    }

    std::filesystem::path gemini_home = env.home;
    // Replaces the home folder, not the log folder: "/g" leads to "/g/.gemini/tmp".
    if (auto home = set_value(env, "GEMINI_CLI_HOME")) gemini_home = *home;
    roots.gemini.push_back(gemini_home / ".gemini/tmp");

    roots.cline.push_back(cline_paths(env.home, [&](std::string_view name) { return set_value(env, name); }).sessions);
    return roots;
}

UsageEnvironment agent_usage_environment() {
    return UsageEnvironment{
        .env_var = [](std::string_view name) { return env_var(name); },
        .home = cli_profile_folder(),
        .account_folders = [](std::string_view agent_id,
                              std::string_view variable) { return account_folders(agent_id, variable); }};
}

std::filesystem::path usage_cache_file(const std::filesystem::path& data_dir) { return data_dir / "usage-files.json"; }

UsageScan read_agent_usage(std::int64_t since_ms, const std::filesystem::path& data_dir, UsageProgress& progress) {
    UsageRoots roots = usage_roots(agent_usage_environment());
    // The lists are passed by position: Claude, Codex, Gemini, Cline. Keep this order in step with
    // what the scan expects.
    const UsageRoots4 folders = {std::move(roots.claude), std::move(roots.codex), std::move(roots.gemini),
                                 std::move(roots.cline)};
    return scan_usage_files(folders, since_ms, progress, usage_cache_file(data_dir));
}

}  // namespace agent
