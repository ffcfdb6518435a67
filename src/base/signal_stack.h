#pragma once

#include <cstddef>

namespace base {

// What a crash handler may use of an alternate signal stack beyond the frame
// the kernel puts there first.
inline constexpr std::size_t crash_handler_room = 64 * 1024;

// The size of an alternate signal stack on this machine: the kernel's signal
// frame, which carries the whole vector register state (under 2 KiB with
// AVX2, about 3.5 KiB with AVX-512, 12 KiB with AMX), then the handler's room.
std::size_t alternate_stack_size();

// Gives the calling thread an alternate signal stack of at least
// `alternate_stack_size()` while it lives, unless the thread has one that
// large already (a sanitizer's, say); the stack the thread had before comes
// back at the end, for whoever installed it to free. A guard page below the
// stack turns its overflow into a fault rather than a write into other memory.
class AlternateSignalStack {
public:
    AlternateSignalStack();
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

    // Whether this one is in use, rather than the thread's own.
    bool installed() const { return m_mapping != nullptr; }

private:
    void* m_mapping = nullptr;
    std::size_t m_mapping_size = 0;
    void* m_previous_base = nullptr;
    std::size_t m_previous_size = 0;
    int m_previous_flags = 0;
};

}  // namespace base
