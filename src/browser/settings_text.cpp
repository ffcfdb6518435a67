#include "browser/settings_text.h"

#include <fmt/format.h>

#include "base/json.h"
#include "store/settings.h"

namespace browser {

std::string url_setting_key(std::int64_t project_id) { return fmt::format("browser.{}.url", project_id); }
std::string agents_page_setting_key(std::int64_t project_id) {
    return fmt::format("browser.{}.agents_page", project_id);
}

std::string load_setting_string(const store::StoreHandle& store, std::string_view key) {
    std::optional<std::string> stored = store::get_setting(store, key);
    if (!stored) return {};
    // The JSON reader allows the four white-space characters around the value
    // and nothing else, which is exactly what a stored string may carry.
    base::Result<base::Json> value = base::parse_json(*stored);
    if (!value || !value->is_string()) return {};
    return value->get<std::string>();
}

base::Result<void> save_setting_string(const store::StoreHandle& store, std::string_view key, std::string_view text) {
    return store::set_setting(store, key, base::Json(std::string(text)));
}

}  // namespace browser
