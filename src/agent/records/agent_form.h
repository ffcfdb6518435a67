#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

// The small forms agents ask the user to fill in ("elicitation/create"),
// described by a subset of JSON Schema.
namespace agent {

struct FormChoice {
    std::string label;
    std::optional<std::string> description;
    // What the answer carries when the option is picked.
    base::Json value;
    friend bool operator==(const FormChoice&, const FormChoice&) = default;
};

// At most one option is picked.
struct ChoiceField {
    std::vector<FormChoice> options;
    friend bool operator==(const ChoiceField&, const ChoiceField&) = default;
};
// Any number of options is picked.
struct MultiChoiceField {
    std::vector<FormChoice> options;
    friend bool operator==(const MultiChoiceField&, const MultiChoiceField&) = default;
};
struct TextField {
    friend bool operator==(const TextField&, const TextField&) = default;
};
// A number typed as text.
struct NumberField {
    bool integer = false;
    friend bool operator==(const NumberField&, const NumberField&) = default;
};
using FieldKind = std::variant<ChoiceField, MultiChoiceField, TextField, NumberField>;

struct FormField {
    // The property's key, also the key of its value in the answer.
    std::string name;
    std::optional<std::string> title;
    std::optional<std::string> description;
    // The companion free-text property "<name>_custom", when the schema has one.
    std::optional<std::string> custom_key;
    FieldKind kind;
    bool required = false;
    friend bool operator==(const FormField&, const FormField&) = default;
};

struct AgentForm {
    std::string message;
    // Never empty; in the order the properties stand in the request.
    std::vector<FormField> fields;
    // Per field, the picked option indexes and the text the user gave.
    std::vector<std::set<std::size_t>> picked;
    std::vector<std::string> texts;

    // The form a request's params describe, or none when the request is not
    // a form the program shows (the agent is then told the user declined).
    static std::optional<AgentForm> from_request(const base::Json& params);
};

// The title of the question a form request shows: the message, or with two or
// more fields whose first has a title, that title and the count of the other
// fields. (The summary of an answered form is made from the description.)
std::string form_request_title(const AgentForm& form);

enum class FormAction { Accept, Decline, Cancel };
// The result of "elicitation/create": {"action": ...}, with "content" after
// it for an accepted form.
base::Json form_result(FormAction action, const base::Json& content = base::Json::object());

namespace form {
// The non-empty list of options a schema offers through "oneOf", "anyOf" or "enum".
std::optional<std::vector<FormChoice>> choices_of(const base::Json& schema);
// One option of a "oneOf" or "anyOf" entry: its "const" with a label.
std::optional<FormChoice> entry_choice(const base::Json& entry);
}  // namespace form

}  // namespace agent
