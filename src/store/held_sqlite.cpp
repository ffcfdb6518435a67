#include "store/held_sqlite.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <sqlite3.h>

namespace store {

namespace {

// The open being made on this thread: the full name SQLite gives the main
// file, and the checked descriptor that stands for it.
struct HeldOpen {
    std::string name;
    int fd = -1;
    bool taken = false;
    bool matched = false;
};

thread_local HeldOpen* t_held = nullptr;

sqlite3_syscall_ptr g_system_open = nullptr;

// SQLite's unix layer opens every file through this. The main file of a
// held open is a copy of the checked descriptor (read-only, as the check
// opened it); every other name is opened as SQLite asked.
int open_through_hold(const char* name, int flags, int mode) {
    if (HeldOpen* held = t_held; held && !held->taken) {
        held->taken = true;
        // The first file SQLite opens is the main one; under any other name
        // it is refused rather than opened by that name.
        held->matched = held->name == name;
        if (!held->matched || (flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        // SQLite keeps descriptors 0 to 2 for the standard streams.
        return ::fcntl(held->fd, F_DUPFD_CLOEXEC, 3);
    }
    using Open = int (*)(const char*, int, int);
    return reinterpret_cast<Open>(g_system_open)(name, flags, mode);
}

bool install_hook() {
    sqlite3_initialize();
    sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
    if (!unix_vfs || unix_vfs->iVersion < 3 || !unix_vfs->xGetSystemCall || !unix_vfs->xSetSystemCall) return false;
    g_system_open = unix_vfs->xGetSystemCall(unix_vfs, "open");
    if (!g_system_open) return false;
    return unix_vfs->xSetSystemCall(unix_vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&open_through_hold)) ==
           SQLITE_OK;
}

}  // namespace

void hold_sqlite_opens() {
    // A function's static is made once, and every thread that opens a
    // database passes here first: the hook is in before any thread uses the
    // layer it changes.
    static const bool installed = install_hook();
    (void)installed;
}

namespace {
// Also while the program loads, before any thread of its own runs: a
// database opened by a test or a tool straight through SQLite then never
// meets the hook going in.
[[maybe_unused]] const bool hooked_at_load = (hold_sqlite_opens(), true);
}  // namespace

int open_held_sqlite(const platform::NamedFile& file, sqlite3** db, int flags) {
    hold_sqlite_opens();
    *db = nullptr;
    if ((flags & SQLITE_OPEN_READONLY) == 0 || (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) != 0)
        return SQLITE_MISUSE;
    sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
    if (!unix_vfs || !g_system_open) return SQLITE_CANTOPEN;
    // The name SQLite will open is the full one its layer makes of ours.
    std::string full(static_cast<std::size_t>(unix_vfs->mxPathname) + 1, '\0');
    if (const int made =
            unix_vfs->xFullPathname(unix_vfs, file.path().c_str(), static_cast<int>(full.size()), full.data());
        made != SQLITE_OK && made != SQLITE_OK_SYMLINK)
        return made;
    full.resize(std::strlen(full.c_str()));
    HeldOpen held{.name = std::move(full), .fd = file.fd(), .taken = false, .matched = false};
    t_held = &held;
    const int code = sqlite3_open_v2(file.path().c_str(), db, flags, "unix");
    t_held = nullptr;
    // An open that did not reach the hook read something else than the
    // checked file: it is not kept.
    if (code == SQLITE_OK && !held.matched) return SQLITE_CANTOPEN;
    return code;
}

}  // namespace store
