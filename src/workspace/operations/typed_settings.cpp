/*
 * Narrows stored JSON text to one C++ type. Each loader reads the store, parses and checks the
 * type, and a miss at any step ends in its empty value, so a caller cannot tell a missing key from
 * unparsable text. The writer hands over an array that the list reader takes back in the same
 * order.
 */
#include "workspace/operations/typed_settings.h"

#include "base/json.h"
#include "store/settings.h"

namespace workspace {

namespace {

std::optional<base::Json> stored_json(const store::StoreHandle& store, std::string_view key) {
    auto text = store::get_setting(store, key);
    if (!text) return std::nullopt;
    auto value = base::parse_json(*text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::optional<std::int64_t> as_id(const base::Json& value) {
    // Checked against INT64_MAX before the cast: 9223372036854775808 is one too large and gives
    // none instead of wrapping to a negative id.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> load_setting_id(const store::StoreHandle& store, std::string_view key) {
    auto value = stored_json(store, key);
    if (!value) return std::nullopt;
    return as_id(*value);
}

std::vector<std::int64_t> load_setting_ids(const store::StoreHandle& store, std::string_view key) {
    auto value = stored_json(store, key);
    if (!value || !value->is_array()) return {};
    std::vector<std::int64_t> ids;
    ids.reserve(value->size());
    for (const auto& item : *value) {
        auto id = as_id(item);
        if (!id) return {};
        ids.push_back(*id);
    }
    return ids;
}

std::string load_setting_string(const store::StoreHandle& store, std::string_view key) {
    auto value = stored_json(store, key);
    if (!value || !value->is_string()) return {};
    return value->get<std::string>();
}

bool load_setting_bool(const store::StoreHandle& store, std::string_view key) {
    auto value = stored_json(store, key);
    // The type test stands before the read, so a stored 1 or "true" counts as false.
    return value && value->is_boolean() && value->get<bool>();
}

base::Result<void> save_setting_ids(const store::StoreHandle& store, std::string_view key,
                                    const std::vector<std::int64_t>& ids) {
    // Starts as an explicit array, because a default Json is null and an empty list would then be
    // written as null.
    base::Json list = base::Json::array();
    for (auto id : ids) list.push_back(id);
    return store::set_setting(store, key, list);
}

}  // namespace workspace
