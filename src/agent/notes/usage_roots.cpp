#include "agent/notes/usage_roots.h"

#include "base/text.h"
#include "store/paths.h"

namespace agent {

namespace {

std::optional<std::string> set_value(const UsageEnvironment& env, std::string_view name) {
    if (!env.env_var) return std::nullopt;
    auto value = env.env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// Cline's own folders treat a value of white space only as unset.
std::optional<std::filesystem::path> cline_value(const UsageEnvironment& env, std::string_view name) {
    auto value = set_value(env, name);
    if (!value || base::is_blank(*value)) return std::nullopt;
    return std::filesystem::path(*value);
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
        while (true) {
            std::size_t comma = rest.find(',');
            roots.claude.push_back(std::filesystem::path(std::string(base::trim_unicode_space(rest.substr(0, comma)))) / "projects");
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    } else {
        roots.claude.push_back(env.home / ".claude/projects");
        roots.claude.push_back(env.home / ".config/claude/projects");
    }
    for (const auto& folder : accounts(env, "claude", "CLAUDE_CONFIG_DIR")) roots.claude.push_back(folder / "projects");
    std::vector<std::filesystem::path> claude;
    for (auto& folder : roots.claude)
        if (claude.empty() || !store::same_path(claude.back(), folder)) claude.push_back(folder);
    roots.claude = std::move(claude);

    std::vector<std::filesystem::path> codex_roots;
    if (auto home = set_value(env, "CODEX_HOME")) codex_roots.emplace_back(*home);
    else codex_roots.push_back(env.home / ".codex");
    for (const auto& folder : accounts(env, "codex", "CODEX_HOME")) codex_roots.push_back(folder);
    for (const auto& root : codex_roots) {
        roots.codex.push_back(root / "sessions");
        roots.codex.push_back(root / "archived_sessions");
    }

    std::filesystem::path gemini_home = env.home;
    if (auto home = set_value(env, "GEMINI_CLI_HOME")) gemini_home = *home;
    roots.gemini.push_back(gemini_home / ".gemini/tmp");

    std::filesystem::path cline_dir = cline_value(env, "CLINE_DIR").value_or(env.home / ".cline");
    std::filesystem::path data_dir = cline_value(env, "CLINE_DATA_DIR").value_or(cline_dir / "data");
    roots.cline.push_back(cline_value(env, "CLINE_SESSION_DATA_DIR").value_or(data_dir / "sessions"));
    return roots;
}

std::filesystem::path usage_cache_file(const std::filesystem::path& data_dir) { return data_dir / "usage-files.json"; }

}  // namespace agent
