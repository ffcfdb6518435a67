/*
 * Works out whether a failed Gemini sign-in comes from the folder not being trusted, and words the
 * explanation. `explain_untrusted_folder` weighs the environment switches first, then
 * settings.json, then the trusted folders file and last the saved key, and each of these can end
 * the search with no explanation. Variables are read through `lookup`, and files below the folder
 * `gemini_home` gives unless a variable names another. Nothing is kept between calls, so each
 * answer reflects the files as they are then.
 */
#include "agent/thread/folder_trust.h"

#include <fmt/format.h>

#include "agent/notes/turn.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/read_file.h"

namespace agent {
namespace {

std::optional<std::string> lookup(const TrustInputs& inputs, std::string_view name) {
    for (const auto& [key, value] : inputs.launch_environment)
        if (key == name) return value;
    // An empty function would throw when called, so inputs without a login shell lookup end at
    // none.
    if (inputs.login_var) return inputs.login_var(name);
    return std::nullopt;
}

// An empty value counts as unset for the switches.
bool set_to(const TrustInputs& inputs, std::string_view name, std::string_view wanted) {
    // The comparison is exact: for a wanted "true", neither "TRUE" nor "1" counts.
    auto value = lookup(inputs, name);
    return value && !value->empty() && *value == wanted;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto text = platform::read_named_file(path, 16 * 1024 * 1024);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                             text.front() == '\v' || text.front() == '\f'))
        text.remove_prefix(1);
    return text;
}

// Looks only for the name and its `=`, line by line; the value itself is not examined.
bool key_saved(const std::filesystem::path& env_file, bool& readable) {
    auto text = read_text(env_file);
    readable = text.has_value();
    if (!text) return false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = trim_start(rest.substr(0, end));
        // The last line may lack a newline; `npos + 1` would wrap to 0 and the loop would read the
        // same text forever.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.size() > 6 && line.starts_with("export ")) line = trim_start(line.substr(7));
        // Both names are 14 characters long, so what follows starts at 14: "GEMINI_API_KEY = x"
        // leaves " = x" and matches, while "GEMINI_API_KEY_OLD=x" leaves "_OLD=x" and does not.
        if (line.size() > 13 && (line.starts_with("GEMINI_API_KEY") || line.starts_with("GOOGLE_API_KEY")) &&
            trim_start(line.substr(14)).starts_with('='))
            return true;
    }
    return false;
}

// True inside, including the path itself, by whole components.
bool lies_inside(std::string_view folder, std::string_view base) {
    return platform::lexically_holds(std::filesystem::path(base), std::filesystem::path(folder));
}

// `Undecided` is for a file that was read but holds no JSON object; the caller then explains
// nothing, just as for `Trusted`.
enum class Trust { Trusted, Untrusted, Undecided };

Trust trusted_folders_decide(const TrustInputs& inputs, const std::filesystem::path& home) {
    auto configured = lookup(inputs, "GEMINI_CLI_TRUSTED_FOLDERS_PATH");
    std::filesystem::path file = configured ? std::filesystem::path(*configured) : home / "trustedFolders.json";
    JsonRead read = read_json_value(file);
    if (std::holds_alternative<JsonUnreadable>(read)) return Trust::Untrusted;
    if (std::holds_alternative<JsonInvalid>(read)) return Trust::Undecided;
    const auto& value = std::get<base::Json>(read);
    if (!value.is_object()) return Trust::Undecided;
    std::optional<std::pair<std::size_t, std::string>> deciding;
    for (const auto& [key, entry] : value.items()) {
        auto match = trust_entry_matches(inputs.folder, key, entry);
        // The longest key wins, and the later one on a tie. For /work/app, "/work" (5) with
        // TRUST_FOLDER loses to "/work/app" (9) with another value, and the folder is untrusted.
        if (match && (!deciding || match->first >= deciding->first)) deciding = std::move(match);
    }
    if (!deciding) return Trust::Untrusted;
    return deciding->second == "TRUST_FOLDER" || deciding->second == "TRUST_PARENT" ? Trust::Trusted : Trust::Untrusted;
}

// Formatted at run time with the folder as its one argument, so a literal brace added here must be
// doubled.
constexpr std::string_view explanation_template =
    "Gemini reads the key saved in ~/.gemini/.env only in folders it trusts, and this one is not: {}\n\n"
    "To use that key here:\n"
    "\u2022 Switch to CLI above and answer Gemini's question about the folder, then switch back to Chat.\n"
    "\u2022 Or set GEMINI_CLI_TRUST_WORKSPACE=true for Gemini CLI in Settings \u2192 Agents (it then trusts every "
    "folder opened here).\n\n"
    "Or sign in another way:";

}  // namespace

std::filesystem::path gemini_home(const TrustInputs& inputs) {
    auto configured = lookup(inputs, "GEMINI_CLI_HOME");
    std::filesystem::path base =
        configured ? std::filesystem::path(*configured) : inputs.profile_folder.value_or(std::filesystem::path{});
    return base / ".gemini";
}

// Keeps a failed read apart from bad JSON because `trusted_folders_decide` takes the first as
// untrusted and the second as undecided.
JsonRead read_json_value(const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) return JsonUnreadable{};
    auto parsed = base::parse_json(*text);
    if (!parsed) return JsonInvalid{};
    return std::move(*parsed);
}

std::string normalize_for_trust(const std::filesystem::path& path) {
    // Asked from the chat's thread, the window's: a folder on a drive is
    // resolved only up to the drive.
    const base::Result<std::filesystem::path> resolved = platform::weakly_canonical_until_drive(path);
    // Folder and entry both pass through here, so they compare without regard to ASCII case; a
    // path that cannot be resolved is used as given.
    return base::ascii_lower(resolved ? resolved->string() : path.string());
}

std::optional<std::pair<std::size_t, std::string>> trust_entry_matches(const std::filesystem::path& folder,
                                                                       std::string_view entry_path,
                                                                       const base::Json& entry_value) {
    if (!entry_value.is_string()) return std::nullopt;
    const auto& value = entry_value.get_ref<const std::string&>();
    std::string base = normalize_for_trust(std::filesystem::path(std::string(entry_path)));
    if (value == "TRUST_PARENT") {
        std::filesystem::path as_path(base);
        // A root has no parent to trust, so such an entry covers nothing. Otherwise "/work/app"
        // covers all of /work, yet still ranks by its own 9 characters.
        if (!as_path.has_relative_path()) return std::nullopt;
        base = as_path.parent_path().string();
    }
    if (!lies_inside(normalize_for_trust(folder), base)) return std::nullopt;
    return std::pair{entry_path.size(), value};
}

std::optional<TrustExplanation> explain_untrusted_folder(const TrustInputs& inputs, std::string_view message,
                                                         bool has_methods) {
    if (!has_methods || !is_sign_in_error(message) || inputs.agent_id != "gemini" || !inputs.profile_folder)
        return std::nullopt;
    const std::filesystem::path home = gemini_home(inputs);
    // Restricted mode settles the matter alone, even against a workspace switch set to "true".
    bool untrusted = set_to(inputs, "GEMINI_RESTRICTED_MODE", "true");
    if (!untrusted) {
        if (set_to(inputs, "GEMINI_CLI_TRUST_WORKSPACE", "true")) return std::nullopt;
        untrusted = set_to(inputs, "GEMINI_CLI_TRUST_WORKSPACE", "false");
    }
    if (!untrusted) {
        JsonRead settings = read_json_value(home / "settings.json");
        if (const auto* value = std::get_if<base::Json>(&settings)) {
            const base::Json* at = value;
            // Only an explicit `false` at the end of this path turns the trust check off; a
            // missing key or another type leaves it on.
            for (const char* key : {"security", "folderTrust", "enabled"}) {
                if (!at->is_object() || !at->contains(key)) {
                    at = nullptr;
                    break;
                }
                at = &(*at)[key];
            }
            if (at && at->is_boolean() && !at->get<bool>()) return std::nullopt;
        }
        Trust trust = trusted_folders_decide(inputs, home);
        if (trust != Trust::Untrusted) return std::nullopt;
    }
    bool readable = false;
    // Without a saved key, trust cannot be what made the sign-in fail, so the plain error stands.
    if (!key_saved(home / ".env", readable)) return std::nullopt;
    return TrustExplanation{fmt::format("{} does not trust this folder", inputs.agent_name),
                            fmt::format(fmt::runtime(explanation_template), inputs.folder.string())};
}

}  // namespace agent
