#include "app/pending.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>


namespace app::pending {

namespace fs = std::filesystem;

base::Result<std::unique_ptr<ControlClient>> control_connect(const fs::path& name_file) {
    std::ifstream in(name_file);
    if (!in) {
        return base::fail(base::Error("Quillmarch is not running (no control pipe)")
                              .with_cause(base::Error(fmt::format("{}: {}", name_file.string(), std::strerror(errno)))));
    }
    return base::fail(base::Error("Quillmarch is not running (cannot open its control pipe)")
                          .with_cause(base::Error("this build has no control socket client yet")));
}

}  // namespace app::pending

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
