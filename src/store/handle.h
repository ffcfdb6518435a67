#pragma once

// The one value through which the program reaches its database: the
// read-write connection, the settings read cache, two read slots with their
// read-only connections (one for the UI thread alone, one for the others)
// and the writer lane, each behind a lock of its own. Copies share them all.
// No two of the locks are ever held together.
//
// The database is in WAL mode, where a reader never waits on a writer: the
// store's reads go to a read slot, so that the UI thread never waits for the
// writer's lock while another thread's write waits out the file's lock. The
// UI thread's writes go to the writer lane (`writer_lane.h`). The UI thread
// that waits on the writer anyway meets the guard of `waits.h`.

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
#include <utility>

#include "base/error.h"
#include "runtime/clock.h"
#include "store/sqlite.h"

namespace runtime {
class ThreadLane;
}

namespace store {

struct CachedSetting {
    runtime::Instant read_at;
    // Absent: the key had no row, or the read failed.
    std::optional<std::string> value;
};

// Per settings key the time of the read or write and the value seen.
struct SettingsCache {
    std::map<std::string, CachedSetting, std::less<>> entries;
    // Counts the values writers put here: a read that began before one of
    // them may have read the row before the write and must not cache it
    // over the newer value.
    std::uint64_t writes = 0;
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
    // Reads the schema and the first and last leaves of every table and
    // index, what the first reads of each meet: a database whose pages are
    // damaged behind an intact header opens, and would read as empty; this
    // says so, with SQLite's own words, leaving the file as it is. It reads
    // a few pages a table, not every page (`PRAGMA quick_check` would), so
    // that a large database starts as fast as a small one.
    [[nodiscard]] base::Result<void> check_pages() const;
    // Builds a handle around a connection that is already open and migrated.
    static StoreHandle from_connection(Connection connection, std::shared_ptr<const runtime::Clock> clock = {});

    // The read-write connection under its lock, for as long as the guard lives.
    class ConnGuard {
    public:
        Connection& operator*() const { return *m_conn; }
        Connection* operator->() const { return m_conn; }
        ConnGuard(ConnGuard&& other) noexcept
            : m_lock(std::move(other.m_lock)), m_conn(std::exchange(other.m_conn, nullptr)) {}
        ConnGuard& operator=(ConnGuard&&) = delete;
        // A holder that waited out the file's lock waits no more once it lets go.
        ~ConnGuard() {
            if (m_conn) m_conn->end_lock_wait();
        }

    private:
        friend class StoreHandle;
        ConnGuard(std::unique_lock<std::mutex> lock, Connection* conn) : m_lock(std::move(lock)), m_conn(conn) {}
        std::unique_lock<std::mutex> m_lock;
        Connection* m_conn;
    };
    ConnGuard lock_conn() const;
    // Any thread: whether a statement on the read-write connection waits out
    // another connection's lock on the file now.
    bool writer_waits_on_lock() const { return m_conn->conn.waiting_on_lock(); }
    // Any thread: the read-write connection waits out no lock on the file any
    // more, the write under way included, which is refused at once. For the
    // quit, whose deadline is shorter than the busy wait.
    void stop_waiting_for_locks() const { m_conn->conn.stop_waiting_for_locks(); }
    // Whether the database opened for reading only: the start says so, as
    // every change would be refused.
    bool read_only() const { return m_conn->conn.is_read_only(); }
    // Any thread: whether no other thread holds the read-write connection
    // now (a write of another thread may take it right after).
    bool writer_free_now() const;

    // The read-write connection taken only if no other thread holds it,
    // for `write_at_once` (writer_lane.h): while it lives, this thread's
    // store calls on the handle use it without taking the lock again, and a
    // statement meeting another connection's lock on the file is refused at
    // once. Empty when another thread holds the writer.
    class AtOnce {
    public:
        AtOnce(AtOnce&& other) noexcept;
        AtOnce& operator=(AtOnce&&) = delete;
        ~AtOnce();

    private:
        friend class StoreHandle;
        AtOnce(std::unique_lock<std::mutex> lock, const void* part);
        std::unique_lock<std::mutex> m_lock;
        const void* m_previous = nullptr;
        bool m_live = true;
    };
    std::optional<AtOnce> take_writer_at_once() const;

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

    // Runs `read` (Connection& -> Result<T>) on a read-only connection,
    // opened on first use: the UI thread's own, or the one the other threads
    // share; on the read-write connection under its lock when the database
    // has no file name. `read` calls no other function of the store.
    template <typename F>
    auto with_reader(F&& read) const -> std::invoke_result_t<F&, Connection&> {
        ReadSlot& slot = on_ui_thread() ? *m_ui_slot : *m_slot;
        std::unique_lock slot_lock(slot.lock);
        if (!slot.file_name) {
            slot_lock.unlock();
            auto conn = lock_writer();
            return read(*conn);
        }
        if (!slot.reader) {
            auto opened = open_reader(slot);
            if (!opened) return std::unexpected(std::move(opened).error());
        }
        return read(*slot.reader);
    }

    // The database file the read slots open; absent for an in-memory database.
    std::optional<std::string> file_name() const;
    // Whether the read slot of the calling thread holds its connection yet.
    bool reader_open() const;

    // The lane the writes asked for on the UI thread run on, one at a time in
    // the order asked (`writer_lane.h`).
    runtime::ThreadLane& writer_lane() const { return *m_lane; }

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
                std::shared_ptr<ReadSlot> ui_slot, std::shared_ptr<const runtime::Clock> clock);
    static bool on_ui_thread();
    // lock_conn without the guard against UI-thread writes, for a read.
    ConnGuard lock_writer() const;
    // Called with the slot's lock held.
    [[nodiscard]] static base::Result<void> open_reader(ReadSlot& slot);

    std::shared_ptr<ConnPart> m_conn;
    std::shared_ptr<CachePart> m_cache;
    std::shared_ptr<ReadSlot> m_slot;
    std::shared_ptr<ReadSlot> m_ui_slot;
    std::shared_ptr<runtime::ThreadLane> m_lane;
    std::shared_ptr<const runtime::Clock> m_clock;
};

}  // namespace store
