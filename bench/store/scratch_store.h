#pragma once

// A migrated store in a fresh folder with one project and one session (id 1
// each), for the benchmarks that write or read a chat's rows.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "scratch_files.h"
#include "store/handle.h"

namespace bench_support {

// An empty folder of its own under the system's temporary folder, named after
// the benchmark program and the case.
inline std::filesystem::path fresh_folder(std::string_view program, std::string_view name) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("qm-{}-bench-{}-{}", program, name, ::getpid());
    std::filesystem::remove_all(folder);
    bench_support::scratch_folders(folder);
    return folder;
}

inline store::StoreHandle open_store(const std::filesystem::path& folder) {
    auto store = store::StoreHandle::open(folder / "quillmarch.db");
    if (!store) std::abort();
    auto conn = store->lock_conn();
    if (!conn->execute_batch(
            "INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (1, 'b', '/b', 0, 0);"
            "INSERT INTO sessions (id, project_id, title, agent_id, created_at, updated_at) VALUES (1, 1, 't', 'a', 0, "
            "0);"))
        std::abort();
    return std::move(*store);
}

}  // namespace bench_support
