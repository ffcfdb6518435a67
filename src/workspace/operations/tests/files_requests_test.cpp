#include "workspace/operations/files_requests.h"

#include "workspace/operations/tests/root_fixture.h"
#include "workspace/root/actions.h"

namespace workspace {
namespace {

class FilesRequests : public ops_testing::RootTest {
protected:
    FilesRequests() {
        a = folder_workspace("a");
        b = folder_workspace("b");
        open_window();
        act([&](Workspace& ws, auto& cx) { switch_to_workspace(ws, a, this->w(), cx); });
    }
    std::vector<std::uint8_t> tools_of(std::int64_t id) { return view().screens.at(id).read(app).tool_requests(); }
    void install_panels() {
        app.set_global(FilesPanels{
            .show_diff =
                [this](std::int64_t id, std::string path, std::shared_ptr<const std::string> base, gui::Window&,
                       runtime::App&) {
                    // The Files tool is in front by the time the panel is asked.
                    EXPECT_EQ(tools_of(id).back(), 0);
                    diffs.push_back({id, path, *base});
                },
            .open_project_search = [this](std::int64_t id, gui::Window&, runtime::App&) { searches.push_back(id); },
        });
    }

    struct Diff {
        std::int64_t workspace;
        std::string path;
        std::string base;
        friend bool operator==(const Diff&, const Diff&) = default;
    };
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::vector<Diff> diffs;
    std::vector<std::int64_t> searches;
};

TEST_F(FilesRequests, without_a_files_panel_the_files_tool_comes_forward_and_says_so) {
    show_front_view_of_main(FrontView::bridge());
    w().dispatch_action(files::FindInProject{});
    window->draw();
    EXPECT_EQ(view().front, FrontView::workspace());
    EXPECT_EQ(tools_of(a), std::vector<std::uint8_t>{0});
    EXPECT_EQ(window->text("files-panel-message"), "Searching the project is not available yet.");
}

TEST_F(FilesRequests, the_panel_of_the_workspace_gets_the_search_and_the_diff_after_its_tool_shows) {
    install_panels();
    w().dispatch_action(files::FindInProject{});
    app.run_until_idle();
    EXPECT_EQ(searches, std::vector<std::int64_t>{a});

    act([&](Workspace& ws, auto& cx) {
        show_file_diff(ws, b, "src/main.cpp", std::make_shared<const std::string>("int main() {}\n"), this->w(), cx);
    });
    app.run_until_idle();
    EXPECT_EQ(view().current, b);
    EXPECT_EQ(diffs, (std::vector<Diff>{{b, "src/main.cpp", "int main() {}\n"}}));
    EXPECT_EQ(w().notification_count(), 0u);
}

}  // namespace
}  // namespace workspace
