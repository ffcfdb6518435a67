#pragma once

// The kit's rows over the application state's readers and writers: each
// control reads its value when the dialog draws and writes a pick at once.

#include <optional>
#include <string_view>
#include <vector>

#include "kit/settings.h"
#include "workspace/app/settings_opening.h"

namespace settings_views {

std::vector<kit::ChoiceOption> choice_options(const std::vector<workspace::Choice>& choices);

// "Default (<font>)" with the empty value, the extra option when given,
// then every installed family.
std::vector<kit::ChoiceOption> font_field(std::string_view default_font, std::optional<kit::ChoiceOption> extra,
                                          const std::vector<workspace::Choice>& fonts);

// The preferences' rows by their labels ("Density", "Interface size",
// "Wrap long lines"): their options, bounds and the Preferences change.
kit::ChoiceRow preference_choice(std::string_view label);
kit::NumberRow preference_number(std::string_view label);
kit::SwitchRow preference_switch(std::string_view label);

}  // namespace settings_views
