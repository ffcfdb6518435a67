#pragma once

// The background writes (`write_in_background`, `write_latest_in_background`)
// that the store has not taken yet, for a quit to keep what it can of them
// and say what it loses.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "runtime/app.h"
#include "store/writer_lane.h"

namespace store {

// What keeps a latest-value write's value for the next start when a quit
// finds that the store has not taken it: it hands the value to a keeper that
// keeps it beside the database, as typed text is kept. Such a write is tried
// again after any refusal (a full disk as well as another program's lock),
// each reason said once. As `write_latest_in_background`
// (store/writer_lane.h) otherwise.
using KeepInstead = std::function<void()>;
void write_latest_in_background(runtime::App& app, const StoreHandle& store, std::string key, std::string what,
                                BackgroundWrite write, KeepInstead keep_instead,
                                std::chrono::milliseconds retry = std::chrono::seconds(2));

// What each background write asked and not yet taken by the store names
// (its `what`), once each: refused while another program holds the database
// and waiting to be tried again, or not yet run. A quit that ends now loses
// them. A write is let go on the writer lane's thread as the store takes it.
std::vector<std::string> background_writes_not_stored(const runtime::App& app);

// The quit's last word on them: each that can be kept for the next start
// (`write_latest_in_background` with a `KeepInstead`) is handed to its
// keeper, the latest of its key only; what those kept and the others (lost
// now) name, once each. UI thread.
struct UnstoredAtQuit {
    std::vector<std::string> kept;
    std::vector<std::string> lost;
};
UnstoredAtQuit keep_background_writes_not_stored(const runtime::App& app);

}  // namespace store
