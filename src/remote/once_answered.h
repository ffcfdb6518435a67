#pragma once

// For a view that shows what a drive gave too late: the drive's thread runs
// its looks one at a time in order, so once every look asked of it before
// now has ended, the one that held it past its deadline has had its answer,
// and asking again finds the drive answering (or silent anew, told by the
// next deadline).
//
//   auto answered = remote::once_drive_answers(app, lane);
//   co_await std::move(answered);  // then ask again

#include <source_location>
#include <string>

#include "remote/drive_looks.h"
#include "runtime/app.h"

namespace remote {

// Foreground: completes once every job handed to the thread of the drive
// whose looks are `lane` before this call has ended; nothing is asked of
// the drive.
inline runtime::Task<void> once_drive_answers(runtime::App& app, const std::string& lane,
                                              std::source_location where = std::source_location::current()) {
    return look_on_lane(
        app, lane, [] {}, where);
}

}  // namespace remote
