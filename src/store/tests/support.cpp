/*
 * Opens stores and runs SQL for tests, turning database errors into test failures that print their
 * causes. Each SQL helper holds the connection lock until it returns.
 */
#include "store/tests/support.h"

#include <gtest/gtest.h>

namespace store::testing {

namespace fs = std::filesystem;

StoreHandle open_store(const fs::path& folder, std::shared_ptr<const runtime::Clock> clock) {
    auto store = StoreHandle::open(folder / "quillmarch.db", StoreOptions{.clock = std::move(clock), .migrations = {}});
    if (!store) {
        ADD_FAILURE() << store.error().with_causes();
        // A failed open leaves no handle to return, so the whole test process ends here.
        std::abort();
    }
    return std::move(*store);
}

void exec(const StoreHandle& store, const std::string& sql) {
    auto conn = store.lock_conn();
    auto r = conn->execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().with_causes();
}

std::int64_t query_int(const StoreHandle& store, const std::string& sql) {
    auto conn = store.lock_conn();
    // The result fails on an SQL error, and its inner value is empty when no row matches. Both
    // fail the test but let it continue with -1.
    auto r = conn->query_row(sql, [](const Row& row) { return row.i64_at(0); });
    EXPECT_TRUE(r && *r) << sql << (r ? "" : ": " + r.error().with_causes());
    return r && *r ? **r : -1;
}

std::string query_text(const StoreHandle& store, const std::string& sql) {
    auto conn = store.lock_conn();
    auto r = conn->query_row(sql, [](const Row& row) { return row.text_at(0); });
    EXPECT_TRUE(r && *r) << sql << (r ? "" : ": " + r.error().with_causes());
    return r && *r ? **r : std::string();
}

}  // namespace store::testing
