#include "agent/setup/claude_rules.h"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "agent/setup/setup_error.h"
#include "base/json.h"
#include "base/utf8.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "platform/root.h"

namespace agent {

namespace fs = std::filesystem;
using base::Json;

namespace {

const fs::path local_name = fs::path(".claude") / "settings.local.json";
const fs::path shared_name = fs::path(".claude") / "settings.json";

fs::path local_file(const fs::path& folder) { return folder / local_name; }

// The project is the agent's to change: its settings are read from its held
// root and never outside it, so a link there leading out is refused rather
// than its target's text copied back into the project.
// A settings file of megabytes is no agent's own, and is not read.
constexpr std::size_t most_settings_bytes = 4 * 1024 * 1024;

base::Result<std::string> read_file(const fs::path& folder, const fs::path& name) {
    const base::Result<platform::Root> root = platform::Root::held_folder(folder);
    base::Result<std::string> text = root ? platform::read_file_beneath(*root, name, most_settings_bytes)
                                          : base::Result<std::string>(std::unexpected(root.error()));
    if (!text) return base::fail(base::Error(SetupErrorKind::Io, text.error().message()));
    return text;
}

Json* allow_list(Json& document) {
    if (!document.is_object()) return nullptr;
    auto permissions = document.find("permissions");
    if (permissions == document.end() || !permissions->is_object()) return nullptr;
    auto allow = permissions->find("allow");
    if (allow == permissions->end() || !allow->is_array()) return nullptr;
    return &*allow;
}

void append_rules(std::vector<ClaudeRule>& out, const fs::path& folder, const fs::path& name, bool shared) {
    base::Result<std::string> text = read_file(folder, name);
    if (!text || !base::is_valid_utf8(*text)) return;
    base::Result<Json> document = base::parse_json(*text);
    if (!document) return;
    if (const Json* allow = allow_list(*document))
        for (const Json& item : *allow)
            if (item.is_string()) out.push_back(ClaudeRule{item.get<std::string>(), shared});
}

}  // namespace

std::vector<ClaudeRule> read_claude_rules(const fs::path& folder) {
    std::vector<ClaudeRule> rules;
    append_rules(rules, folder, local_name, false);
    append_rules(rules, folder, shared_name, true);
    return rules;
}

base::Result<void> take_back_claude_rule(const fs::path& folder, std::string_view rule) {
    const fs::path file = local_file(folder);
    const std::string reading = fmt::format("reading {}", file.string());
    base::Result<std::string> text = read_file(folder, local_name);
    if (!text) return base::fail(std::move(text.error()).context(reading));
    if (!base::is_valid_utf8(*text))
        return base::fail(base::Error(SetupErrorKind::Io, "The file is not UTF-8 text.").context(reading));
    // A key given twice could not be written back as it stands, so such a
    // file is left alone.
    base::Result<Json> document = base::parse_json(*text, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!document) return base::fail(std::move(document.error()).context(reading));
    Json* allow = allow_list(*document);
    if (!allow) return {};
    Json kept = Json::array();
    for (Json& item : *allow)
        if (!(item.is_string() && item.get_ref<const std::string&>() == rule)) kept.push_back(std::move(item));
    *allow = std::move(kept);

    mode_t mode = 0644;
    if (const base::Result<struct stat> info = platform::path_facts(file)) mode = info->st_mode & 07777;
    // The project is the agent's to change: its settings folder is reached
    // from it and never outside.
    const base::Result<platform::Root> root = platform::Root::held_folder(folder);
    if (base::Result<void> written = root
                                         ? platform::write_file_atomically(
                                               *root, file, base::to_json_text_pretty(*document) + "\n", {.mode = mode})
                                         : base::Result<void>(std::unexpected(root.error()));
        !written)
        return base::fail(std::move(written.error()).context(fmt::format("writing {}", file.string())));
    return {};
}

RulesView RulesView::open(fs::path folder) {
    RulesView view;
    view.rules = read_claude_rules(folder);
    view.folder = std::move(folder);
    return view;
}

void RulesView::take_back(std::string_view rule) {
    if (base::Result<void> done = take_back_claude_rule(folder, rule); !done)
        error = "Could not take it back: " + done.error().with_causes();
    else
        error.reset();
    rules = read_claude_rules(folder);
}

}  // namespace agent
