#include "store/kept_beside.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "platform/root.h"

namespace store {

std::optional<std::filesystem::path> kept_beside_folder(const StoreHandle& store) {
    const std::optional<std::string> file = store.file_name();
    if (!file || file->empty()) return std::nullopt;
    return std::filesystem::path(*file).parent_path() / "unsaved-chats";
}

std::string new_kept_beside_name(std::string_view start) {
    static std::atomic<std::uint64_t> counter{0};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return fmt::format("{}{}-{}-{}.json", start, ms.count(), ::getpid(), counter.fetch_add(1));
}

base::Result<void> try_keeping_beside(const StoreHandle& store, std::size_t bytes) {
    const std::optional<std::filesystem::path> folder = kept_beside_folder(store);
    if (!folder) return base::fail(base::Error("the database has no file to keep anything beside"));
    const platform::Root root = QM_TRY(platform::open_own_folder(*folder));
    // Not a name the keepers read: a probe left by a crash is never taken for work.
    const std::string name = new_kept_beside_name("probe-");
    QM_TRY(platform::write_file_atomically(root, name, std::string(bytes, ' ')));
    return platform::remove_beneath(root, name);
}

}  // namespace store
