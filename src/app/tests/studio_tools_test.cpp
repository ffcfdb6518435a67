// The studio's tools as an agent calls them: through the tool server, over
// the control pipe, to the methods the start-up registers.

#include <future>

#include <gtest/gtest.h>

#include "control/server.h"
#include "mcp/session.h"
#include "runtime/test_app.h"
#include "studio/control.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

// The result is dereferenced unchecked, so the text must be valid JSON; the test passes only
// literals written here.
Json parse(std::string_view text) { return *base::parse_json(text); }

TEST(StudioTools, an_agent_lists_edits_and_undoes_through_the_tool_server) {
    qm_test::TempDir dir;
    runtime::TestApp app;
    studio::register_control_methods(app, [](std::int64_t, const std::optional<std::filesystem::path>&) {
        return std::vector<std::filesystem::path>();
    });
    auto started = control::start_control_server(dir.path() / "control.pipe", app, dir.path());
    ASSERT_TRUE(started) << started.error().with_causes();
    // The picture is marked decoded and given its size by hand, so no image file is read. The
    // rectangle added below, 100 by 50 at (10, 10), lies inside its 800 by 600.
    auto doc = app.new_entity<studio::ImageDocument>([&] {
        studio::ImageDocument picture("/shots/a.png", 4, app);
        picture.decoded = true;
        picture.width = 800;
        picture.height = 600;
        return picture;
    });
    studio::register_document(app, doc);
    mcp::McpOptions options;
    // The same 4 the document was built with, and the project folder below is the one its path
    // lies in.
    options.workspace_id = 4;
    options.control_endpoint = dir.path() / "control.pipe";
    options.project_folder = "/shots";
    mcp::McpSession session(options);
    // The tool server blocks on the pipe; the application answers here.
    auto tool = [&](std::string_view name, std::string_view arguments) {
        Json params = Json::object();
        params["name"] = name;
        params["arguments"] = parse(arguments);
        // The call gets a thread of its own because this one must keep running the application.
        // Capturing by reference holds up since get() below waits for the result before the lambda
        // returns.
        auto answer = std::async(std::launch::async, [&] { return mcp::call_tool(session, params); });
        // A wait of zero seconds only asks whether the answer is there and never blocks the loop.
        app.run_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        const Json result = answer.get();
        return result["content"][0]["text"].get<std::string>();
    };
    EXPECT_EQ(tool("studio_undo", "{}"), "Nothing to undo.");
    const std::string done = tool("studio_edit", R"({"add":[{"type":"rect","x":10,"y":10,"width":100,"height":50}]})");
    // Only the start is compared, because a JSON object follows the sentence.
    EXPECT_TRUE(done.starts_with("Done: added marks 1. The user sees it now.\n{")) << done;
    EXPECT_EQ(doc.read(app).edit().marks.size(), 1u);
    EXPECT_NE(tool("studio_list", "{}").find(R"("edit": true)"), std::string::npos);
    EXPECT_EQ(tool("studio_undo", "{}"), "Undone.");
    EXPECT_TRUE(doc.read(app).edit().is_empty());
}

}  // namespace
