#pragma once

#include <filesystem>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace platform {

// An exclusive lock on a whole file, held while this object lives. Taking it
// never waits: when anyone holds it already, even this same process through
// another FileLock, the attempt fails at once with PlatformErrorKind::Busy.
// The system drops the lock when the process has gone; the file itself
// is created empty when missing and never written, truncated or removed.
class FileLock {
public:
    [[nodiscard]] static base::Result<FileLock> try_lock(const std::filesystem::path& path);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    const std::filesystem::path& path() const { return m_path; }
    // Gives the lock up before the object goes.
    void unlock() { m_fd.reset(); }
    // Leaves the lock to the program's end (`end_program`), which drops it
    // as its last step, once no other thread can run: the exit's own
    // clean-up, however long, never runs with the lock already let go, and a
    // process that lingers after its end (a thread inside a call to a drive
    // that does not answer) holds it no longer.
    void keep_until_exit() &&;
    bool is_locked() const { return m_fd.valid(); }

private:
    FileLock(std::filesystem::path path, UniqueFd fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}
    std::filesystem::path m_path;
    UniqueFd m_fd;
};

// Whether a process that has ended still holds the lock on `path`: one of
// its threads is inside a call the system cannot break off (a read on a
// network drive whose server stopped answering), so the process cannot go,
// and its descriptors, the lock's among them, stay open until the call
// returns. Only the names of descriptors are read, never what they lead to,
// so no look here waits on a drive.
bool held_by_an_ended_process(const std::filesystem::path& path);

}  // namespace platform
