#pragma once

// Another process's hold on the database: a connection of its own that has
// begun an exclusive transaction, as `BEGIN EXCLUSIVE` from Python's sqlite3
// would, for the tests of what a lock on the database must not freeze.

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "store/sqlite.h"

namespace qm_test {

class HeldDatabase {
public:
    explicit HeldDatabase(const std::filesystem::path& file) {
        auto opened = store::Connection::open(file.string(), store::OpenMode::ReadWriteCreate);
        EXPECT_TRUE(opened) << opened.error().with_causes();
        if (!opened) return;
        m_conn.emplace(std::move(*opened));
        auto held = m_conn->execute_batch("BEGIN EXCLUSIVE");
        EXPECT_TRUE(held) << held.error().with_causes();
    }
    ~HeldDatabase() { release(); }
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;

    void release() {
        if (m_conn) (void)m_conn->execute_batch("ROLLBACK");
        m_conn.reset();
    }

private:
    std::optional<store::Connection> m_conn;
};

}  // namespace qm_test
