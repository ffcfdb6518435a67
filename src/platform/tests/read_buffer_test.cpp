#include "platform/read_buffer.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

namespace {

// malloc puts a block of these sizes 16 bytes past a page, where the
// kernel's copy into it runs at a third of its speed: every size, and a
// buffer handed on, must start on a page.
TEST(ReadBuffer, starts_on_a_page_whatever_its_size_and_when_handed_on) {
    for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{128 * 1024}, std::size_t{1024 * 1024 + 1},
                             std::size_t{8 * 1024 * 1024}}) {
        platform::ReadBuffer buffer(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % platform::ReadBuffer::PAGE, 0u) << size;
        EXPECT_EQ(buffer.size(), size);
        std::memset(buffer.data(), 'x', size);
        platform::ReadBuffer taken = std::move(buffer);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken.data()) % platform::ReadBuffer::PAGE, 0u) << size;
        EXPECT_EQ(taken.data()[size - 1], 'x');
    }
}

}  // namespace
