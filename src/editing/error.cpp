/*
 * Pairs the Io kind with the text that base::errno_text gives for the number.
 */
#include "editing/error.h"

#include <system_error>

#include "base/errno_text.h"

namespace editing {

base::Error io_error(int error_number) { return base::Error(EditingErrorKind::Io, base::errno_text(error_number)); }

}  // namespace editing
