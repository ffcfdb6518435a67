#include "documents/error.h"

#include <system_error>

namespace documents {

base::Error io_error(int error_number) {
    return base::Error(DocumentsErrorKind::Io, std::system_category().message(error_number));
}

}  // namespace documents
