/*
 * Names one fixed error domain, "ui", whatever the kind passed.
 */
#include "ui/error.h"

namespace ui {

std::string_view error_domain(UiErrorKind) { return "ui"; }

}  // namespace ui
