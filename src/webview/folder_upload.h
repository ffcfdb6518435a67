#pragma once

// A folder chosen for a page's folder input, looked at before the engine is
// given it. The engine lists the folder's whole tree itself, on the window's
// thread, following links as it goes, and only its own walk gives the page
// each file's path within the folder; so the engine is handed the folder,
// never a list, and only once every place that walk will reach has answered
// where a look at it belongs: this computer's on the shared workers, each
// drive's part (a folder on a drive, a drive mounted inside, a link into
// one) on that drive's own thread within its deadline.
//
//   auto reached = webview::reach_upload_folder(app, folder);
//   base::Result<void> ok = co_await std::move(reached);
//   if (!ok) show(ok.error());  // the page is given nothing

#include <filesystem>
#include <vector>

#include "base/error.h"
#include "runtime/app.h"

namespace webview {

// Any thread that may look at `folder`: the tree below it walked as the
// engine will walk it, links to folders followed (each real folder once).
// Answers the places reached that are looked at from another thread (a
// drive's part, a link into one), for each to be walked where it belongs;
// fails only when `folder` itself cannot be listed.
base::Result<std::vector<std::filesystem::path>> upload_walk(const std::filesystem::path& folder);

// Foreground: `folder` and every place below it walked, each on its own
// lane. Fails with the reason the folder cannot be read, or with the
// drive's sentence when a drive's part is not back by its deadline.
runtime::Task<base::Result<void>> reach_upload_folder(runtime::App& app, std::filesystem::path folder);

}  // namespace webview
