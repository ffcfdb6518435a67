#pragma once

// A store in a temporary data folder on the test application's fake clock,
// with helpers to write raw setting texts and to make every write fail.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "store/settings.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"

namespace workspace::testing {

class StoreTest : public ::testing::Test {
protected:
    explicit StoreTest(std::size_t background_threads = 0) : app({.background_threads = background_threads}) {
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", data.path().string());
        auto opened =
            store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        handle.emplace(std::move(*opened));
    }
    ~StoreTest() override { qm_test::remove_env_var("QUILLMARCH_DATA_DIR"); }

    const store::StoreHandle& store() const { return *handle; }
    // Written behind the read cache's back, as another window would.
    void write_raw(std::string_view key, std::string_view text) {
        auto conn = store().lock_conn();
        ASSERT_TRUE(store::write_setting_row(*conn, key, text));
        store::forget_setting(store(), key);
    }
    std::optional<std::string> stored(std::string_view key) const { return store::get_setting(store(), key); }
    void refuse_writes(bool refuse) {
        auto conn = store().lock_conn();
        auto done = refuse ? conn->execute_batch(
                                 "CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings "
                                 "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;")
                           : conn->execute_batch("DROP TRIGGER temp.refuse");
        ASSERT_TRUE(done) << done.error().with_causes();
    }

    qm_test::TempDir data;
    runtime::TestApp app;
    std::optional<store::StoreHandle> handle;
};

}  // namespace workspace::testing
