/*
 * Reads and writes key-value settings through a cache shared under the store's lock, and derives
 * an installation id kept as one of them. A read asks the cache first, then a reader connection,
 * and caches what it found unless a write was counted in between. A write goes to the database
 * first and to the cache second, so a failed statement leaves the cache as it was. The `writes`
 * counter joins the two paths: each change made through remember_setting or forget_setting raises
 * it.
 */
#include "store/settings.h"

#include <random>

#include <unistd.h>

#include "base/siphash.h"
#include "store/log_targets.h"

namespace store {

namespace {

// The conflict clause needs a unique index or primary key on `key`; a second write then replaces
// the value in place.
constexpr std::string_view upsert_sql =
    "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
    "             ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Past this a value (typed text of megabytes) is read from the database
// when it is asked for again rather than held a second time here.
constexpr std::size_t most_cached_bytes = std::size_t{64} << 10;

// An absent value counts as cacheable, so repeated questions about a missing key are also spared
// the database. A text of 65536 bytes still fits, one of 65537 does not.
bool cacheable(const std::optional<std::string>& value) { return !value || value->size() <= most_cached_bytes; }

}  // namespace

std::optional<std::string> get_setting(const StoreHandle& store, std::string_view key) {
    const auto now = store.now();
    std::uint64_t writes_before = 0;
    {
        auto cache = store.lock_settings_cache();
        if (auto it = cache->entries.find(key); it != cache->entries.end()) {
            const auto& entry = it->second;
            // An entry read at 1000 ms answers until 1249 ms and is read again from 1250 ms. One
            // stamped by another thread after `now` was taken counts as fresh.
            if (entry.read_at > now || now - entry.read_at < settings_cache_lifetime) return entry.value;
        }
        writes_before = cache->writes;
    }
    std::optional<std::string> value;
    auto read = store.with_reader([&](Connection& conn) {
        return conn.query_row(
            "SELECT value FROM settings WHERE key = ?1", [](const Row& row) { return row.text_at(0); }, key);
    });
    if (read && *read) value = std::move(**read);
    auto cache = store.lock_settings_cache();
    // Had a write landed while the lock was released, this value could be the older one and would
    // hide the new text, so it is returned but not cached.
    if (cache->writes == writes_before && cacheable(value))
        cache->entries.insert_or_assign(std::string(key), CachedSetting{.read_at = now, .value = value});
    return value;
}

base::Result<std::int64_t> write_setting_row(Connection& conn, std::string_view key, std::string_view value) {
    return conn.execute(upsert_sql, key, value);
}

void remember_setting(const StoreHandle& store, std::string_view key, std::optional<std::string> value) {
    const auto now = store.now();
    auto cache = store.lock_settings_cache();
    if (cacheable(value))
        cache->entries.insert_or_assign(std::string(key), CachedSetting{.read_at = now, .value = std::move(value)});
    else if (auto it = cache->entries.find(key); it != cache->entries.end())
        cache->entries.erase(it);
    ++cache->writes;
}

base::Result<void> set_setting(const StoreHandle& store, std::string_view key, const base::Json& value) {
    std::string text = base::to_json_text(value);
    {
        // The inner block releases the connection before remember_setting takes the cache lock, so
        // the two are not held together here.
        auto conn = store.lock_conn();
        QM_TRY(write_setting_row(*conn, key, text));
    }
    remember_setting(store, key, std::move(text));
    return {};
}

void forget_setting(const StoreHandle& store, std::string_view key) {
    auto cache = store.lock_settings_cache();
    if (auto it = cache->entries.find(key); it != cache->entries.end()) cache->entries.erase(it);
    ++cache->writes;
}

std::vector<std::string> get_json_setting(const StoreHandle& store, std::string_view key) {
    auto text = get_setting(store, key);
    if (!text) return {};
    auto value = base::parse_json(*text);
    if (!value || !value->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& element : *value) {
        // One element of another type voids the whole list: ["a", 1] gives an empty vector, not
        // "a" alone.
        if (!element.is_string()) return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    return base::siphash13(k0, k1, data);
}

std::string load_install_id(const StoreHandle& store) {
    if (auto text = get_setting(store, "install_id")) {
        if (auto value = base::parse_json(*text); value && value->is_string()) return value->get<std::string>();
    }
    std::random_device random;
    auto word = [&] { return (std::uint64_t{random()} << 32) | random(); };
    const std::uint64_t k0 = word(), k1 = word();

    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0 here rather than a negative count turned into a huge
    // unsigned one.
    unsigned __int128 nanos =
        since_epoch.count() > 0
            ? static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count())
            : 0;
    std::string bytes;
    // The hashed input is 20 bytes, lowest byte first: 16 of the time, then 4 of the process id.
    for (int k = 0; k < 16; ++k) bytes.push_back(static_cast<char>((nanos >> (8 * k)) & 0xff));
    const auto pid = static_cast<std::uint32_t>(getpid());
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((pid >> (8 * k)) & 0xff));
    std::string id = fmt::format("{:016x}", siphash13(k0, k1, bytes));

    // A failed save is only logged; the caller still gets an id, but a later call that finds none
    // stored makes a different one.
    if (auto saved = set_setting(store, "install_id", base::Json(id)); !saved)
        STORE_LOG_WARN(log_target::settings, "saving the install id failed: {}", saved.error().with_causes());
    return id;
}

}  // namespace store
