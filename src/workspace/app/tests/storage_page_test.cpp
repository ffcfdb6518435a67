#include "workspace/app/storage_page.h"

#include <fstream>

#include "kit/icons.h"
#include "store/paths.h"
#include "workspace/app/tests/app_fixture.h"

namespace workspace::storage {
namespace {

namespace fs = std::filesystem;

class StoragePage : public testing::AppFixture {
protected:
    StoragePage() {
        kit::use_builtin_icons();
        load();
        EXPECT_TRUE(store::set_copies_location(std::nullopt));
    }
    void fill(const fs::path& relative, std::size_t bytes) {
        fs::create_directories((data.path() / relative).parent_path());
        std::ofstream(data.path() / relative, std::ios::binary) << std::string(bytes, 'x');
    }
};

TEST_F(StoragePage, lists_what_is_kept_and_clears_a_row_at_once) {
    fill("worktrees/7-pr-3/a", 2048);
    fill("logs/today", 1000);
    auto view = StorageView::create(app);
    gui::testing::TestWindow page(app, view, QSizeF(700, 600));
    app.run_until_idle();
    page.draw();
    EXPECT_FALSE(view.read(app).measuring);
    EXPECT_EQ(page.text("storage-label-0"), "7-pr-3");
    EXPECT_EQ(page.text("storage-label-1"), "Logs");
    EXPECT_TRUE(page.text("storage-total").starts_with("Quillmarch uses "));
    EXPECT_FALSE(page.exists("copies-default")) << "copies go to the data folder";

    page.click("storage-open-0");
    ASSERT_EQ(services.desktop->revealed.size(), 1u);
    EXPECT_EQ(services.desktop->revealed[0].toStdString(), (data.path() / "worktrees/7-pr-3").string());

    // Clearing asks nothing; the folder stays, empty, and the page measures again.
    page.click("storage-remove-1");
    app.run_until_idle();
    page.draw();
    EXPECT_TRUE(fs::is_directory(data.path() / "logs"));
    EXPECT_TRUE(fs::is_empty(data.path() / "logs"));
    EXPECT_TRUE(view.read(app).removing.empty());

    // Removing asks first.
    page.click("storage-remove-0");
    page.draw();
    EXPECT_TRUE(fs::exists(data.path() / "worktrees/7-pr-3"));
    page.click("dialog-confirm");
    app.run_until_idle();
    page.draw();
    EXPECT_FALSE(fs::exists(data.path() / "worktrees/7-pr-3"));
    EXPECT_EQ(page.text("storage-label-0"), "Logs");

    // A chosen folder for copies, and back to the data folder.
    const fs::path chosen = data.path() / "elsewhere";
    page.click("copies-choose");
    ASSERT_EQ(services.paths->requests.size(), 1u);
    EXPECT_EQ(services.paths->requests[0].options.confirm_label, "Use for copies");
    services.paths->answer(std::vector<QString>{QString::fromStdString(chosen.string())});
    app.run_until_idle();
    page.draw();
    EXPECT_EQ(store::copies_location(), chosen);
    page.click("copies-default");
    app.run_until_idle();
    page.draw();
    EXPECT_EQ(store::copies_location(), store::data_dir());
    EXPECT_FALSE(page.exists("copies-default"));
}

}  // namespace
}  // namespace workspace::storage
