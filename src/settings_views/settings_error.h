#pragma once

// The failures the settings dialog reports itself; its rows' own failures
// are their subsystems' and are logged where they happen.

#include <string_view>

namespace settings_views {

enum class SettingsErrorKind {
    // A page could not do what its control asked.
    PageAction = 1,
};
std::string_view error_domain(SettingsErrorKind);

}  // namespace settings_views
