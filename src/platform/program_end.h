#pragma once

#include <filesystem>
#include <vector>

namespace platform {

// The program's last step, whichever way it ends (its quit, the quit's
// deadline, the display's loss), taken once what the user made is kept.
//
// A thread inside a call to a network drive whose server stopped answering
// cannot be ended by any signal: the process ends all the same, but lingers
// with every descriptor it held until that call returns, and a new start
// would find the instance lock taken, the database locked and the control
// socket listening with nobody behind it. So the end stops every other
// thread first (each is parked in a signal handler, or parks on its way back
// from the kernel before it runs another instruction of its own), then
// closes every listening socket, every descriptor of a file in the program's
// own folders and those handed to `close_at_end`, and ends the process. What
// lingers holds none of it, and its threads never run the program's code
// again: a new start runs at once, alone with the database.
//
// Descriptors are told apart by the names the kernel gives them, so nothing
// here asks a file system anything; a workspace's file on a drive is left
// open to the lingering process, as closing it would wait on the drive.
// Nothing here allocates or takes a lock another thread may hold. Called on
// a second thread while an end is under way, it leaves the end to the
// first.
[[noreturn]] void end_program(int status) noexcept;

// From now on the process's exit (main's return, std::exit) ends as
// `end_program` does, with the exit's status, after the exit handlers and the
// static destructors registered since: the checked build's leak check runs
// just before, while the other threads can still be stopped for it.
void end_program_at_exit();

// The program's own folders (the data folder by its name and its real path),
// as the kernel names the files in them. Called at the start, before another
// thread may end the program; a later call replaces the list.
void release_folders_at_end(const std::vector<std::filesystem::path>& folders);

// A descriptor the end closes (the instance lock's), whatever it names.
void close_at_end(int fd) noexcept;

namespace detail {
// The end's first step, apart for its test: every other thread of the
// process stopped for good, the caller's signals blocked.
void stop_other_threads() noexcept;
}  // namespace detail

}  // namespace platform
