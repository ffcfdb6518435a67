#include "store/handle.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include <sqlite3.h>

#include "base/errno_text.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "runtime/queue.h"
#include "runtime/thread_lane.h"
#include "store/clock.h"
#include "store/migrations.h"
#include "store/paths.h"
#include "store/versions.h"
#include "store/waits.h"

namespace store {

namespace fs = std::filesystem;

base::Result<StoreHandle> StoreHandle::open(const fs::path& path, const StoreOptions& options) {
    fs::path folder = path.parent_path();
    if (!folder.empty()) {
        if (auto made = platform::make_folders(folder); !made)
            return base::fail(std::move(made)
                                  .error()
                                  .with_kind(StoreErrorKind::Io)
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

namespace {

// How long the writer lane is without a write before the connections give
// back their cached pages: a chat's writer saves the turn under way every
// two seconds and its end at once.
constexpr std::chrono::seconds quiet_spell{1};

}  // namespace

StoreHandle::StoreHandle(std::shared_ptr<ConnPart> conn, std::shared_ptr<CachePart> cache,
                         std::shared_ptr<ReadSlot> slot, std::shared_ptr<ReadSlot> ui_slot,
                         std::shared_ptr<const runtime::Clock> clock)
    : m_conn(std::move(conn)),
      m_cache(std::move(cache)),
      m_slot(std::move(slot)),
      m_ui_slot(std::move(ui_slot)),
      m_clock(std::move(clock)) {
    // Each connection keeps up to SQLite's cap of pages (some 2 MB) of what
    // it last read or wrote, a long reply's saves filling the writer's: after
    // the writer lane's burst of writes they are given back, a connection
    // another thread holds then giving them back after the next spell. The pages
    // the next write needs are read again from the file's cached pages, a
    // few, while a long reply's pages would be kept for good.
    const auto give_back = [conn = std::weak_ptr<ConnPart>(m_conn), slot = std::weak_ptr<ReadSlot>(m_slot),
                            ui_slot = std::weak_ptr<ReadSlot>(m_ui_slot)] {
        bool done = true;
        if (const auto part = conn.lock()) {
            std::unique_lock lock(part->lock, std::try_to_lock);
            if (lock.owns_lock())
                sqlite3_db_release_memory(part->conn.raw());
            else
                done = false;
        }
        for (const auto& weak : {slot, ui_slot}) {
            const auto reading = weak.lock();
            if (!reading) continue;
            std::unique_lock lock(reading->lock, std::try_to_lock);
            if (!lock.owns_lock())
                done = false;
            else if (reading->reader)
                sqlite3_db_release_memory(reading->reader->raw());
        }
        return done;
    };
    m_lane = std::make_shared<runtime::ThreadLane>(
        "store-writer", runtime::ThreadLane::Around{},
        runtime::ThreadLane::Quiet{std::chrono::duration_cast<std::chrono::milliseconds>(quiet_spell), give_back});
}

StoreHandle StoreHandle::from_connection(Connection connection, std::shared_ptr<const runtime::Clock> clock) {
    auto slot = std::make_shared<ReadSlot>();
    slot->file_name = connection.main_file_name();
    auto ui_slot = std::make_shared<ReadSlot>();
    ui_slot->file_name = slot->file_name;
    if (!clock) clock = std::make_shared<runtime::SystemClock>();
    return StoreHandle(std::make_shared<ConnPart>(std::move(connection)), std::make_shared<CachePart>(),
                       std::move(slot), std::move(ui_slot), std::move(clock));
}

namespace {

std::string quoted_name(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct Tree {
    std::string type;
    std::string name;
    std::string table;
    bool rowid = true;
};

}  // namespace

base::Result<void> StoreHandle::check_pages() const {
    auto conn = lock_conn();
    const auto damaged = [](base::Error error) {
        return base::fail(std::move(error).context("the database is damaged"));
    };
    // The schema's own pages, then each table's and index's first leaf and
    // each table's last: the root and the pages on both edges, what every
    // first read of a table meets, without the cost of reading every page
    // of a large database at each start.
    auto trees = conn->query_list(
        "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema WHERE rootpage > 0 ORDER BY rootpage",
        [](const Row& row) -> base::Result<Tree> {
            std::string type = QM_TRY(row.text_at(0));
            std::string name = QM_TRY(row.text_at(1));
            std::string table = QM_TRY(row.text_at(2));
            Tree tree{std::move(type), std::move(name), std::move(table), true};
            std::string sql = QM_TRY(row.text_at(3));
            std::ranges::transform(sql, sql.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            tree.rowid = sql.find("WITHOUT ROWID") == std::string::npos;
            return tree;
        });
    if (!trees) return damaged(std::move(trees).error());
    for (const Tree& tree : *trees) {
        std::vector<std::string> reads;
        if (tree.type == "table") {
            reads.push_back(fmt::format("SELECT 1 FROM {} LIMIT 1", quoted_name(tree.name)));
            if (tree.rowid)
                reads.push_back(fmt::format("SELECT 1 FROM {} ORDER BY rowid DESC LIMIT 1", quoted_name(tree.name)));
        } else if (tree.type == "index") {
            reads.push_back(
                fmt::format("SELECT 1 FROM {} INDEXED BY {} LIMIT 1", quoted_name(tree.table), quoted_name(tree.name)));
        }
        for (const std::string& sql : reads) {
            auto read = conn->query_list(sql, [](const Row& row) { return row.i64_at(0); });
            // A read the planner refuses (a partial index) tells nothing of the pages.
            if (!read && read.error().is(StoreErrorKind::Damaged)) return damaged(std::move(read).error());
        }
    }
    return {};
}

std::optional<std::int64_t> data_version(const StoreHandle& store) {
    if (!store.file_name()) {
        auto version = store.lock_conn()->data_version();
        return version ? std::optional<std::int64_t>(*version) : std::nullopt;
    }
    // A reader never writes, so every write, this program's too, is another
    // connection's to it: the pragma moves with each.
    auto read = store.with_reader([](Connection& conn) {
        return conn.query_row("PRAGMA data_version", [](const Row& r) { return r.i64_at(0); });
    });
    if (!read || !*read) return std::nullopt;
    return **read;
}

bool StoreHandle::on_ui_thread() { return runtime::detail::on_foreground_thread(); }

namespace {

// The connection part this thread holds through an AtOnce, if any.
thread_local const void* t_at_once = nullptr;

}  // namespace

StoreHandle::AtOnce::AtOnce(std::unique_lock<std::mutex> lock, const void* part)
    : m_lock(std::move(lock)), m_previous(std::exchange(t_at_once, part)) {
    RefusedRatherThanWaited::enter();
}

StoreHandle::AtOnce::AtOnce(AtOnce&& other) noexcept
    : m_lock(std::move(other.m_lock)), m_previous(other.m_previous), m_live(std::exchange(other.m_live, false)) {}

StoreHandle::AtOnce::~AtOnce() {
    if (!m_live) return;
    t_at_once = m_previous;
    RefusedRatherThanWaited::leave();
}

std::optional<StoreHandle::AtOnce> StoreHandle::take_writer_at_once() const {
    if (t_at_once == m_conn.get()) return AtOnce(std::unique_lock<std::mutex>(), m_conn.get());
    std::unique_lock lock(m_conn->lock, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return AtOnce(std::move(lock), m_conn.get());
}

StoreHandle::ConnGuard StoreHandle::lock_conn() const {
    if (t_at_once == m_conn.get()) return ConnGuard(std::unique_lock<std::mutex>(), &m_conn->conn);
    if (on_ui_thread() && (ui_thread_writes_stopped() || (runtime::detail::in_ui_dispatch() && !StartWrites::active())))
        ui_thread_waits(
            "a store write on the UI thread, where every write goes through the writer lane or, for the few that "
            "cannot wait for it, store::write_at_once");
    return lock_writer();
}

StoreHandle::ConnGuard StoreHandle::lock_writer() const {
    if (t_at_once == m_conn.get()) return ConnGuard(std::unique_lock<std::mutex>(), &m_conn->conn);
    std::unique_lock lock(m_conn->lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Held a moment by a write that runs is no wait worth a word; held by
        // one that waits out another connection's lock on the file is the
        // window's freeze.
        if (on_ui_thread() && m_conn->conn.waiting_on_lock())
            ui_thread_waits(
                "a store call on the UI thread waits for the writer, which waits out another connection's lock on the "
                "database");
        lock.lock();
    }
    return ConnGuard(std::move(lock), &m_conn->conn);
}

bool StoreHandle::writer_free_now() const {
    std::unique_lock lock(m_conn->lock, std::try_to_lock);
    return lock.owns_lock();
}

StoreHandle::CacheGuard StoreHandle::lock_settings_cache() const {
    std::unique_lock lock(m_cache->lock);
    return CacheGuard(std::move(lock), &m_cache->cache);
}

std::int64_t StoreHandle::now_ms() const { return unix_ms(m_clock->system_now()); }

base::Result<void> StoreHandle::open_reader(ReadSlot& slot) {
    auto opened = Connection::open(*slot.file_name, OpenMode::ReadOnly);
    if (!opened)
        return base::fail(
            std::move(opened).error().context(fmt::format("opening database {} to read", *slot.file_name)));
    slot.reader = std::move(*opened);
    return {};
}

std::optional<std::string> StoreHandle::file_name() const {
    std::lock_guard lock(m_slot->lock);
    return m_slot->file_name;
}

bool StoreHandle::reader_open() const {
    ReadSlot& slot = on_ui_thread() ? *m_ui_slot : *m_slot;
    std::lock_guard lock(slot.lock);
    return slot.reader.has_value();
}

}  // namespace store
