#pragma once

// Key-value settings: one JSON text per key, read through a per-key cache
// that answers for 250 ms and is refreshed by every write made here. A
// value past 64 KiB is not cached: it is read again when asked for.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "store/handle.h"

namespace store {

inline constexpr std::chrono::milliseconds settings_cache_lifetime{250};

// The stored JSON text of the key; absent when it has no row or the read failed.
std::optional<std::string> get_setting(const StoreHandle& store, std::string_view key);
// Writes the value's compact JSON text and refreshes the cache.
[[nodiscard]] base::Result<void> set_setting(const StoreHandle& store, std::string_view key, const base::Json& value);
// Drops the key's cached entry; for writers that stored the key with SQL of their own.
void forget_setting(const StoreHandle& store, std::string_view key);
// The cache under its lock, for writers that run the settings upsert themselves.
inline StoreHandle::CacheGuard lock_settings_cache(const StoreHandle& store) { return store.lock_settings_cache(); }
// Records a value just written by the caller's own statement, as set_setting does.
void remember_setting(const StoreHandle& store, std::string_view key, std::optional<std::string> value);

// The settings upsert on a connection the caller has locked; answers the changed rows.
[[nodiscard]] base::Result<std::int64_t> write_setting_row(Connection& conn, std::string_view key,
                                                           std::string_view value);

// A setting that is a JSON array of strings; empty when absent or unreadable.
std::vector<std::string> get_json_setting(const StoreHandle& store, std::string_view key);

// The installation's id, 16 lower-case hexadecimal digits, made and saved on first use.
std::string load_install_id(const StoreHandle& store);

// SipHash-1-3 with a 128-bit key given as two little-endian halves.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);

}  // namespace store
