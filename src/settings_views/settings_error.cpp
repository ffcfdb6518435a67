/*
 * Puts every kind of settings error under one domain.
 */
#include "settings_views/settings_error.h"

namespace settings_views {

std::string_view error_domain(SettingsErrorKind) { return "settings_views"; }

}  // namespace settings_views
