#pragma once

// The one value through which the program reaches its database: the
// read-write connection, the settings read cache and the read slot with its
// read-only connection, each behind a lock of its own. Copies share all three.
// No two of the locks are ever held together.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "runtime/clock.h"
#include "store/sqlite.h"

namespace store {

struct CachedSetting {
    runtime::Instant read_at;
    // Absent: the key had no row, or the read failed.
    std::optional<std::string> value;
};

// Per settings key the time of the read or write and the value seen.
struct SettingsCache {
    std::map<std::string, CachedSetting, std::less<>> entries;
};

struct StoreOptions {
    // Where the store reads the time: its records' times and the settings
    // cache's age. The application's clock in the program, a fake clock in
    // tests; the system clock when empty.
    std::shared_ptr<const runtime::Clock> clock;
    // The migration steps to run; the program's own when empty.
    std::span<const std::string_view> migrations;
};

class StoreHandle {
public:
    // Creates the folder, opens and migrates the file, and builds the handle.
    [[nodiscard]] static base::Result<StoreHandle> open(const std::filesystem::path& path,
                                                        const StoreOptions& options = {});
    // Builds a handle around a connection that is already open and migrated.
    static StoreHandle from_connection(Connection connection, std::shared_ptr<const runtime::Clock> clock = {});

    // The read-write connection under its lock, for as long as the guard lives.
    class ConnGuard {
    public:
        Connection& operator*() const { return *m_conn; }
        Connection* operator->() const { return m_conn; }

    private:
        friend class StoreHandle;
        ConnGuard(std::unique_lock<std::mutex> lock, Connection* conn) : m_lock(std::move(lock)), m_conn(conn) {}
        std::unique_lock<std::mutex> m_lock;
        Connection* m_conn;
    };
    ConnGuard lock_conn() const;

    // Runs one statement on the read-write connection under its lock; the
    // count of changed rows is of no interest to the caller.
    template <typename... Args>
    [[nodiscard]] base::Result<void> execute(std::string_view sql, const Args&... args) const {
        auto conn = lock_conn();
        QM_TRY(conn->execute(sql, args...));
        return {};
    }

    class CacheGuard {
    public:
        SettingsCache& operator*() const { return *m_cache; }
        SettingsCache* operator->() const { return m_cache; }

    private:
        friend class StoreHandle;
        CacheGuard(std::unique_lock<std::mutex> lock, SettingsCache* cache) : m_lock(std::move(lock)), m_cache(cache) {}
        std::unique_lock<std::mutex> m_lock;
        SettingsCache* m_cache;
    };
    CacheGuard lock_settings_cache() const;

    // Any thread: the monotonic time, for the settings cache.
    runtime::Instant now() const { return m_clock->now(); }
    // Any thread: the time to stamp records with, in milliseconds since
    // 1970 (0 for a clock before it).
    std::int64_t now_ms() const;
    const std::shared_ptr<const runtime::Clock>& clock() const { return m_clock; }

    // Runs `read` (Connection& -> Result<T>) on the read-only connection,
    // opened on first use; on the read-write connection under its lock when
    // the database has no file name.
    template <typename F>
    auto with_reader(F&& read) const -> std::invoke_result_t<F&, Connection&> {
        std::unique_lock slot_lock(m_slot->lock);
        if (!m_slot->file_name) {
            slot_lock.unlock();
            auto conn = lock_conn();
            return read(*conn);
        }
        if (!m_slot->reader) {
            auto opened = open_reader();
            if (!opened) return std::unexpected(std::move(opened).error());
        }
        return read(*m_slot->reader);
    }

    // The database file the read slot opens; absent for an in-memory database.
    std::optional<std::string> file_name() const;
    // Whether the read slot holds its connection yet.
    bool reader_open() const;

private:
    struct ConnPart {
        std::mutex lock;
        Connection conn;
        explicit ConnPart(Connection c) : conn(std::move(c)) {}
    };
    struct CachePart {
        std::mutex lock;
        SettingsCache cache;
    };
    struct ReadSlot {
        std::mutex lock;
        std::optional<std::string> file_name;
        std::optional<Connection> reader;
    };

    StoreHandle(std::shared_ptr<ConnPart> conn, std::shared_ptr<CachePart> cache, std::shared_ptr<ReadSlot> slot,
                std::shared_ptr<const runtime::Clock> clock)
        : m_conn(std::move(conn)), m_cache(std::move(cache)), m_slot(std::move(slot)), m_clock(std::move(clock)) {}
    // Called with the slot's lock held.
    [[nodiscard]] base::Result<void> open_reader() const;

    std::shared_ptr<ConnPart> m_conn;
    std::shared_ptr<CachePart> m_cache;
    std::shared_ptr<ReadSlot> m_slot;
    std::shared_ptr<const runtime::Clock> m_clock;
};

}  // namespace store
