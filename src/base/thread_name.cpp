#include "base/thread_name.h"

#include <pthread.h>

#include <atomic>

#include "base/named_threads.h"
#include "base/signal_stack.h"

namespace base {

namespace {
thread_local std::string t_name = "<unnamed>";
std::atomic<bool> g_started{false};
}  // namespace

void set_current_thread_name(std::string_view name) {
    t_name = std::string(name);
    std::string kernel_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), kernel_name.c_str());
}

const std::string& current_thread_name() { return t_name; }

std::jthread spawn_named_thread(std::string name, std::function<void(std::stop_token)> body) {
    // Set before the thread exists, so that nothing can see it running and
    // this still false.
    g_started.store(true);
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) {
        set_current_thread_name(name);
        // For the crash handler after a stack overflow.
        AlternateSignalStack alternate_stack;
        body(stop);
    });
}

bool named_thread_started() { return g_started.load(); }

}  // namespace base
