#pragma once

#include "agent/hub/tests/hub_fixture.h"
#include "test_support/temp_dir.h"

namespace agent::panel_test {

using TempFolder = ::qm_test::TempDir;

// A migrated store in a fresh folder with one workspace.
using StoreFixture = test_support::StoreFixture;

}  // namespace agent::panel_test
