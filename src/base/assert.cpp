/*
 * Logs a failed condition with its place; debug builds then flush the log, since abort runs no
 * exit handlers.
 */
#include "base/assert.h"

#include <cstdlib>

#include "base/log.h"

namespace base {

bool assert_failed(const char* condition, const char* file, int line) {
    log::write(log::Level::Error, "qm_base", fmt::format("assertion failed: {} at {}:{}", condition, file, line));
#ifndef NDEBUG
    log::flush();
    std::abort();
#endif
    return false;
}

}  // namespace base
