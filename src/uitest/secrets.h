#pragma once

// Kept passwords: a typed text that is "{{secret:NAME}}" types a password
// kept in the user's secret store under "tests:<project id>:NAME", never in
// the test file; "{{env:NAME}}" types an environment variable. The names
// of a workspace's kept passwords are listed under "tests:<project id>:names".
// Every call blocks on the store, and the writers take one lock, so two
// saves cannot lose each other's name in the list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "uitest/runner/recording.h"

namespace uitest::secrets {

enum class KeptKind { Secret, Env };

struct KeptReference {
    KeptKind kind = KeptKind::Secret;
    std::string name;
    friend bool operator==(const KeptReference&, const KeptReference&) = default;
};

// Only a text that is a reference as a whole; none for any other text.
std::optional<KeptReference> parse_kept_reference(std::string_view text);

// "tests:<project id>:<name>".
std::string credential_name(std::int64_t project_id, std::string_view name);
// The workspace's names in the order they were first saved; empty when the
// list is missing or cannot be read.
std::vector<std::string> password_names(std::int64_t project_id);
// None when missing or unreadable.
std::optional<std::string> read_password(std::int64_t project_id, std::string_view name);
// Keeps the value under the name, and the name in the list.
[[nodiscard]] base::Result<void> save_password(std::int64_t project_id, const std::string& name,
                                               std::string_view value);
// Keeps the value under "password", "password-2" … "password-50", reusing
// the name that already holds the same value.
[[nodiscard]] base::Result<std::string> store_new_password(std::int64_t project_id, std::string_view value);
// Keeps every password typed while recording and makes the steps that typed
// them refer to their names; the first failure stops it.
[[nodiscard]] base::Result<TestRecording> keep_recorded_passwords(TestRecording recording);

}  // namespace uitest::secrets
