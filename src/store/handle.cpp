#include "store/handle.h"

#include "platform/folders.h"
#include "store/clock.h"
#include "store/migrations.h"
#include "store/paths.h"

namespace store {

namespace fs = std::filesystem;

base::Result<StoreHandle> StoreHandle::open(const fs::path& path, const StoreOptions& options) {
    fs::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return base::fail(base::Error(StoreErrorKind::Io, ec.message())
                                  .context(fmt::format("creating data directory {}", folder.string())));
    }
    std::string text = path.native();
    // A database the store creates is for this user alone: made empty with
    // mode 0600 first, it gives its journal files (-wal, -shm) the same mode,
    // as SQLite makes them like the database. One that is there keeps its own.
    if (!text.empty() && !text.starts_with(':') && !text.starts_with("file:"))
        if (auto made = platform::create_private_file(path); !made)
            return base::fail(base::Error(StoreErrorKind::Io, made.error().message())
                                  .context(fmt::format("creating database {}", path_text(path))));
    auto opened = Connection::open(text, OpenMode::ReadWriteCreate);
    if (!opened)
        return base::fail(std::move(opened).error().context(fmt::format("opening database {}", path_text(path))));
    Connection conn = std::move(*opened);

    QM_TRY(conn.execute_batch("PRAGMA journal_mode = WAL"));
    QM_TRY(conn.execute_batch("PRAGMA foreign_keys = ON"));
    QM_TRY(conn.execute_batch("PRAGMA synchronous = NORMAL"));
    QM_TRY(run_migrations(conn, options.migrations.empty() ? migration_steps() : options.migrations));
    return from_connection(std::move(conn), options.clock);
}

StoreHandle StoreHandle::from_connection(Connection connection, std::shared_ptr<const runtime::Clock> clock) {
    auto slot = std::make_shared<ReadSlot>();
    slot->file_name = connection.main_file_name();
    if (!clock) clock = std::make_shared<runtime::SystemClock>();
    return StoreHandle(std::make_shared<ConnPart>(std::move(connection)), std::make_shared<CachePart>(),
                       std::move(slot), std::move(clock));
}

StoreHandle::ConnGuard StoreHandle::lock_conn() const {
    std::unique_lock lock(m_conn->lock);
    return ConnGuard(std::move(lock), &m_conn->conn);
}

StoreHandle::CacheGuard StoreHandle::lock_settings_cache() const {
    std::unique_lock lock(m_cache->lock);
    return CacheGuard(std::move(lock), &m_cache->cache);
}

std::int64_t StoreHandle::now_ms() const { return unix_ms(m_clock->system_now()); }

base::Result<void> StoreHandle::open_reader() const {
    auto opened = Connection::open(*m_slot->file_name, OpenMode::ReadOnly);
    if (!opened)
        return base::fail(
            std::move(opened).error().context(fmt::format("opening database {} to read", *m_slot->file_name)));
    m_slot->reader = std::move(*opened);
    return {};
}

std::optional<std::string> StoreHandle::file_name() const {
    std::lock_guard lock(m_slot->lock);
    return m_slot->file_name;
}

bool StoreHandle::reader_open() const {
    std::lock_guard lock(m_slot->lock);
    return m_slot->reader.has_value();
}

}  // namespace store
