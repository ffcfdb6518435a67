/*
 * Turns the workspace setting tables into the option lists and get/set rows that the settings
 * controls use. The preference functions find a table row by its label and return callbacks
 * holding a reference to it, so the tables must stay in place for as long as those callbacks can
 * run. Values are read and written through the app at call time and are not kept here.
 */
#include "settings_views/rows.h"

#include <algorithm>

#include "base/assert.h"
#include "workspace/app/settings_values.h"

namespace settings_views {

namespace {

// A label with no match trips the assert; if execution goes on past it, the first row is returned,
// so the list must not be empty. The result refers into the caller's vector.
template <class Row>
const Row& by_label(const std::vector<Row>& rows, std::string_view label) {
    auto found = std::ranges::find(rows, label, &Row::label);
    QM_ASSERT(found != rows.end());
    return found != rows.end() ? *found : rows.front();
}

}  // namespace

std::vector<kit::ChoiceOption> choice_options(const std::vector<workspace::Choice>& choices) {
    std::vector<kit::ChoiceOption> options;
    options.reserve(choices.size());
    for (const workspace::Choice& choice : choices) options.push_back({choice.value, choice.label});
    return options;
}

std::vector<kit::ChoiceOption> font_field(std::string_view default_font, std::optional<kit::ChoiceOption> extra,
                                          const std::vector<workspace::Choice>& fonts) {
    // With "Mono" as the default font, an extra and three fonts, the list has five entries:
    // "Default (Mono)", the extra, then the fonts in their given order. Duplicates are kept.
    std::vector<kit::ChoiceOption> options{{"", "Default (" + std::string(default_font) + ")"}};
    if (extra) options.push_back(std::move(*extra));
    for (const workspace::Choice& font : fonts) options.push_back({font.value, font.label});
    return options;
}

kit::ChoiceRow preference_choice(std::string_view label) {
    const workspace::ChoiceRow& row = by_label(workspace::preference_choice_rows(), label);
    kit::ChoiceRow choice;
    // The name serves as both value and label, so set receives the picked name and not the
    // std::uint8_t.
    for (std::uint8_t value : row.choices) choice.options.push_back({row.name_of(value), row.name_of(value)});
    choice.get = [&row](runtime::App& app) { return workspace::choice_value(row, app); };
    choice.set = [&row](std::string picked, gui::Window&, runtime::App& app) {
        workspace::pick_choice(row, picked, app);
    };
    return choice;
}

kit::NumberRow preference_number(std::string_view label) {
    const workspace::NumberRow& row = by_label(workspace::number_rows(), label);
    // Just the lower bound comes from the table; 24 and the step of 1 are shared by every number
    // row, so a lowest of 10 gives a range of 10 to 24.
    return {.lowest = row.lowest,
            .highest = 24,
            .step = 1,
            .get = [&row](runtime::App& app) { return theme::preferences(app).*row.field; },
            .set = [&row](float value, gui::Window&, runtime::App& app) { workspace::pick_number(row, value, app); }};
}

kit::SwitchRow preference_switch(std::string_view label) {
    const workspace::SwitchRow& row = by_label(workspace::switch_rows(), label);
    return {.get = [&row](runtime::App& app) { return workspace::switch_value(row, app); },
            .set = [&row](bool on, gui::Window&, runtime::App& app) { workspace::set_switch(row, on, app); }};
}

}  // namespace settings_views
