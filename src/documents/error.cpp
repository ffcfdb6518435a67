/*
 * Turns an errno value into an Io error carrying the system's text.
 */
#include "documents/error.h"

#include <system_error>

#include "base/errno_text.h"

namespace documents {

base::Error io_error(int error_number) { return base::Error(DocumentsErrorKind::Io, base::errno_text(error_number)); }

}  // namespace documents
