/*
 * Turns a form request in JSON into an AgentForm, and the user's action into the JSON answer.
 * from_request checks the mode and the schema, then makes one field per usable property, asking
 * choices_of for the options of string and array properties. Properties it cannot present are
 * dropped, and a request left with no field gives no form. form_result works from the action and
 * content alone, without the form.
 */
#include "agent/records/agent_form.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"

namespace agent {

namespace {

// Blank text counts as missing, which lets callers fall back to a label or message of their own.
// The trimmed view points into the local value, hence the copy on return.
std::optional<std::string> trimmed_text(const base::Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto value = base::json_string(object, key);
    if (!value) return std::nullopt;
    std::string_view t = base::trim_unicode_space(*value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::vector<FormChoice>> choices_from(const base::Json& entries) {
    std::vector<FormChoice> out;
    for (const base::Json& entry : entries)
        if (auto choice = form::entry_choice(entry)) out.push_back(std::move(*choice));
    if (out.empty()) return std::nullopt;
    return out;
}

std::string label_of_value(const base::Json& value) {
    return value.is_string() ? value.get<std::string>() : base::to_json_text(value);
}

}  // namespace

namespace form {

std::optional<FormChoice> entry_choice(const base::Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const base::Json* constant = base::json_member(entry, "const");
    if (!constant) return std::nullopt;
    FormChoice choice;
    choice.value = *constant;
    auto title = trimmed_text(entry, "title");
    choice.label = title ? *title : label_of_value(*constant);
    // A description that only repeats the label is dropped: a title and a description that are
    // both "Fast" leave just the label.
    if (auto description = trimmed_text(entry, "description"); description && *description != choice.label)
        choice.description = std::move(description);
    return choice;
}

std::optional<std::vector<FormChoice>> choices_of(const base::Json& schema) {
    if (!schema.is_object()) return std::nullopt;
    // The first list present decides, in the order oneOf, anyOf, enum: a oneOf without a usable
    // entry gives nullopt even when enum holds values. from_request then makes a string property a
    // text field and drops an array one.
    if (const base::Json* one_of = base::json_array(schema, "oneOf")) return choices_from(*one_of);
    if (const base::Json* any_of = base::json_array(schema, "anyOf")) return choices_from(*any_of);
    if (const base::Json* values = base::json_array(schema, "enum"); values && !values->empty()) {
        std::vector<FormChoice> out;
        // The label is text for display, while the value keeps its JSON type: the number 1 stays a
        // number in the choice.
        for (const base::Json& item : *values) out.push_back(FormChoice{label_of_value(item), std::nullopt, item});
        return out;
    }
    return std::nullopt;
}

}  // namespace form

std::optional<AgentForm> AgentForm::from_request(const base::Json& params) {
    if (!params.is_object() || base::json_string(params, "mode") != "form") return std::nullopt;
    const base::Json* schema = base::json_member(params, "requestedSchema");
    if (!schema || !schema->is_object()) return std::nullopt;
    const base::Json* properties = base::json_object(*schema, "properties");
    if (!properties) return std::nullopt;
    std::vector<std::string> required;
    if (const base::Json* list = base::json_array(*schema, "required"))
        for (const base::Json& item : *list)
            if (item.is_string()) required.push_back(item.get<std::string>());

    const auto has_property = [&](std::string_view key) { return base::json_member(*properties, key) != nullptr; };
    constexpr std::string_view custom_suffix = "_custom";

    AgentForm form;
    for (const auto& [name, prop] : properties->items()) {
        // "color_custom" is no field of its own when "color" exists; it becomes the custom_key of
        // that field below. Without "color" it is treated as an ordinary property.
        if (name.ends_with(custom_suffix) && has_property(std::string_view(name).substr(0, name.size() - custom_suffix.size())))
            continue;
        std::optional<std::string> type = prop.is_object() ? base::json_string(prop, "type") : std::nullopt;
        if (!type) continue;
        std::optional<FieldKind> kind;
        if (*type == "string") {
            if (auto options = form::choices_of(prop)) kind = ChoiceField{std::move(*options)};
            else kind = TextField{};
        } else if (*type == "number") {
            kind = NumberField{false};
        } else if (*type == "integer") {
            kind = NumberField{true};
        } else if (*type == "boolean") {
            kind = ChoiceField{{FormChoice{"Yes", std::nullopt, true}, FormChoice{"No", std::nullopt, false}}};
        } else if (*type == "array") {
            const base::Json* items = base::json_member(prop, "items");
            // Missing items are passed as a null Json, which choices_of turns away as no object,
            // so an array without choices leaves kind unset and is skipped.
            if (auto options = form::choices_of(items ? *items : base::Json())) kind = MultiChoiceField{std::move(*options)};
        }
        if (!kind) continue;
        FormField field;
        field.name = name;
        field.title = trimmed_text(prop, "title");
        field.description = trimmed_text(prop, "description");
        if (std::string custom = name + std::string(custom_suffix); has_property(custom)) field.custom_key = custom;
        field.kind = std::move(*kind);
        field.required = std::find(required.begin(), required.end(), name) != required.end();
        form.fields.push_back(std::move(field));
    }
    if (form.fields.empty()) return std::nullopt;
    auto message = trimmed_text(params, "message");
    form.message = message ? *message : "The agent asks";
    // picked and texts run parallel to fields with one empty slot each, so they are sized once the
    // number of fields is final.
    form.picked.assign(form.fields.size(), {});
    form.texts.assign(form.fields.size(), {});
    return form;
}

std::string form_request_title(const AgentForm& form) {
    // With three fields, the first titled "Name", this gives "Name (+2 more)". A single field or
    // an untitled first one falls back to the message.
    if (form.fields.size() >= 2 && form.fields.front().title)
        return fmt::format("{} (+{} more)", *form.fields.front().title, form.fields.size() - 1);
    return form.message;
}

base::Json form_result(FormAction action, const base::Json& content) {
    base::Json out = base::Json::object();
    switch (action) {
    case FormAction::Accept:
        out["action"] = "accept";
        // Content goes out with an accepted form alone; for the other actions the argument is
        // ignored.
        out["content"] = content;
        break;
    case FormAction::Decline: out["action"] = "decline"; break;
    case FormAction::Cancel: out["action"] = "cancel"; break;
    }
    return out;
}

}  // namespace agent
