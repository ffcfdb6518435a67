#pragma once

// The one deadline of a look at a drive, wherever someone waits on one (the
// door's runs, the Files tree, the Git tab, a document): it falls once the
// drive has given nothing for `look_deadline` (its `DriveAnswers`), so a
// long read from a drive that answers, or a look queued behind one, is
// never told as a drive gone silent.
//
//   auto silent = remote::drive_silence_at(app, folder);
//   co_await std::move(silent);  // now say the drive does not answer

#include <filesystem>
#include <memory>

#include "remote/drive_looks.h"
#include "runtime/app.h"

namespace remote {

// Foreground: completes once the drive of `answers` has not answered for
// `look_deadline`, counted from now at the earliest.
runtime::Task<void> drive_silence(runtime::App& app, std::shared_ptr<const DriveAnswers> answers);

// Foreground: the same for the drive `folder` lies on; for a folder on no
// drive, `look_deadline` from now.
runtime::Task<void> drive_silence_at(runtime::App& app, const std::filesystem::path& folder);

}  // namespace remote
