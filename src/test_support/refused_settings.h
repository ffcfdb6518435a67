#pragma once

// A store that refuses to write its settings, as a full disk or a read-only
// database would, for the tests of what a form keeps when its save fails.

#include <gtest/gtest.h>

#include "store/handle.h"
#include "store/sqlite.h"

namespace qm_test {

// On: every insert or update of a setting fails, until turned off again.
inline void refuse_settings(const store::StoreHandle& store, bool on) {
    auto done = store.lock_conn()->execute_batch(
        on ? "CREATE TEMP TRIGGER no_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END;"
             "CREATE TEMP TRIGGER no_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END;"
           : "DROP TRIGGER temp.no_insert; DROP TRIGGER temp.no_update;");
    ASSERT_TRUE(done) << done.error().with_causes();
}

}  // namespace qm_test
