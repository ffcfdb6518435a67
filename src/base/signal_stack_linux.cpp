/*
 * Gives a thread its own signal stack for as long as an object lives. The constructor notes the
 * old stack and the destructor puts it back before unmapping, so the kernel never points at freed
 * memory. The setting belongs to a thread, so build and destroy the object on the same one. If
 * setup fails, m_mapping stays null and the destructor does nothing.
 */
#include "base/signal_stack.h"

#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace base {

std::size_t alternate_stack_size() {
    // The kernel names its frame's size; one older than 5.14 does not, and
    // then the fixed minimum is all the C library knows.
    const std::size_t frame = std::max<std::size_t>(::getauxval(AT_MINSIGSTKSZ), MINSIGSTKSZ);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: a 2048-byte frame and 4096-byte pages give 67584, then 69632.
    return (frame + crash_handler_room + page - 1) / page * page;
}

AlternateSignalStack::AlternateSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0) return;
    const std::size_t size = alternate_stack_size();
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= size) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* mapping =
        ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    ::mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    // Stacks grow downwards here, so the guard is the lowest page.
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, size + page);
        return;
    }
    m_mapping = mapping;
    m_mapping_size = size + page;
    m_previous_base = current.ss_sp;
    m_previous_size = current.ss_size;
    m_previous_flags = current.ss_flags & SS_DISABLE;
}

AlternateSignalStack::~AlternateSignalStack() {
    if (!m_mapping) return;
    stack_t previous{};
    previous.ss_sp = m_previous_base;
    previous.ss_size = m_previous_size;
    previous.ss_flags = m_previous_flags;
    ::sigaltstack(&previous, nullptr);
    ::munmap(m_mapping, m_mapping_size);
}

}  // namespace base
