#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/app.h"
#include "store/handle.h"

namespace app::testing {

// Runs the program's start over a fresh data folder that `seed` fills
// first, with `paths` as the command line's, hands the started program to
// `check`, and closes its windows.
void start_and_check(const std::function<void(const store::StoreHandle&)>& seed,
                     const std::function<void(runtime::App&)>& check, std::vector<std::string> paths = {});

enum class DatabaseFile : std::uint8_t { Writable, ReadOnly };
// The same over a database file the program may only read (made immutable,
// which holds for root too); skipped, saying why, where the file system
// keeps no such mark.
void start_and_check(const std::function<void(const store::StoreHandle&)>& seed,
                     const std::function<void(runtime::App&)>& check, DatabaseFile file);

}  // namespace app::testing
