/*
 * Tests that AlternateSignalStack gives its thread a large enough alternate signal stack while it
 * lives, and leaves the earlier state behind when it goes. The kernel keeps this setting for each
 * thread, so every case runs on a new one and asks the kernel what is in force. A stack already
 * there is replaced only when it is too small.
 */
#include <signal.h>
#include <sys/auxv.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/signal_stack.h"

namespace {

// With no new stack given, sigaltstack only reports the present one.
stack_t current_stack() {
    stack_t stack{};
    sigaltstack(nullptr, &stack);
    return stack;
}

// Each case runs on a thread of its own, which may start with the
// sanitizer's stack; it is put aside for the case and set back after it.
template <typename Body>
void on_fresh_thread(Body body) {
    // Joined before the function returns, so what is captured by reference outlives the thread.
    std::thread([&] {
        const stack_t own = current_stack();
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        body();
        sigaltstack(&own, nullptr);
    }).join();
}

TEST(AlternateSignalStack, holds_the_kernels_signal_frame_and_the_handlers_room) {
    EXPECT_GE(base::alternate_stack_size(), getauxval(AT_MINSIGSTKSZ) + base::crash_handler_room);
    on_fresh_thread([] {
        {
            base::AlternateSignalStack stack;
            EXPECT_TRUE(stack.installed());
            EXPECT_EQ(current_stack().ss_flags, 0);
            EXPECT_EQ(current_stack().ss_size, base::alternate_stack_size());
        }
        EXPECT_EQ(current_stack().ss_flags, SS_DISABLE);
    });
}

TEST(AlternateSignalStack, replaces_a_smaller_one_while_it_lives_and_keeps_a_large_enough_one) {
    on_fresh_thread([] {
        // One size meant to fall below the needed one and one 4096 bytes above it.
        for (std::size_t size : {std::size_t{32 * 1024}, base::alternate_stack_size() + 4096}) {
            void* memory = std::malloc(size);
            stack_t theirs{};
            theirs.ss_sp = memory;
            theirs.ss_size = size;
            ASSERT_EQ(sigaltstack(&theirs, nullptr), 0);
            {
                base::AlternateSignalStack stack;
                EXPECT_EQ(stack.installed(), size < base::alternate_stack_size()) << size;
                EXPECT_EQ(current_stack().ss_size, std::max(size, base::alternate_stack_size())) << size;
            }
            // The address shows that the very same stack is back, not just one of equal size.
            EXPECT_EQ(current_stack().ss_sp, memory) << size;
            EXPECT_EQ(current_stack().ss_size, size);
            // Switched off before the memory is freed, or the kernel would still hold its address.
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            std::free(memory);
        }
    });
}

}  // namespace
