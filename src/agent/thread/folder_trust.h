#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"

namespace agent {

// One agent reads an API key saved in its own settings folder only in the
// folders it trusts, and otherwise fails as if it had no key. These read its
// trust settings the way it does; they never write anything.

struct TrustInputs {
    std::string agent_id;
    std::string agent_name;
    std::filesystem::path folder;
    // What the program sets when it starts the agent; looked up before the
    // login shell's variables, an empty value counting as set.
    std::vector<std::pair<std::string, std::string>> launch_environment;
    std::function<std::optional<std::string>(std::string_view)> login_var;
    std::optional<std::filesystem::path> profile_folder;
};

struct TrustExplanation {
    std::string title;
    std::string message;
};

struct JsonUnreadable {};
struct JsonInvalid {};
using JsonRead = std::variant<base::Json, JsonUnreadable, JsonInvalid>;

[[nodiscard]] std::filesystem::path gemini_home(const TrustInputs& inputs);
[[nodiscard]] JsonRead read_json_value(const std::filesystem::path& path);
[[nodiscard]] std::string normalize_for_trust(const std::filesystem::path& path);
// The entry's key length and value when it covers the folder.
[[nodiscard]] std::optional<std::pair<std::size_t, std::string>> trust_entry_matches(
    const std::filesystem::path& folder, std::string_view entry_path, const base::Json& entry_value);

// The explanation to show instead of a plain sign-in failure, when the
// folder is untrusted and a key is saved; nothing otherwise.
[[nodiscard]] std::optional<TrustExplanation> explain_untrusted_folder(const TrustInputs& inputs,
                                                                       std::string_view message, bool has_methods);

}  // namespace agent
