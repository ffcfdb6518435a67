#pragma once

#include "agent/connection/tests/store_fixture.h"
#include "test_support/temp_dir.h"

namespace agent::panel_test {

using TempFolder = ::qm_test::TempDir;

// A migrated store in a fresh folder with one workspace.
using StoreFixture = test_support::StoreFixture;

}  // namespace agent::panel_test
