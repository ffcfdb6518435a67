/*
 * Turns key names into slot numbers through a hash map and moves colour texts between JSON and
 * those slots. Lookups by name go through the map first; reading fills the slots from an object by
 * name or from an array by position, with read_text judging each value, and writing walks the key
 * table.
 */
#include "theme/colors.h"

#include <algorithm>
#include <unordered_map>

#include "base/assert.h"
#include "theme/reading.h"

namespace theme {

std::optional<std::size_t> color_key_index(std::string_view key) {
    // Built once, on the first call, even when threads race for it. The views it holds point at
    // string literals, so they stay valid for the run.
    static const auto index = [] {
        std::unordered_map<std::string_view, std::size_t> map;
        for (std::size_t i = 0; i < color_keys.size(); ++i) map.emplace(color_keys[i], i);
        return map;
    }();
    auto it = index.find(key);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

const std::optional<std::string>& ThemeColors::get(std::string_view key) const {
    static const std::optional<std::string> none;
    auto i = color_key_index(key);
    if (!QM_ASSERT(i.has_value())) return none;
    return values[*i];
}

void ThemeColors::set(std::string_view key, std::optional<std::string> text) {
    auto i = color_key_index(key);
    if (!QM_ASSERT(i.has_value())) return;
    values[*i] = std::move(text);
}

std::size_t ThemeColors::present_count() const {
    return static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }));
}

namespace {

base::Result<std::optional<std::string>> read_text(const base::Json& value) {
    if (value.is_null()) return std::optional<std::string>();
    // Nothing is converted: a number such as 7 is an error, not the text "7".
    if (!value.is_string()) return std::unexpected(reading::invalid_type(value, "a string"));
    return std::optional<std::string>(value.get<std::string>());
}

}  // namespace

base::Result<ThemeColors> ThemeColors::from_json(const base::Json& value) {
    ThemeColors colors;
    if (value.is_object()) {
        // Records keys met, not slots filled: a first member with null leaves its slot empty, so
        // the slot alone could not reveal a second one.
        std::array<bool, color_key_count> seen{};
        for (const auto& [key, member] : value.items()) {
            auto index = color_key_index(key);
            if (!index) continue;
            if (seen[*index]) return std::unexpected(reading::duplicate_field(key));
            seen[*index] = true;
            colors.values[*index] = QM_TRY(read_text(member));
        }
        return colors;
    }
    if (value.is_array()) {
        // Past both length checks, value[i] is in range for every slot.
        if (value.size() < color_key_count)
            return std::unexpected(reading::invalid_length(value.size(), "struct ThemeColors with 140 elements"));
        if (value.size() > color_key_count) return std::unexpected(reading::too_long(value.size()));
        for (std::size_t i = 0; i < color_key_count; ++i) colors.values[i] = QM_TRY(read_text(value[i]));
        return colors;
    }
    return std::unexpected(reading::invalid_type(value, "struct ThemeColors"));
}

base::Json ThemeColors::to_json() const {
    base::Json object = base::Json::object();
    for (std::size_t i = 0; i < color_key_count; ++i) {
        if (values[i])
            object.emplace(std::string(color_keys[i]), *values[i]);
        else
            object.emplace(std::string(color_keys[i]), nullptr);
    }
    return object;
}

}  // namespace theme
