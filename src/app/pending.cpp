#include "app/pending.h"

#include <cstdio>

#include "store/records.h"
#include "store/sqlite.h"

namespace app::pending {

base::Result<void> mcp_main(const McpOptions&) {
    return base::fail("the MCP server is not available in this build yet");
}

base::Result<void> run_agy_adapter() { return base::fail("the agy adapter is not available in this build yet"); }

int run_chrome_host(std::span<const std::string>) {
    std::fputs("quillmarch chrome-host: the Chrome host is not available in this build yet\n", stderr);
    return 1;
}

}  // namespace app::pending

namespace app::pending {

// No network drives can be mapped yet, so every folder is local.
std::optional<NetworkDrive> map_local_path(const std::filesystem::path&) { return std::nullopt; }

void toggle_quick_chat() {}

}  // namespace app::pending

namespace app::pending {

base::Result<std::vector<store::TodoItem>> every_workspace_todos(const store::StoreHandle& store) {
    auto conn = store.lock_conn();
    auto read = [](const store::Row& row) { return store::todo_from_row(row); };
    auto todos = QM_TRY(conn->query_list(
        "SELECT * FROM todos WHERE done = 0 AND project_id IS NULL ORDER BY created_at, id", read));
    auto done = QM_TRY(conn->query_list(
        "SELECT * FROM todos WHERE done = 1 AND project_id IS NULL ORDER BY done_at DESC LIMIT 10", read));
    todos.insert(todos.end(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
    return todos;
}

}  // namespace app::pending
