/*
 * Applies a list of environment changes to this process, but only while no named thread has
 * started; a later call aborts in a checked build and otherwise just logs.
 */
#include "platform/process_environment.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/checked_build.h"
#include "base/log.h"
#include "base/named_threads.h"
#include "base/thread_name.h"

#ifdef QM_CHECKED_BUILD
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

void change_environment_before_threads(const EnvChanges& changes) {
    // An empty list returns before the thread check, so it is accepted at any time.
    if (changes.empty()) return;
    if (base::named_thread_started()) {
        const std::string report = fmt::format(
            "bug: the environment variable {} was changed from the thread {} after the program's first thread "
            "started; another thread may be reading the environment, so every change belongs in the start's step "
            "before its first thread",
            changes.front().name, base::current_thread_name());
#ifdef QM_CHECKED_BUILD
        QM_ERROR("{}; stopping", report);
        // abort runs no exit handlers, so the log is flushed first.
        base::log::flush();
        std::fprintf(stderr, "%s; stopping\n", report.c_str());
        __sanitizer_print_stack_trace();
        std::abort();
#else
        QM_ERROR("{}; left unchanged", report);
        return;
#endif
    }
    for (const EnvChange& change : changes) {
        // An empty string still sets the variable; only an absent value removes it.
        if (change.value)
            ::setenv(change.name.c_str(), change.value->c_str(), 1);
        else
            ::unsetenv(change.name.c_str());
    }
}

}  // namespace platform
