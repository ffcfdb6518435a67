#pragma once

// Typed readers and the one typed writer of the small settings the
// workspace window keeps: a whole number, a list of them, a text and a flag.
// Readers never fail: a missing key or a value of another JSON type gives the
// reader's default, and nothing is logged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace workspace {

inline constexpr std::string_view last_project_key = "workspace.last_project";
inline constexpr std::string_view sidebar_collapsed_key = "workspace.sidebar_collapsed";
inline constexpr std::string_view sidebar_pinned_key = "workspace.sidebar_pinned";
inline constexpr std::string_view sidebar_settled_key = "workspace.sidebar_settled";
inline constexpr std::string_view quick_chat_session_key = "quick_chat.session";
inline constexpr std::string_view logcat_wrap_key = "logcat.wrap";
inline constexpr std::string_view tasks_key = "workspace.tasks";

// A JSON integer within the signed 64-bit range; none for null and anything else.
std::optional<std::int64_t> load_setting_id(const store::StoreHandle& store, std::string_view key);
// An array of such integers in stored order; one other element makes it empty.
std::vector<std::int64_t> load_setting_ids(const store::StoreHandle& store, std::string_view key);
// A JSON string with its escapes resolved; empty otherwise.
std::string load_setting_string(const store::StoreHandle& store, std::string_view key);
// true or false; false otherwise.
bool load_setting_bool(const store::StoreHandle& store, std::string_view key);

// Writes "[1,2,3]" (no spaces, "[]" for none) and refreshes the read cache.
[[nodiscard]] base::Result<void> save_setting_ids(const store::StoreHandle& store, std::string_view key,
                                                  const std::vector<std::int64_t>& ids);

}  // namespace workspace
