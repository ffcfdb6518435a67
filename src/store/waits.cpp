/*
 * Holds the per-thread counters behind the three guards and reports a wait on the UI thread. Each
 * guard raises its counter when made and lowers it when destroyed, and the query functions test it
 * for being above zero.
 */
#include "store/waits.h"

#include <atomic>
#include <cstdlib>

#include "base/checked_build.h"
#include "base/log.h"

#ifdef QM_CHECKED_BUILD
#include <sanitizer/common_interface_defs.h>
#endif

namespace store {

bool ui_thread_waits_stop() {
#ifdef QM_CHECKED_BUILD
    return true;
#else
    return false;
#endif
}

void ui_thread_waits(std::string_view what) {
#ifdef QM_CHECKED_BUILD
    QM_ERROR("bug: {}; the stack below names the caller; stopping", what);
    // abort does not flush buffered output, so the message is written out first.
    base::log::flush();
    __sanitizer_print_stack_trace();
    std::abort();
#else
    // One flag serves all callers: after the first report, later ones are silent whatever their
    // text.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) QM_ERROR("bug: {}; the window waits until it is done", what);
#endif
}

namespace {

// Counts rather than flags, so that an inner guard's end leaves the outer one in force.
thread_local int refusing = 0;
thread_local int t_writes_stopped = 0;

}  // namespace

RefusedRatherThanWaited::RefusedRatherThanWaited() { ++refusing; }
RefusedRatherThanWaited::~RefusedRatherThanWaited() { --refusing; }
bool RefusedRatherThanWaited::active() { return refusing > 0; }
void RefusedRatherThanWaited::enter() { ++refusing; }
void RefusedRatherThanWaited::leave() { --refusing; }

UiThreadWritesStop::UiThreadWritesStop() { ++t_writes_stopped; }
UiThreadWritesStop::~UiThreadWritesStop() { --t_writes_stopped; }
bool ui_thread_writes_stopped() { return t_writes_stopped > 0; }

namespace {
thread_local int t_starting = 0;
}  // namespace

StartWrites::StartWrites() { ++t_starting; }
StartWrites::~StartWrites() { --t_starting; }
bool StartWrites::active() { return t_starting > 0; }

}  // namespace store
