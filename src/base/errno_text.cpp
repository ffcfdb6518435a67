#include "base/errno_text.h"

#include <cstring>
#include <type_traits>

namespace base {

std::string errno_text(int code) {
    char buffer[256];
    // The GNU form: it answers a pointer to the words, which may be a static
    // table's rather than the buffer.
    static_assert(std::is_same_v<decltype(::strerror_r(code, buffer, sizeof buffer)), char*>);
    return ::strerror_r(code, buffer, sizeof buffer);
}

Error errno_error(std::string context, int code) {
    return Error(std::move(context)).with_cause(Error(errno_text(code)));
}

}  // namespace base
