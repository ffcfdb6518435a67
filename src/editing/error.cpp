#include "editing/error.h"

#include <system_error>

namespace editing {

base::Error io_error(int error_number) {
    return base::Error(EditingErrorKind::Io, std::system_category().message(error_number));
}

}  // namespace editing
