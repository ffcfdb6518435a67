/*
 * Returns the domain name "repo_views" whichever error kind is passed.
 */
#include "repo_views/views_error.h"

namespace repo_views {

std::string_view error_domain(ViewsErrorKind) { return "repo_views"; }

}  // namespace repo_views
