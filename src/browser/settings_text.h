#pragma once

// The browser's settings that hold one text each, stored as a JSON string.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/handle.h"

namespace browser {

inline constexpr std::string_view chrome_path_key = "browser.chrome_path";
// "browser.<id>.url": the address a workspace's browser last navigated to.
std::string url_setting_key(std::int64_t project_id);
// "browser.<id>.agents_page": "agent" while that address is an agent's page
// (an agent acted on it last), kept so that a restart restores it as one.
std::string agents_page_setting_key(std::int64_t project_id);

// The stored JSON string's text; empty when the key is absent or holds
// anything but one JSON string (white space around it allowed). Never fails.
std::string load_setting_string(const store::StoreHandle& store, std::string_view key);
[[nodiscard]] base::Result<void> save_setting_string(const store::StoreHandle& store, std::string_view key,
                                                     std::string_view text);

}  // namespace browser
