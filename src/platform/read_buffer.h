#pragma once

// Bytes a file is read into, starting on a page.
//
// The kernel's copy out of the page cache reads each page from its start.
// When the destination lies a few bytes past a page's start, as malloc puts
// a large block (16 bytes in), every store of the copy falls just ahead of
// the next load at the same offset within a page, and the processor holds
// the load to check the two do not overlap. On the machines measured, that
// made reading 2,000 files of 128 KiB 2.7 times as slow (any start 1 to 31
// bytes past a page; 32 and more, or none, were alike). A buffer starting on
// a page keeps a file's first read, usually its only one, clear of it.

#include <cstddef>
#include <memory>
#include <new>

namespace platform {

class ReadBuffer {
public:
    static constexpr std::size_t PAGE = 4096;

    ReadBuffer() = default;
    // Left as allocated: a reader fills what it uses.
    explicit ReadBuffer(std::size_t size)
        : m_bytes(static_cast<char*>(::operator new (size, std::align_val_t{PAGE}))), m_size(size) {}

    char* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    explicit operator bool() const { return m_bytes != nullptr; }

private:
    struct Free {
        void operator()(char* bytes) const { ::operator delete (bytes, std::align_val_t{PAGE}); }
    };
    std::unique_ptr<char, Free> m_bytes;
    std::size_t m_size = 0;
};

}  // namespace platform
