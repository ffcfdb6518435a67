#include "store/kept_typing.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "runtime/thread_lane.h"
#include "store/log_targets.h"
#include "store/settings.h"

namespace store {

namespace {

struct Keep {
    StoreHandle store;
    TypedFields fields;
};

// One for the process: the forms of every store share the writer thread.
struct Keeper {
    std::mutex mutex;
    std::condition_variable settled;
    // The keeps waiting for their turn, and the one being written.
    std::map<std::string, Keep, std::less<>> waiting;
    std::optional<std::pair<std::string, Keep>> writing;
    // The keeps the store refused (a held database), written again by the
    // next keep of their key or at the quit.
    std::map<std::string, Keep, std::less<>> refused;
    runtime::ThreadLane lane{"typed-keeper"};
};

// Never destroyed: a keep handed in while the program ends still finds it.
Keeper& keeper() {
    static Keeper* const held = new Keeper;
    return *held;
}

TypedFields without_blanks(TypedFields fields) {
    std::erase_if(fields, [](const auto& field) { return base::trim_unicode_space(field.second).empty(); });
    return fields;
}

base::Result<void> write_keep(const std::string& key, const Keep& keep) {
    if (keep.fields.empty()) {
        QM_TRY(keep.store.execute("DELETE FROM settings WHERE key = ?1", key));
        auto cache = keep.store.lock_settings_cache();
        cache->entries.insert_or_assign(key, CachedSetting{.read_at = keep.store.now(), .value = std::nullopt});
        return {};
    }
    base::Json kept = base::Json::object();
    for (const auto& [name, text] : keep.fields) kept[name] = text;
    return set_setting(keep.store, key, kept);
}

void write_next(const std::string& key) {
    Keeper& k = keeper();
    {
        std::lock_guard lock(k.mutex);
        auto found = k.waiting.find(key);
        if (found == k.waiting.end()) return;
        k.writing.emplace(found->first, std::move(found->second));
        k.waiting.erase(found);
    }
    auto written = write_keep(k.writing->first, k.writing->second);
    if (!written)
        STORE_LOG_WARN(log_target::settings, "keeping what was typed in {} failed: {}", key,
                       written.error().with_causes());
    {
        std::lock_guard lock(k.mutex);
        // A newer keep of the key waiting already replaces the refused one.
        if (!written && !k.waiting.contains(key)) k.refused.insert_or_assign(key, std::move(k.writing->second));
        k.writing.reset();
    }
    k.settled.notify_all();
}

}  // namespace

void keep_typed(const StoreHandle& store, std::string key, TypedFields fields) {
    Keeper& k = keeper();
    Keep keep{.store = store, .fields = without_blanks(std::move(fields))};
    bool queued = false;
    {
        std::lock_guard lock(k.mutex);
        k.refused.erase(key);
        auto [at, made] = k.waiting.insert_or_assign(key, std::move(keep));
        queued = !made;
    }
    if (!queued) k.lane.post([key = std::move(key)] { write_next(key); });
}

TypedFields kept_typed(const StoreHandle& store, std::string_view key) {
    Keeper& k = keeper();
    {
        std::lock_guard lock(k.mutex);
        if (auto found = k.waiting.find(key); found != k.waiting.end()) return found->second.fields;
        if (k.writing && k.writing->first == key) return k.writing->second.fields;
        if (auto found = k.refused.find(key); found != k.refused.end()) return found->second.fields;
    }
    TypedFields kept;
    const std::optional<std::string> saved = get_setting(store, key);
    if (!saved) return kept;
    auto parsed = base::parse_json(*saved);
    if (!parsed || !parsed->is_object()) return kept;
    for (const auto& [name, text] : parsed->items())
        if (text.is_string()) kept.emplace(name, text.get<std::string>());
    return kept;
}

bool finish_keeping_typed(std::chrono::milliseconds limit) {
    Keeper& k = keeper();
    std::unique_lock lock(k.mutex);
    // Those the store refused are tried once more: the quit is their last chance.
    std::vector<std::string> again;
    for (auto& [key, keep] : k.refused)
        if (k.waiting.insert_or_assign(key, std::move(keep)).second) again.push_back(key);
    k.refused.clear();
    lock.unlock();
    for (std::string& key : again) k.lane.post([key = std::move(key)] { write_next(key); });
    lock.lock();
    if (!k.settled.wait_for(lock, limit, [&] { return k.waiting.empty() && !k.writing; })) return false;
    return k.refused.empty();
}

}  // namespace store
