// The tree preview compiles toml++ header-only with its TOML 1.1 features;
// the agent set-up links the system's shared build without them. Both in
// one program must each keep their own parser.

#include <gtest/gtest.h>

#include "agent/setup/mcp_servers.h"
#include "preview/tree.h"
#include "preview/tree_rows.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

TEST(TomlSideBySide, the_previews_reader_and_the_set_ups_each_read_with_their_own_parser) {
    qm_test::TempDir home;
    const std::string config = "[mcp_servers.files]\ncommand = \"serve\"\nargs = [\"--root\", \"/tmp\"]\n";
    home.write(".codex/config.toml", config);
    const auto found = find_agent_mcp_servers(home.path(), {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().server.command, "serve");

    const auto tree = preview::read_toml(config);
    ASSERT_TRUE(tree) << tree.error().message();
    EXPECT_EQ(preview::tree::compact_json(*tree),
              R"({"mcp_servers":{"files":{"command":"serve","args":["--root","/tmp"]}}})");
    // A TOML 1.1 escape, which only the preview's build reads.
    const auto newer = preview::read_toml("s = \"\\x41\"\n");
    ASSERT_TRUE(newer) << newer.error().message();
    EXPECT_EQ(preview::tree::compact_json(*newer), R"({"s":"A"})");
}

}  // namespace
}  // namespace agent
