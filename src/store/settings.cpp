#include "store/settings.h"

#include <random>

#include <unistd.h>

#include "store/log_targets.h"

namespace store {

namespace {

constexpr std::string_view upsert_sql =
    "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
    "             ON CONFLICT(key) DO UPDATE SET value = excluded.value";

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

}  // namespace

std::optional<std::string> get_setting(const StoreHandle& store, std::string_view key) {
    const auto now = store.now();
    {
        auto cache = store.lock_settings_cache();
        if (auto it = cache->entries.find(key); it != cache->entries.end()) {
            const auto& entry = it->second;
            if (entry.read_at > now || now - entry.read_at < settings_cache_lifetime) return entry.value;
        }
    }
    std::optional<std::string> value;
    {
        auto conn = store.lock_conn();
        auto read = conn->query_row(
            "SELECT value FROM settings WHERE key = ?1", [](const Row& row) { return row.text_at(0); }, key);
        if (read && *read) value = std::move(**read);
    }
    auto cache = store.lock_settings_cache();
    cache->entries.insert_or_assign(std::string(key), CachedSetting{.read_at = now, .value = value});
    return value;
}

base::Result<std::int64_t> write_setting_row(Connection& conn, std::string_view key, std::string_view value) {
    return conn.execute(upsert_sql, key, value);
}

void remember_setting(const StoreHandle& store, std::string_view key, std::string value) {
    const auto now = store.now();
    auto cache = store.lock_settings_cache();
    cache->entries.insert_or_assign(std::string(key), CachedSetting{.read_at = now, .value = std::move(value)});
}

base::Result<void> set_setting(const StoreHandle& store, std::string_view key, const base::Json& value) {
    std::string text = base::to_json_text(value);
    {
        auto conn = store.lock_conn();
        QM_TRY(write_setting_row(*conn, key, text));
    }
    remember_setting(store, key, std::move(text));
    return {};
}

void forget_setting(const StoreHandle& store, std::string_view key) {
    auto cache = store.lock_settings_cache();
    if (auto it = cache->entries.find(key); it != cache->entries.end()) cache->entries.erase(it);
}

std::vector<std::string> get_json_setting(const StoreHandle& store, std::string_view key) {
    auto text = get_setting(store, key);
    if (!text) return {};
    auto value = base::parse_json(*text);
    if (!value || !value->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& element : *value) {
        if (!element.is_string()) return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
    auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = 0;
        for (int k = 0; k < 8; ++k) m |= std::uint64_t{p[i + k]} << (8 * k);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    std::uint64_t last = std::uint64_t{n & 0xff} << 56;
    for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t{p[i + k]} << (8 * k);
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::string load_install_id(const StoreHandle& store) {
    if (auto text = get_setting(store, "install_id")) {
        if (auto value = base::parse_json(*text); value && value->is_string()) return value->get<std::string>();
    }
    std::random_device random;
    auto word = [&] { return (std::uint64_t{random()} << 32) | random(); };
    const std::uint64_t k0 = word(), k1 = word();

    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    unsigned __int128 nanos =
        since_epoch.count() > 0
            ? static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count())
            : 0;
    std::string bytes;
    for (int k = 0; k < 16; ++k) bytes.push_back(static_cast<char>((nanos >> (8 * k)) & 0xff));
    const auto pid = static_cast<std::uint32_t>(getpid());
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((pid >> (8 * k)) & 0xff));
    std::string id = fmt::format("{:016x}", siphash13(k0, k1, bytes));

    if (auto saved = set_setting(store, "install_id", base::Json(id)); !saved)
        STORE_LOG_WARN(log_target::settings, "saving the install id failed: {}", saved.error().with_causes());
    return id;
}

}  // namespace store
