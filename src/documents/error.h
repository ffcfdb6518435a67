#pragma once

#include <string_view>

#include "base/error.h"

namespace documents {

enum class DocumentsErrorKind { Io = 1, NotRegular, ReadOnly, NoLanguageServer };
constexpr std::string_view error_domain(DocumentsErrorKind) { return "documents"; }

// A failed system call: the system's own text, which the views show after
// their own sentence ("Could not save: ...").
base::Error io_error(int error_number);

}  // namespace documents
