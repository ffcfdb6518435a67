#pragma once

#include "test_support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace env_test {

using TempDir = ::qm_test::TempDir;

}  // namespace env_test
