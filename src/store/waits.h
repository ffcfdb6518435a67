#pragma once

// The UI thread never waits on the database's writer: not for the writer's
// lock while another thread holds it waiting out the file's lock, and not
// for the file's lock itself. Reads go to the UI thread's own reader
// connection (WAL readers never wait on a writer); writes go to the writer
// lane (`writer_lane.h`). A wait that still happens there is a bug: the
// checked build (the sanitizer build) stops with the stack of the store
// call's caller; a release build logs it once and refuses a write that
// would wait out the file's lock at once ("database is locked"), or waits
// for the writer's lock when another thread's write holds it.

#include <string_view>

namespace store {

// Whether ui_thread_waits stops the program in this build.
bool ui_thread_waits_stop();
// Called on the UI thread just before it would wait on the writer.
void ui_thread_waits(std::string_view what);

// A write the UI thread tries at once and whose refusal has a road of its
// own (tried again on a lane later): while one of these lives on the
// thread, a statement that meets another connection's lock on the file is
// refused at once ("database is locked") with no wait and no bug. Its
// caller asks `StoreHandle::writer_free_now` first: the writer's own lock,
// held by another thread, is still waited for.
class RefusedRatherThanWaited {
public:
    RefusedRatherThanWaited();
    ~RefusedRatherThanWaited();
    RefusedRatherThanWaited(const RefusedRatherThanWaited&) = delete;
    RefusedRatherThanWaited& operator=(const RefusedRatherThanWaited&) = delete;
    static bool active();

private:
    friend class StoreHandle;
    static void enter();
    static void leave();
};

// While one lives on the UI thread, any use of the writer there, whether it
// would wait or not, is the guard's: the checked build stops with the stack
// of the caller, a release build logs it once. Writes asked through
// `write_later` run on the lane and pass. Made around what the user does in
// a test, so that a write on the UI thread fails it even when made outside
// the loop's own answering (`runtime::detail::UiDispatch`), where every
// write is the guard's anyway.
class UiThreadWritesStop {
public:
    UiThreadWritesStop();
    ~UiThreadWritesStop();
    UiThreadWritesStop(const UiThreadWritesStop&) = delete;
    UiThreadWritesStop& operator=(const UiThreadWritesStop&) = delete;
};
// Any thread: whether a UiThreadWritesStop lives on this one.
bool ui_thread_writes_stopped();

// The program's start, made once before its windows answer anyone: while one
// lives, the UI thread's writes are not the guard's (a write that would wait
// out another connection's lock still is). Made only by the start (a source
// check keeps it there).
class StartWrites {
public:
    StartWrites();
    ~StartWrites();
    StartWrites(const StartWrites&) = delete;
    StartWrites& operator=(const StartWrites&) = delete;
    static bool active();
};

}  // namespace store
