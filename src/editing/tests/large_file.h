/*
 * Gives a test a real file with a read-only descriptor that stays open until the object goes or
 * reopen() replaces it.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "test_support/temp_dir.h"

namespace editing::testing {

// A file in a temporary folder, open for reading while the test runs.
class OpenFile {
public:
    explicit OpenFile(std::string_view content) : m_path(m_dir.write("file", content)) { reopen(); }
    ~OpenFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return m_fd; }
    const std::filesystem::path& path() const { return m_path; }
    std::uint64_t size() const { return std::filesystem::file_size(m_path); }
    void reopen() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    }

private:
    // Declared before m_path, whose initialiser writes the file through it.
    qm_test::TempDir m_dir;
    std::filesystem::path m_path;
    // The -1 keeps the constructor's reopen() from closing anything.
    int m_fd = -1;
};

}  // namespace editing::testing
