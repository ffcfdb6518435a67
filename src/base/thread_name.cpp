#include "base/thread_name.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

namespace base {

namespace {
thread_local std::string t_name = "<unnamed>";
}

void set_current_thread_name(std::string_view name) {
    t_name = std::string(name);
    std::string kernel_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), kernel_name.c_str());
}

const std::string& current_thread_name() { return t_name; }

namespace {

// Each thread needs its own alternate signal stack for a crash handler to
// run after a stack overflow; the main thread sets up its own.
class AlternateSignalStack {
public:
    AlternateSignalStack() {
        m_memory = std::malloc(size);
        if (!m_memory) return;
        stack_t stack{};
        stack.ss_sp = m_memory;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) {
            std::free(m_memory);
            m_memory = nullptr;
        }
    }
    ~AlternateSignalStack() {
        if (!m_memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(m_memory);
    }
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    static constexpr size_t size = 64 * 1024;
    void* m_memory = nullptr;
};

}  // namespace

std::jthread spawn_named_thread(std::string name, std::function<void(std::stop_token)> body) {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) {
        set_current_thread_name(name);
        AlternateSignalStack alternate_stack;
        body(stop);
    });
}

}  // namespace base
