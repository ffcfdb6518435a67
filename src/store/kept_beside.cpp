/*
 * Writes a keeper's text to a folder beside the database, or to a per-database folder in the
 * runtime directory when the first refuses it, and finds such files again. Both paths are worked
 * out anew from the store's file name on each call, which is how a later process reaches what an
 * earlier one left. At a start, adopt_kept_elsewhere has to run before the keepers read or write;
 * they then go through open_kept_folders and kept_names_oldest_first. The only state held in
 * memory is the counter behind new names.
 */
#include "store/kept_beside.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "base/json.h"
#include "platform/beneath.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "platform/root.h"
#include "store/log_targets.h"

namespace store {

namespace {

namespace fs = std::filesystem;

// Every keeper's mark starts so ("quillmarch typed text", "quillmarch
// unsaved chat"): the move back needs no keeper's own reader.
constexpr std::string_view mark_start = "quillmarch ";
// Far above any file a keeper writes at a quit; one past it is not ours.
constexpr std::size_t most_kept_bytes = std::size_t{256} << 20;

// The same name at every start for the same database, whatever its size:
// FNV-1a of the folder's text.
std::string database_tag(const fs::path& beside) {
    // std::hash may give another value in another run, so the hash is spelled out here. Padding to
    // 16 hex digits makes each tag 24 characters long.
    std::uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : beside.string()) hash = (hash ^ c) * 1099511628211ULL;
    return fmt::format("unsaved-{:016x}", hash);
}

// Text that does not parse, is no object or has no string under "kept" is not ours. A probe of
// blanks fails here too, so it is never moved.
bool bears_our_mark(std::string_view text) {
    const base::Result<base::Json> json = base::parse_json(text);
    if (!json || !json->is_object()) return false;
    const std::optional<std::string> mark = base::json_string(*json, "kept");
    return mark && mark->starts_with(mark_start);
}

// Failing to open the folder and failing to write come back alike, so keep_beside turns to the
// other folder on either.
base::Result<void> write_in(const fs::path& folder, const std::string& name, std::string_view text) {
    const platform::Root root = QM_TRY(platform::open_own_folder(folder));
    return platform::write_file_atomically(root, name, text);
}

// Only an empty folder goes, which the kernel itself holds to.
base::Result<void> remove_empty_folder(const fs::path& folder) {
    // A folder is removed by its name in its parent, so the parent is what gets opened.
    const platform::Root above = QM_TRY(platform::open_own_folder(folder.parent_path()));
    return platform::remove_beneath(above, folder.filename(), platform::RemoveEntry::EmptyFolder);
}

}  // namespace

// For a database at /data/app.db this is /data/unsaved-chats. It only works out the path and
// touches no file.
std::optional<fs::path> kept_beside_folder(const StoreHandle& store) {
    const std::optional<std::string> file = store.file_name();
    if (!file || file->empty()) return std::nullopt;
    return fs::path(*file).parent_path() / "unsaved-chats";
}

std::optional<fs::path> kept_elsewhere_folder(const StoreHandle& store) {
    const std::optional<fs::path> beside = kept_beside_folder(store);
    if (!beside) return std::nullopt;
    base::Result<fs::path> runtime = platform::runtime_dir();
    if (!runtime) return std::nullopt;
    // The tag is made from the path of the folder beside, so that path must read the same at the
    // next start for the files to be found.
    return *runtime / database_tag(*beside);
}

base::Result<std::optional<platform::Root>> open_kept_folder(const fs::path& folder) {
    // The folder it lies in is the data folder or the runtime folder, which
    // are there already.
    const platform::Root above = QM_TRY(platform::open_own_folder(folder.parent_path()));
    const platform::Place place = QM_TRY(above.place(folder.filename()));
    base::Result<platform::Root> opened = above.open_folder(place);
    // Only a missing folder turns into an empty answer. Any other failure stays an error, so a
    // caller can tell "nothing kept" from "cannot look".
    if (!opened && opened.error().is(platform::PlatformErrorKind::NotFound)) return std::nullopt;
    if (!opened) return std::unexpected(std::move(opened).error());
    return std::optional<platform::Root>(std::move(*opened));
}

std::vector<KeptFolder> open_kept_folders(const StoreHandle& store) {
    std::vector<KeptFolder> folders;
    // The order is part of the answer: adopt_typed_kept_beside lets a later folder's text replace
    // an earlier one's. One folder failing to open does not hide the other.
    for (std::optional<fs::path> folder : {kept_beside_folder(store), kept_elsewhere_folder(store)}) {
        if (!folder) continue;
        base::Result<std::optional<platform::Root>> opened = open_kept_folder(*folder);
        if (!opened) {
            STORE_LOG_WARN(log_target::writes, "what is kept in {} is not read: {}", folder->string(),
                           opened.error().with_causes());
            continue;
        }
        if (*opened) folders.push_back(KeptFolder{.path = std::move(*folder), .root = std::move(**opened)});
    }
    return folders;
}

base::Result<fs::path> keep_beside(const StoreHandle& store, const std::string& name, std::string_view text) {
    const std::optional<fs::path> beside = kept_beside_folder(store);
    if (!beside) return base::fail(base::Error("the database has no file to keep anything beside"));
    // The first refusal is held on to, since it is the cause given in both errors and in the
    // warning below.
    base::Result<void> there = write_in(*beside, name, text);
    if (there) return *beside;
    const std::optional<fs::path> elsewhere = kept_elsewhere_folder(store);
    if (!elsewhere)
        return base::fail(base::Error(fmt::format("{} could not be kept beside the database", name))
                              .with_cause(std::move(there).error()));
    if (base::Result<void> written = write_in(*elsewhere, name, text); !written)
        return base::fail(base::Error(fmt::format("{} could be kept neither beside the database nor in {}", name,
                                                  elsewhere->string()))
                              .with_cause(std::move(there).error()));
    STORE_LOG_WARN(log_target::writes, "{} is kept in {} until the folder beside the database takes it: {}", name,
                   elsewhere->string(), there.error().with_causes());
    // The caller needs the folder that took the file: try_keeping_beside opens it again to remove
    // its probe.
    return *elsewhere;
}

void adopt_kept_elsewhere(const StoreHandle& store) {
    const std::optional<fs::path> beside = kept_beside_folder(store);
    const std::optional<fs::path> elsewhere = kept_elsewhere_folder(store);
    if (!beside || !elsewhere) return;
    base::Result<std::optional<platform::Root>> opened = open_kept_folder(*elsewhere);
    // A missing folder is the plain case of nothing to move. One that cannot be opened also ends
    // here without a word, and open_kept_folders logs it when the keepers read.
    if (!opened || !*opened) return;
    const platform::Root& from = **opened;
    for (const std::string& name : platform::names_in_folder(from.descriptor())) {
        base::Result<std::string> text = platform::read_file_beneath(from, name, most_kept_bytes);
        if (!text || !bears_our_mark(*text)) continue;
        // Written beside first and removed elsewhere after, so a stop between the two leaves two
        // copies rather than none. A refusal skips only this file, and the next one is still
        // tried.
        if (base::Result<void> moved = write_in(*beside, name, *text); !moved) {
            STORE_LOG_WARN(log_target::writes, "{} stays in {}: the folder beside the database refuses it: {}", name,
                           elsewhere->string(), moved.error().with_causes());
            continue;
        }
        if (base::Result<void> removed = platform::remove_beneath(from, name); !removed)
            STORE_LOG_WARN(log_target::writes, "{} was moved beside the database, but its copy in {} stays: {}", name,
                           elsewhere->string(), removed.error().with_causes());
    }
    // No keeper writes yet at the start, so an empty folder stays empty.
    if (!platform::names_in_folder(from.descriptor()).empty()) return;
    if (base::Result<void> removed = remove_empty_folder(*elsewhere); !removed)
        STORE_LOG_WARN(log_target::writes, "the empty folder {} stays: {}", elsewhere->string(),
                       removed.error().with_causes());
}

std::string new_kept_beside_name(std::string_view start) {
    static std::atomic<std::uint64_t> counter{0};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    // With start "typed-", process 42 and the first call at 1700000000000 ms, the name is
    // typed-1700000000000-42-0.json. The counter parts names made within one millisecond, and the
    // process id parts two programs.
    return fmt::format("{}{}-{}-{}.json", start, ms.count(), ::getpid(), counter.fetch_add(1));
}

std::vector<std::string> kept_names_oldest_first(const platform::Root& folder, std::string_view start) {
    constexpr std::string_view end = ".json";
    std::vector<std::string> names = platform::names_in_folder(folder.descriptor());
    std::erase_if(names, [&](const std::string& name) {
        // Something must stand between start and end: "typed-.json" has 11 characters, just the 6
        // and 5 of its two ends, and is dropped.
        return !name.starts_with(start) || !name.ends_with(end) || name.size() <= start.size() + end.size();
    });
    // Shorter names come first, so numbers with more digits sort later: "typed-5-42-9.json" goes
    // before "typed-5-42-10.json", which plain text order would turn round.
    std::ranges::sort(names, [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

base::Result<void> try_keeping_beside(const StoreHandle& store, std::size_t bytes) {
    // Not a name the keepers read: a probe left by a crash is never taken for work.
    const std::string name = new_kept_beside_name("probe-");
    // The probe takes the same way as a real keep, so room in the folder elsewhere counts as
    // success too.
    const fs::path folder = QM_TRY(keep_beside(store, name, std::string(bytes, ' ')));
    const std::optional<platform::Root> root = QM_TRY(open_kept_folder(folder));
    if (!root) return base::fail(base::Error(fmt::format("the folder {} went while it was tried", folder.string())));
    // A probe that cannot be removed makes the whole try fail, even though its bytes were written.
    return platform::remove_beneath(*root, name);
}

}  // namespace store
