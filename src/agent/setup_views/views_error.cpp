#include "agent/setup_views/views_error.h"

namespace agent {

std::string_view error_domain(ViewsErrorKind) { return "agent.views"; }

}  // namespace agent
