#include "base/program_version.h"

namespace base {

// QM_PROGRAM_VERSION is defined for this file alone, so that a new version
// recompiles one file.
std::string_view program_version() { return QM_PROGRAM_VERSION; }

}  // namespace base
