#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "store/handle.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace store::testing {

// A folder of its own for one test, removed with everything in it afterwards.
using TempDir = ::qm_test::TempDir;

// A migrated store in a file of the folder, on `clock` (the system clock
// when empty).
StoreHandle open_store(const std::filesystem::path& folder, std::shared_ptr<const runtime::Clock> clock = {});

// Runs a statement on the handle's connection and fails the test on error.
void exec(const StoreHandle& store, const std::string& sql);
std::int64_t query_int(const StoreHandle& store, const std::string& sql);
std::string query_text(const StoreHandle& store, const std::string& sql);

// Captures what the store logs while it lives.
struct LogCapture : qm_test::LogCapture {
    LogCapture() : qm_test::LogCapture("info") {}
};

}  // namespace store::testing
