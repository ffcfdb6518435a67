/*
 * Gives every error kind of these views the same domain string.
 */
#include "agent/panel_views/panel_views_error.h"

namespace agent {

std::string_view error_domain(PanelViewsErrorKind) { return "agent.panel_views"; }

}  // namespace agent
