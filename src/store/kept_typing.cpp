#include "store/kept_typing.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json.h"
#include "base/text.h"
#include "platform/beneath.h"
#include "platform/read_file.h"
#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "platform/root.h"
#include "runtime/thread_lane.h"
#include "store/kept_beside.h"
#include "store/log_targets.h"
#include "store/settings.h"
#include "store/sqlite.h"

namespace store {

namespace {

// A kept file holds the typed fields of one quit; one past this was not
// written by the program.
constexpr std::size_t most_kept_typing_bytes = std::size_t{64} << 20;

namespace fs = std::filesystem;

constexpr std::string_view file_mark = "quillmarch typed text";
constexpr std::string_view file_start = "typed-";

struct Keep {
    StoreHandle store;
    TypedFields fields;
    SharedFields shared = {};
};

// The fields as the form typed them, the shared ones made into bytes.
TypedFields all_fields(const Keep& keep) {
    TypedFields all = keep.fields;
    for (const auto& [name, text] : keep.shared) all.insert_or_assign(name, text->text());
    return all;
}

bool forgets(const Keep& keep) { return keep.fields.empty() && keep.shared.empty(); }

// A file the last quit kept beside the database, with the keys of it the
// store has not taken yet; removed once none is left.
struct KeptFile {
    fs::path folder;
    // The folder beside the database it belongs to, which `folder` is too
    // unless that refused it.
    fs::path home;
    std::string name;
    std::set<std::string, std::less<>> keys;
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
    std::vector<KeptFile> files;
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
    if (forgets(keep)) {
        QM_TRY(keep.store.execute("DELETE FROM settings WHERE key = ?1", key));
        remember_setting(keep.store, key, std::nullopt);
        return {};
    }
    base::Json kept = base::Json::object();
    for (auto& [name, text] : all_fields(keep)) kept[name] = std::move(text);
    return set_setting(keep.store, key, kept);
}

void remove_kept_file(const fs::path& folder, const std::string& name) {
    // A folder gone holds the file no longer.
    base::Result<std::optional<platform::Root>> root = open_kept_folder(folder);
    if (root && !*root) return;
    base::Result<void> removed =
        root ? platform::remove_beneath(**root, name) : base::Result<void>(std::unexpected(root.error()));
    if (!removed)
        STORE_LOG_WARN(log_target::settings, "the typed text kept in {} is stored, but its file stays: {}",
                       (folder / name).string(), removed.error().with_causes());
}

std::string kept_file_text(const std::map<std::string, TypedFields, std::less<>>& keys) {
    base::Json typed = base::Json::object();
    for (const auto& [key, fields] : keys) {
        base::Json kept = base::Json::object();
        for (const auto& [name, text] : fields) kept[name] = text;
        typed[key] = std::move(kept);
    }
    return base::to_json_text(base::Json{{"kept", file_mark}, {"typed", std::move(typed)}});
}

base::Result<std::map<std::string, TypedFields, std::less<>>> kept_file_keys(std::string_view text) {
    const base::Json json = QM_TRY(base::parse_json(text));
    if (!json.is_object() || base::json_string(json, "kept") != file_mark)
        return base::fail(base::Error("the file is not typed text this program kept"));
    const base::Json* typed = base::json_object(json, "typed");
    if (!typed) return base::fail(base::Error("the kept typed text names no form"));
    std::map<std::string, TypedFields, std::less<>> keys;
    for (const auto& [key, fields] : typed->items()) {
        if (!fields.is_object()) return base::fail(base::Error(fmt::format("the kept form {} does not read", key)));
        TypedFields& kept = keys[key];
        for (const auto& [name, value] : fields.items())
            if (value.is_string()) kept.emplace(name, value.get<std::string>());
    }
    return keys;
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
    std::vector<KeptFile> done;
    {
        std::lock_guard lock(k.mutex);
        // A newer keep of the key waiting already replaces the refused one.
        if (!written && !k.waiting.contains(key)) k.refused.insert_or_assign(key, k.writing->second);
        if (written) {
            for (KeptFile& file : k.files) file.keys.erase(key);
            const auto emptied = std::ranges::partition(k.files, [](const KeptFile& f) { return !f.keys.empty(); });
            done.assign(std::make_move_iterator(emptied.begin()), std::make_move_iterator(emptied.end()));
            k.files.erase(emptied.begin(), emptied.end());
        }
    }
    // Still the keep being written: whoever waits for the keeper finds the
    // file gone with it.
    for (const KeptFile& file : done) remove_kept_file(file.folder, file.name);
    {
        std::lock_guard lock(k.mutex);
        k.writing.reset();
    }
    k.settled.notify_all();
}

}  // namespace

void keep_typed(const StoreHandle& store, std::string key, TypedFields fields) {
    keep_typed(store, std::move(key), std::move(fields), {});
}

void keep_typed(const StoreHandle& store, std::string key, TypedFields fields, SharedFields shared) {
    Keeper& k = keeper();
    std::erase_if(shared, [](const auto& field) { return !field.second || field.second->blank(); });
    for (const auto& [name, text] : shared) fields.erase(name);
    Keep keep{.store = store, .fields = without_blanks(std::move(fields)), .shared = std::move(shared)};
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
        if (auto found = k.waiting.find(key); found != k.waiting.end()) return all_fields(found->second);
        if (k.writing && k.writing->first == key) return all_fields(k.writing->second);
        if (auto found = k.refused.find(key); found != k.refused.end()) return all_fields(found->second);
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

std::vector<std::string> kept_typed_keys(const StoreHandle& store, std::string_view prefix) {
    // The keeper's last word on a key stands over the store's: a keep of no
    // fields is a forget on its way. Read before the store: a keep written
    // between the two reads left the keeper once it was in the store, and
    // read the other way round it would be in neither.
    std::set<std::string, std::less<>> keeping;
    std::set<std::string, std::less<>> forgetting;
    {
        Keeper& k = keeper();
        std::lock_guard lock(k.mutex);
        const auto note = [&](const std::string& key, const Keep& keep) {
            if (!key.starts_with(prefix)) return;
            if (forgets(keep)) {
                keeping.erase(key);
                forgetting.insert(key);
            } else {
                forgetting.erase(key);
                keeping.insert(key);
            }
        };
        for (const auto& [key, keep] : k.refused) note(key, keep);
        if (k.writing) note(k.writing->first, k.writing->second);
        for (const auto& [key, keep] : k.waiting) note(key, keep);
    }
    std::set<std::string, std::less<>> keys;
    auto stored = store.with_reader([&](Connection& conn) {
        return conn.query_list(
            "SELECT key FROM settings WHERE substr(key, 1, length(?1)) = ?1",
            [](const Row& row) { return row.text_at(0); }, std::string(prefix));
    });
    if (stored)
        keys.insert(stored->begin(), stored->end());
    else
        STORE_LOG_WARN(log_target::settings, "the stored typed text under {} could not be listed: {}", prefix,
                       stored.error().with_causes());
    for (const std::string& key : forgetting) keys.erase(key);
    keys.insert(keeping.begin(), keeping.end());
    return {keys.begin(), keys.end()};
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

namespace store {

base::Result<void> keep_unwritten_typed_beside() {
    Keeper& k = keeper();
    // One file a database, found by the folder beside it.
    struct Beside {
        StoreHandle store;
        std::map<std::string, TypedFields, std::less<>> keys;
        std::vector<KeptFile> old_files;
    };
    std::map<fs::path, Beside> folders;
    std::vector<std::string> nowhere;
    {
        std::lock_guard lock(k.mutex);
        const auto add = [&](const std::string& key, const Keep& keep) {
            if (const std::optional<fs::path> folder = kept_beside_folder(keep.store)) {
                Beside& beside = folders.try_emplace(*folder, Beside{.store = keep.store, .keys = {}, .old_files = {}})
                                     .first->second;
                beside.keys.insert_or_assign(key, all_fields(keep));
            } else {
                nowhere.push_back(key);
            }
        };
        for (const auto& [key, keep] : k.refused) add(key, keep);
        if (k.writing) add(k.writing->first, k.writing->second);
        for (const auto& [key, keep] : k.waiting) add(key, keep);
        // The new file holds every key an older one still waits for: those
        // are in the keeper until the store takes them.
        for (const KeptFile& file : k.files)
            if (auto found = folders.find(file.home); found != folders.end()) found->second.old_files.push_back(file);
    }
    std::vector<std::string> lost = nowhere;
    std::optional<base::Error> first;
    for (auto& [folder, beside] : folders) {
        if (beside.keys.empty()) continue;
        const std::string name = new_kept_beside_name(file_start);
        base::Result<fs::path> written = keep_beside(beside.store, name, kept_file_text(beside.keys));
        if (!written) {
            for (const auto& [key, fields] : beside.keys) lost.push_back(key);
            if (!first) first = std::move(written).error();
            continue;
        }
        STORE_LOG_INFO(log_target::settings, "the typed text of {} form(s) is kept in {} until the store takes it",
                       beside.keys.size(), (*written / name).string());
        {
            std::lock_guard lock(k.mutex);
            for (const auto& [key, fields] : beside.keys) k.refused.erase(key);
            std::erase_if(k.files, [&](const KeptFile& file) {
                return std::ranges::any_of(beside.old_files, [&](const KeptFile& old) {
                    return old.folder == file.folder && old.name == file.name;
                });
            });
        }
        for (const KeptFile& old : beside.old_files)
            if (base::Result<std::optional<platform::Root>> root = open_kept_folder(old.folder); root && *root)
                (void)platform::remove_beneath(**root, old.name);
    }
    if (lost.empty()) return {};
    base::Error error(fmt::format("the typed text of {} could not be kept for the next start", fmt::join(lost, ", ")));
    if (first) return base::fail(std::move(error).with_cause(std::move(*first)));
    return base::fail(std::move(error).with_cause(base::Error("the database has no file to keep it beside")));
}

UnwrittenTyped unwritten_typed() {
    Keeper& k = keeper();
    std::lock_guard lock(k.mutex);
    UnwrittenTyped out;
    const auto add = [&](const std::string& key, const Keep& keep) {
        ++out.forms;
        out.keys.push_back(key);
        for (const auto& [name, text] : keep.fields) out.bytes += name.size() + text.size() + 8;
        for (const auto& [name, text] : keep.shared) out.bytes += name.size() + text->size() + 8;
    };
    for (const auto& [key, keep] : k.refused) add(key, keep);
    for (const auto& [key, keep] : k.waiting) add(key, keep);
    if (k.writing) add(k.writing->first, k.writing->second);
    return out;
}

void adopt_typed_kept_beside(const StoreHandle& store) {
    const std::optional<fs::path> home = kept_beside_folder(store);
    if (!home) return;
    Keeper& k = keeper();
    std::vector<std::string> posted;
    // Beside the database first, then what it refused: the files elsewhere
    // are newer than any it holds.
    for (const KeptFolder& kept_in : open_kept_folders(store)) {
        const fs::path& folder = kept_in.path;
        const platform::Root* root = &kept_in.root;
        for (const std::string& name : kept_names_oldest_first(*root, file_start)) {
            base::Result<std::string> text = platform::read_file_beneath(*root, name, most_kept_typing_bytes);
            auto keys =
                text ? kept_file_keys(*text)
                     : base::Result<std::map<std::string, TypedFields, std::less<>>>(std::unexpected(text.error()));
            if (!keys) {
                STORE_LOG_WARN(log_target::settings, "the kept typed text {} was left as it is: {}",
                               (folder / name).string(), keys.error().with_causes());
                continue;
            }
            std::lock_guard lock(k.mutex);
            KeptFile file{folder, *home, name, {}};
            for (auto& [key, fields] : *keys) {
                file.keys.insert(key);
                auto [at, made] = k.waiting.insert_or_assign(key, Keep{.store = store, .fields = std::move(fields)});
                k.refused.erase(key);
                if (made) posted.push_back(key);
            }
            if (file.keys.empty())
                remove_kept_file(folder, name);
            else
                k.files.push_back(std::move(file));
        }
    }
    for (std::string& key : posted) k.lane.post([key = std::move(key)] { write_next(key); });
}

}  // namespace store
