#pragma once

#include "test_support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace agent::test_support {

using TempFolder = ::qm_test::TempDir;

}  // namespace agent::test_support
