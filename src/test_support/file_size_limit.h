#pragma once

// A cap on the size of any file this process writes, as a full disk refuses
// more: set while the helper lives (or until `lift`), with SIGXFSZ ignored so
// that a write past it fails with EFBIG rather than ending the process. A
// test that keeps other threads writing files sets it in a child process.

#include <sys/resource.h>

#include <csignal>

namespace qm_test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_old_handler(std::signal(SIGXFSZ, SIG_IGN)) {
        if (::getrlimit(RLIMIT_FSIZE, &m_before) != 0) return;
        struct rlimit capped = m_before;
        capped.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    ~FileSizeLimit() {
        lift();
        std::signal(SIGXFSZ, m_old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the cap is in place.
    bool set() const { return m_set; }
    // Room again, as when the disk is freed.
    void lift() {
        if (m_set) ::setrlimit(RLIMIT_FSIZE, &m_before);
        m_set = false;
    }

private:
    void (*m_old_handler)(int);
    struct rlimit m_before {};
    bool m_set = false;
};

}  // namespace qm_test
