#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "store/handle.h"
#include "test_support/temp_dir.h"

namespace store::testing {

// A folder of its own for one test, removed with everything in it afterwards.
using TempDir = ::qm_test::TempDir;

// A monotonic clock that moves only when told to.
class FakeClock {
public:
    MonotonicClock source() {
        auto now = m_now;
        return [now] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now->load())); };
    }
    void advance(std::chrono::nanoseconds by) { *m_now += by.count(); }

private:
    std::shared_ptr<std::atomic<std::int64_t>> m_now = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
};

// A migrated store in a file of the folder.
StoreHandle open_store(const std::filesystem::path& folder, MonotonicClock clock = {});

// Runs a statement on the handle's connection and fails the test on error.
void exec(const StoreHandle& store, const std::string& sql);
std::int64_t query_int(const StoreHandle& store, const std::string& sql);
std::string query_text(const StoreHandle& store, const std::string& sql);

// Captures what the store logs while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string text() const;

private:
    TempDir m_dir;
};

}  // namespace store::testing
