#pragma once

// Installs the UI test runner, through which `test.record`, `test.expect`,
// `test.save` and `test.run` record and replay tests.

#include <string>

#include "runtime/app.h"
#include "uitest/test_case.h"

namespace uitest {

// A step in words: "Open http://localhost:8000", "Click button “Add”".
std::string describe_step(const Step& step);

void install_test_runner(runtime::App& app);

}  // namespace uitest
