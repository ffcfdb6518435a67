#pragma once

// The background writes (`write_in_background`, `write_latest_in_background`)
// that the store has not taken yet, for a quit to say what it loses.

#include <string>
#include <vector>

#include "runtime/app.h"

namespace store {

// What each background write asked and not yet taken by the store names
// (its `what`), once each: refused while another program holds the database
// and waiting to be tried again, or not yet run. A quit that ends now loses
// them. A write is let go on the writer lane's thread as the store takes it.
std::vector<std::string> background_writes_not_stored(const runtime::App& app);

}  // namespace store
