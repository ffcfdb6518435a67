/*
 * Maps each error kind to the one domain "utils", ignoring its argument.
 */
#include "utils/utils_error.h"

namespace utils {

std::string_view error_domain(UtilsErrorKind) { return "utils"; }

}  // namespace utils
