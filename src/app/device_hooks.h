#pragma once

// The device manager's place in the program: its control methods, the
// status bar's device menu, and the end of tracking at quit.

#include "runtime/app.h"
#include "store/handle.h"

namespace app {

void install_devices(runtime::App& app, const store::StoreHandle& store);

}  // namespace app
