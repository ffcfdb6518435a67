#pragma once

// Installs the UI test runner, through which `test.record`, `test.expect`,
// `test.save` and `test.run` record and replay tests.

#include <string>

#include "runtime/app.h"
#include "uitest/test_case.h"

namespace uitest {

void install_test_runner(runtime::App& app);

}  // namespace uitest
