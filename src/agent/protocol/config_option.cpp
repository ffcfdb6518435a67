/*
 * Turns the session options an agent sends as JSON into records, and the records back into JSON.
 * An update passes its list to read_config_options, which reads each entry as a
 * SessionConfigOption; its "type" decides between a switch and a select, and a select's choices
 * are read flat or in groups. Errors travel upward as Result until a lenient list drops the entry
 * they belong to, so one bad option does not cost the whole update. Positions in the name and key
 * tables carry meaning: enum values, masks and switch cases rely on them.
 */
#include "agent/protocol/config_option.h"

#include "agent/protocol/reading.h"

namespace acp {

using namespace detail;

namespace {

// Same order as SessionConfigOptionCategory::Value, because an index here is cast to that enum and
// back: "model_config" and ModelConfig are both 2. Other comes after the last name and has no
// entry.
constexpr std::string_view kCategoryNames[] = {"mode", "model", "model_config", "thought_level"};
// The position is the kind's number, 0 for a select and 1 for a boolean, which
// SessionConfigOption::from_json compares against. A new kind also changes the range in
// read_kind_tag's message.
constexpr std::string_view kKindNames[] = {"select", "boolean"};

constexpr std::string_view kChoiceKeys[] = {"value", "name", "description", "_meta"};
// The mask has one bit for each key, the lowest for the first: 0b0011 requires "value" and "name"
// and leaves the other two optional.
constexpr Shape kChoiceShape{"struct SessionConfigSelectOption", kChoiceKeys, 0b0011, "4 elements in sequence"};

constexpr std::string_view kGroupKeys[] = {"group", "name", "options", "_meta"};
// The third bit makes "options" required as well, although its value is read leniently once it is
// there.
constexpr Shape kGroupShape{"struct SessionConfigSelectGroup", kGroupKeys, 0b0111, "4 elements in sequence"};

constexpr std::string_view kUpdateKeys[] = {"configOptions", "_meta"};
constexpr Shape kUpdateShape{"struct ConfigOptionUpdate", kUpdateKeys, 0b01, "2 elements in sequence"};

// Accepts three spellings of one category: "model", 1 and {"model": null} all give Value::Model.
// Nothing is returned for any other value, and the caller decides whether that is an error.
std::optional<SessionConfigOptionCategory::Value> known_category(const Json& value) {
    using Value = SessionConfigOptionCategory::Value;
    if (value.is_string()) {
        if (auto index = index_of(kCategoryNames, value.get_ref<const std::string&>()))
            return static_cast<Value>(*index);
        return std::nullopt;
    }
    // A whole number may be stored as signed even when it is not negative, so both forms are
    // taken. The sign is tested before the unsigned conversion, where -1 would become a huge
    // number.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        const auto n = value.get<std::uint64_t>();
        if (n < std::size(kCategoryNames)) return static_cast<Value>(n);
        return std::nullopt;
    }
    // The size test comes first because begin() of an empty object must not be dereferenced.
    if (value.is_object() && value.size() == 1) {
        const auto& [key, inner] = *value.get_ref<const Json::object_t&>().begin();
        auto index = index_of(kCategoryNames, key);
        if (index && inner.is_null()) return static_cast<Value>(*index);
    }
    return std::nullopt;
}

// Takes a name or an index, but no object form. What matches neither is an error here, since
// without the kind the option's remaining members cannot be read.
Result<std::size_t> read_kind_tag(const Json& tag) {
    if (tag.is_string()) {
        const auto& text = tag.get_ref<const std::string&>();
        if (auto index = index_of(kKindNames, text)) return *index;
        return unknown_variant(text, kKindNames);
    }
    if (tag.is_number_unsigned() || (tag.is_number_integer() && tag.get<std::int64_t>() >= 0)) {
        const auto n = tag.get<std::uint64_t>();
        if (n < std::size(kKindNames)) return static_cast<std::size_t>(n);
        return invalid_value(fmt::format("integer `{}`", n), "variant index 0 <= i < 2");
    }
    return invalid_type(tag, "variant identifier");
}

}  // namespace

// Other has to leave first, as its number lies past the end of the table. Its view points into
// this object's own text and is valid only while that text lives unchanged.
std::string_view SessionConfigOptionCategory::text() const {
    if (value == Value::Other) return other_text;
    return kCategoryNames[static_cast<std::size_t>(value)];
}

Result<SessionConfigOptionCategory> SessionConfigOptionCategory::from_json(const Json& value) {
    return guarded([&]() -> Result<SessionConfigOptionCategory> {
        // Known names are tried before free text, so "mode" becomes Mode and not Other with the
        // text "mode". An unknown string still reads; an unknown number, such as 7, fails.
        if (auto known_value = known_category(value)) return known(*known_value);
        if (value.is_string()) return other(value.get_ref<const std::string&>());
        return no_variant_matched("SessionConfigOptionCategory");
    });
}

// Writes the name whichever form was read: a category received as 1 goes out as "model".
Json SessionConfigOptionCategory::to_json() const { return Json(text()); }

Result<SessionConfigSelectOption> SessionConfigSelectOption::from_json(const Json& value) {
    return read_struct<SessionConfigSelectOption>(
        kChoiceShape, value, [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
            // The index is the key's position in kChoiceKeys, so the cases must keep the order of
            // that table.
            switch (index) {
                case 0:
                    out.value = QM_TRY(read_id(field));
                    return {};
                case 1:
                    out.name = QM_TRY(read_bounded_string(field, max_line_text));
                    return {};
                case 2:
                    // No error is passed on here, so an unusable description does not cost the
                    // choice, while a bad value or name does.
                    out.description = lenient_bounded_string(field, max_line_text);
                    return {};
                default:
                    out.meta = lenient_meta(field);
                    return {};
            }
        });
}

Json SessionConfigSelectOption::to_json() const {
    Json object = Json::object();
    object["value"] = value.str();
    object["name"] = name;
    if (description) object["description"] = *description;
    write_meta(object, meta);
    return object;
}

Result<SessionConfigSelectGroup> SessionConfigSelectGroup::from_json(const Json& value) {
    return read_struct<SessionConfigSelectGroup>(
        kGroupShape, value, [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
            switch (index) {
                case 0:
                    out.group = QM_TRY(read_id(field));
                    return {};
                case 1:
                    out.name = QM_TRY(read_bounded_string(field, max_line_text));
                    return {};
                case 2:
                    // Inside a group a choice that does not read is skipped, and a value that is
                    // no array gives an empty list. The flat list in SessionConfigSelectOptions is
                    // stricter: there one bad entry ends the reading.
                    out.options = lenient_list<SessionConfigSelectOption>(field, max_config_choices, [](const Json& e) {
                                      return SessionConfigSelectOption::from_json(e);
                                  }).value_or(std::vector<SessionConfigSelectOption>{});
                    return {};
                default:
                    out.meta = lenient_meta(field);
                    return {};
            }
        });
}

Json SessionConfigSelectGroup::to_json() const {
    Json object = Json::object();
    object["group"] = group.str();
    object["name"] = name;
    Json choices = Json::array();
    for (const auto& option : options) choices.push_back(option.to_json());
    object["options"] = std::move(choices);
    write_meta(object, meta);
    return object;
}

// Tries all entries as choices, then starts again from the first and tries them all as groups. A
// choice followed by a group fails: the flat pass stops with 1 of 2 read, and the group pass
// rejects the first entry.
Result<SessionConfigSelectOptions> SessionConfigSelectOptions::from_json(const Json& value) {
    return guarded([&]() -> Result<SessionConfigSelectOptions> {
        if (!value.is_array()) return no_variant_matched("SessionConfigSelectOptions");
        // The choices past the limit are not read.
        const std::size_t read = std::min(value.size(), max_config_choices);
        std::vector<SessionConfigSelectOption> flat;
        flat.reserve(read);
        for (std::size_t i = 0; i < read; ++i) {
            auto choice = SessionConfigSelectOption::from_json(value[i]);
            if (!choice) break;
            flat.push_back(std::move(*choice));
        }
        // Only a complete flat pass counts. An empty array is complete with 0 of 0, so it always
        // reads as flat, never as grouped.
        if (flat.size() == read) return SessionConfigSelectOptions{std::move(flat)};
        std::vector<SessionConfigSelectGroup> groups;
        groups.reserve(read);
        for (std::size_t i = 0; i < read; ++i) {
            auto group = SessionConfigSelectGroup::from_json(value[i]);
            if (!group) return no_variant_matched("SessionConfigSelectOptions");
            groups.push_back(std::move(*group));
        }
        return SessionConfigSelectOptions{std::move(groups)};
    });
}

Json SessionConfigSelectOptions::to_json() const {
    Json array = Json::array();
    std::visit(
        [&](const auto& items) {
            for (const auto& item : items) array.push_back(item.to_json());
        },
        list);
    return array;
}

// Goes through the members twice, because they may come in any order and "currentValue" can stand
// before the "type" that says how to read it. The first pass takes what both kinds share and
// remembers the tag; the second reads what depends on the kind.
Result<SessionConfigOption> SessionConfigOption::from_json(const Json& value) {
    return guarded([&]() -> Result<SessionConfigOption> {
        if (!value.is_object()) return invalid_type(value, "struct SessionConfigOption");
        const auto& members = value.get_ref<const Json::object_t&>();
        SessionConfigOption out;
        bool has_id = false, has_name = false;
        const Json* tag = nullptr;
        for (const auto& [key, field] : members) {
            if (key == "id") {
                out.id = QM_TRY(read_id(field));
                has_id = true;
            } else if (key == "name") {
                out.name = QM_TRY(read_bounded_string(field, max_line_text));
                has_name = true;
            } else if (key == "description") {
                out.description = lenient_bounded_string(field, max_line_text);
            } else if (key == "category") {
                // A null or unreadable category leaves the option without one instead of failing
                // it.
                out.category.reset();
                if (!field.is_null()) {
                    if (auto category = SessionConfigOptionCategory::from_json(field))
                        out.category = std::move(*category);
                }
            } else if (key == "_meta") {
                out.meta = lenient_meta(field);
            } else if (key == "type") {
                tag = &field;
            }
        }
        if (!has_id) return missing_field("id");
        if (!has_name) return missing_field("name");
        if (!tag) return missing_field("type");

        // The kind's own members are the ones not taken above.
        const std::size_t kind = QM_TRY(read_kind_tag(*tag));
        const Json* current = nullptr;
        std::optional<SessionConfigSelectOptions> choices;
        for (const auto& [key, field] : members) {
            if (key == "currentValue") {
                // The results are dropped: these calls only check the type, which the conversions
                // after the loop rely on.
                if (kind == 1) {
                    QM_TRY(read_bool(field));
                } else {
                    QM_TRY(read_id(field));
                }
                current = &field;
            } else if (key == "options" && kind == 0) {
                // Only a select gets here, so an "options" member on a boolean is ignored. Choices
                // that do not read fail the whole select.
                choices = QM_TRY(SessionConfigSelectOptions::from_json(field));
            }
        }
        if (!current) return missing_field("currentValue");
        if (kind == 1) {
            out.kind = SessionConfigBoolean{current->get<bool>()};
            return out;
        }
        if (!choices) return missing_field("options");
        out.kind = SessionConfigSelect{SharedText(current->get_ref<const std::string&>()), std::move(*choices)};
        return out;
    });
}

Json SessionConfigOption::to_json() const {
    Json object = Json::object();
    object["id"] = id.str();
    object["name"] = name;
    if (description) object["description"] = *description;
    if (category) object["category"] = category->to_json();
    // The kind is written by name, even if it was received as 0 or 1.
    if (const auto* select = std::get_if<SessionConfigSelect>(&kind)) {
        object["type"] = "select";
        object["currentValue"] = select->current_value.str();
        object["options"] = select->options.to_json();
    } else {
        object["type"] = "boolean";
        object["currentValue"] = std::get<SessionConfigBoolean>(kind).current_value;
    }
    write_meta(object, meta);
    return object;
}

// Has no way to report a failure: a caller cannot tell an empty list from a value that was not a
// list.
std::vector<SessionConfigOption> read_config_options(const Json& value) {
    return lenient_list<SessionConfigOption>(value, max_config_options,
                                             [](const Json& e) { return SessionConfigOption::from_json(e); })
        .value_or(std::vector<SessionConfigOption>{});
}

// Takes members already opened by the caller, so a record that holds these members among its own
// can use it too. The error passed on covers a missing "configOptions"; bad entries in the list do
// not cause one.
Result<ConfigOptionUpdate> ConfigOptionUpdate::from_members(const Members& members) {
    ConfigOptionUpdate out;
    auto walked = walk(kUpdateShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        if (index == 0) {
            out.config_options = read_config_options(field);
        } else {
            out.meta = lenient_meta(field);
        }
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<ConfigOptionUpdate> ConfigOptionUpdate::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

// Adds to the object it is given and leaves its other members in place, so an enclosing record can
// write its own beside these.
void ConfigOptionUpdate::write_members(Json& object) const {
    Json array = Json::array();
    for (const auto& option : config_options) array.push_back(option.to_json());
    // Written even when empty, because the reader requires the member.
    object["configOptions"] = std::move(array);
    write_meta(object, meta);
}

Json ConfigOptionUpdate::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

}  // namespace acp
