/*
 * Files each PullsErrorKind under the one error domain "pulls".
 */
#include "pulls/pulls_error.h"

namespace pulls {

std::string_view error_domain(PullsErrorKind) { return "pulls"; }

}  // namespace pulls
