/*
 * Turns an agent's form and the user's input into a completeness check, a JSON answer and a short
 * label. Picks are option indexes in `picked` and typed input is in `texts`, both lined up with
 * `fields` by index; toggle and set_text write them and the other functions only read. Either list
 * may be shorter than `fields`, so lookups check the index and a missing slot counts as empty.
 * Building the content does not check completeness: unanswered fields are left out, so a caller
 * asks is_complete first.
 */
#include "agent/records/form.h"

#include "base/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "agent/connection/unicode_text.h"

namespace agent::form {

namespace {

// Null means the kind of field has no options at all; a choice field with an empty list still
// gives a pointer. The pointer leads into `field` and is valid only as long as that is.
const std::vector<FormChoice>* options_of(const FormField& field) {
    if (const auto* choice = std::get_if<ChoiceField>(&field.kind)) return &choice->options;
    if (const auto* multi = std::get_if<MultiChoiceField>(&field.kind)) return &multi->options;
    return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number with an optional point and exponent, or inf, infinity or
// nan in any letter case, each after an optional sign.
std::optional<double> read_float(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    // from_chars accepts no leading plus, so the sign is taken off here and applied to the result
    // at the end. A second sign, as in "+-5", then fails for want of digits.
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    const std::string lower = text::to_lower(rest);
    if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
    if (lower == "nan") return NAN;
    std::size_t i = 0, digits = 0;
    // The power of ten of the first digit that is not zero, read on the way:
    // it tells a value too large from one too small.
    long long first_power = 0;
    bool nonzero = false;
    std::size_t integer_digits = 0;
    while (i < rest.size() && is_digit(rest[i])) {
        if (!nonzero && rest[i] != '0') nonzero = true;
        if (nonzero) ++integer_digits;
        ++i, ++digits;
    }
    // "00123.4" has three integer digits from the first nonzero one, so its power is 2. For
    // "0.004" the loop below finds the 4 at place -3 instead.
    if (nonzero) first_power = static_cast<long long>(integer_digits) - 1;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        long long place = -1;
        while (i < rest.size() && is_digit(rest[i])) {
            if (!nonzero && rest[i] != '0') {
                nonzero = true;
                first_power = place;
            }
            --place;
            ++i, ++digits;
        }
    }
    // A digit on either side of the point is enough: "5." and ".5" pass, "." and "e5" do not.
    if (digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) exponent_negative = rest[i++] == '-';
        std::size_t exponent_digits = 0;
        while (i < rest.size() && is_digit(rest[i])) {
            // Far past any double's range; more digits change nothing.
            if (exponent < 1'000'000) exponent = exponent * 10 + (rest[i] - '0');
            ++i, ++exponent_digits;
        }
        if (exponent_digits == 0) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    // Anything left over, even a trailing space, rejects the whole text rather than reading its
    // front part.
    if (i != rest.size()) return std::nullopt;
    // The grammar is checked; from_chars reads it without regard to the
    // locale. A value too large becomes infinite, one too small zero.
    double value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // The range error does not say which end was passed, so the decimal power decides: "1e400"
        // gives 0 + 400 and becomes infinite, "0.001e-400" gives -3 - 400 and becomes zero.
        value = first_power + exponent >= 0 ? INFINITY : 0.0;
    } else if (error != std::errc() || end != rest.data() + rest.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

void toggle(AgentForm& form, std::size_t field, std::size_t option) {
    if (field >= form.fields.size() || field >= form.picked.size()) return;
    auto& picked = form.picked[field];
    const auto& kind = form.fields[field].kind;
    if (std::holds_alternative<ChoiceField>(kind)) {
        picked = {option};
    } else if (std::holds_alternative<MultiChoiceField>(kind)) {
        // erase gives the number of options removed; zero means the option was not picked yet, so
        // it is added.
        if (!picked.erase(option)) picked.insert(option);
    }
}

void set_text(AgentForm& form, std::size_t field, std::string_view value) {
    if (field >= form.texts.size()) return;
    // Input of nothing but white space becomes empty here, and so counts as no answer in
    // is_complete and content.
    form.texts[field] = std::string(base::trim_unicode_space(value));
}

bool is_complete(const AgentForm& form) {
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const bool picked = i < form.picked.size() && !form.picked[i].empty();
        const bool typed = i < form.texts.size() && !form.texts[i].empty();
        if (picked || typed) continue;
        const auto* options = options_of(form.fields[i]);
        // A choice field with options needs an answer even when it is not marked required. One
        // without options has nothing to pick and holds the form back only when required.
        if ((options && !options->empty()) || form.fields[i].required) return false;
    }
    return true;
}

base::Json content(const AgentForm& form) {
    base::Json out = base::Json::object();
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const FormField& field = form.fields[i];
        const std::string empty;
        const std::string& typed = i < form.texts.size() ? form.texts[i] : empty;
        if (const auto* options = options_of(field)) {
            base::Json values = base::Json::array();
            if (i < form.picked.size())
                for (std::size_t index : form.picked[i])
                    if (index < options->size()) values.push_back((*options)[index].value);
            // With no valid pick the member is left out instead of being sent as an empty array.
            if (!values.empty()) {
                // A single choice sends the bare value, a multiple choice an array even for one
                // pick: "a" against ["a"].
                if (std::holds_alternative<ChoiceField>(field.kind)) out[field.name] = values[0];
                else out[field.name] = std::move(values);
            }
        } else if (std::holds_alternative<TextField>(field.kind)) {
            if (!typed.empty()) out[field.name] = typed;
        } else if (const auto* number = std::get_if<NumberField>(&field.kind)) {
            if (number->integer) {
                if (auto value = base::parse_i64(typed)) out[field.name] = *value;
            } else if (auto value = read_float(typed)) {
                // JSON has no infinity or NaN, so "inf", "nan" and "1e400" are sent as null. Text
                // that is no number adds no member at all.
                out[field.name] = std::isfinite(*value) ? base::Json(*value) : base::Json(nullptr);
            }
        }
        // The typed text goes under its own key beside the picked value, so neither replaces the
        // other.
        if (field.custom_key && !typed.empty()) out[*field.custom_key] = typed;
    }
    return out;
}

std::string field_summary(const AgentForm& form, std::size_t field) {
    if (field >= form.fields.size()) return {};
    std::vector<std::string> items;
    if (const auto* options = options_of(form.fields[field]); options && field < form.picked.size()) {
        for (std::size_t index : form.picked[field])
            if (index < options->size()) items.push_back((*options)[index].label);
    }
    // The quotation marks set the user's own words apart from the picked labels, as in: Red,
    // “dark”.
    if (field < form.texts.size() && !form.texts[field].empty())
        items.push_back("\u201C" + form.texts[field] + "\u201D");
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

std::string summary(const AgentForm& form) {
    std::string out;
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        std::string part = field_summary(form, i);
        // A field without an answer is skipped before the separator is added, so no separator
        // stands alone.
        if (part.empty()) continue;
        if (!out.empty()) out += " \u00B7 ";
        out += part;
    }
    return out;
}

bool submits_on_pick(const AgentForm& form) {
    return form.fields.size() == 1 && std::holds_alternative<ChoiceField>(form.fields[0].kind);
}

}  // namespace agent::form
