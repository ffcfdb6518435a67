/*
 * Tests the storage page against real files in the fixture's data folder, both through a test
 * window and directly on the view. The window tests follow one cycle: click, let the app run until
 * idle, draw again, then look at the page and at the disk. The drive test holds the shared worker
 * to show where a removal runs, and the measurement test advances the app's clock by hand to
 * control which result arrives first. Folders must be filled before the view is created for its
 * first measurement to list them.
 */
#include "workspace/app/storage_page.h"

#include <cstdlib>
#include <fstream>
#include <future>

#include <fmt/format.h>

#include "kit/appearance.h"
#include "kit/icons.h"
#include "platform/drive_map.h"
#include "store/paths.h"
#include "workspace/app/tests/app_fixture.h"

namespace workspace::storage {
namespace {

namespace fs = std::filesystem;

class StoragePage : public testing::AppFixture {
protected:
    explicit StoragePage(std::size_t background_threads = 0) : AppFixture(background_threads) {
        kit::use_builtin_icons();
        load();
        // The copies location is set through a free function, not on the fixture, so each test
        // starts by clearing it. The first test relies on this when it expects no copies-default
        // button.
        EXPECT_TRUE(store::set_copies_location(std::nullopt));
    }
    // Writes one file of exactly the given number of bytes below the data folder, creating its
    // parent folders first because ofstream does not.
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
    // The size is asserted first, since indexing an empty list would be undefined. The label shows
    // just the last folder name, while the desktop must get the full path.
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
    // With the worktree gone, the emptied logs folder moves up from row 1 to row 0.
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

// With a shared worker of its own, so that a look can be told from a job.
class StoragePageOnADrive : public StoragePage {
protected:
    StoragePageOnADrive() : StoragePage(1) {}
    // Declared drives outlive the fixture unless they are reset, and would then affect later
    // tests.
    ~StoragePageOnADrive() override { platform::set_declared_drives({}); }
};

// A folder on a network drive is removed on the drive's own thread: the
// removal goes on while every shared worker is held.
TEST_F(StoragePageOnADrive, removes_a_folder_on_a_drive_while_the_shared_workers_are_held) {
    fill("worktrees/7-pr-3/a", 2048);
    const fs::path copy = data.path() / "worktrees/7-pr-3";
    auto view = StorageView::create(app);
    // Measuring has to finish before the worker is held below, so that the wait afterwards
    // concerns the removal alone.
    ASSERT_TRUE(app.run_until([&] { return !view.read(app).measuring; }));
    // The copy's own folder is declared as the drive's root, which makes a local directory count
    // as one on a network drive.
    platform::set_declared_drives({{.root = copy.string(), .name = "files.example", .lane = "files.example"}});

    std::promise<void> release;
    auto held = app.background().spawn([released = release.get_future().share()] { released.wait(); });
    // Releases the worker however the test is left. Locals are destroyed in reverse order, so
    // let_go fires before held and the promise go away.
    struct Release {
        std::promise<void>& promise;
        ~Release() { promise.set_value(); }
    } const let_go{release};
    const StorageItem item{.action = Remove{}, .label = "7-pr-3", .detail = {}, .path = copy, .size = 2048};
    view.update(app, [&](StorageView& v, StorageView::Cx& cx) { v.remove(item, cx); });
    // The time limit turns a removal stuck behind the held worker into a failure. An empty
    // removing list could also mean that nothing started, so the folder is checked too.
    EXPECT_TRUE(app.run_until([&] { return view.read(app).removing.empty(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(StoragePage, only_the_newest_measurement_reaches_the_page_and_a_closed_page_gets_none) {
    const auto measured_after = [&](std::string title, int seconds) {
        return app.spawn([title, seconds](runtime::App& a) -> runtime::Task<std::vector<StorageGroup>> {
            co_await a.timer(std::chrono::seconds(seconds));
            co_return std::vector<StorageGroup>{{.items = {}, .title = title, .description = {}}};
        });
    };
    // Assigning measure_task replaces the measurement already under way. The task gets a weak
    // handle, so a running measurement does not keep its page alive.
    const auto start = [&](runtime::Entity<StorageView>& page, std::string title, int seconds) {
        page.update(app, [&](StorageView& v, StorageView::Cx& cx) {
            v.measuring = true;
            v.measure_task = measuring_task(app, measured_after(std::move(title), seconds), cx.weak_entity());
        });
    };
    auto page = app.new_entity<StorageView>([] { return StorageView{}; });
    // The first result is due at 1 s and the second at 2 s. After one second the page must still
    // be measuring with no groups; after two it holds the single group titled second.
    start(page, "first", 1);
    start(page, "second", 2);
    app.advance_clock(std::chrono::seconds(1));
    app.run_until_idle();
    EXPECT_TRUE(page.read(app).measuring);
    EXPECT_FALSE(page.read(app).groups);
    app.advance_clock(std::chrono::seconds(1));
    app.run_until_idle();
    EXPECT_FALSE(page.read(app).measuring);
    ASSERT_TRUE(page.read(app).groups);
    ASSERT_EQ(page.read(app).groups->size(), 1u);
    EXPECT_EQ(page.read(app).groups->front().title, "second");

    // The page goes while it measures: the measurement is dropped with it.
    std::optional<runtime::Entity<StorageView>> closing = app.new_entity<StorageView>([] { return StorageView{}; });
    start(*closing, "late", 1);
    closing.reset();
    app.advance_clock(std::chrono::seconds(1));
    app.run_until_idle();
}

TEST_F(StoragePage, draws_in_the_light_and_the_dark_theme) {
    fill("worktrees/7-pr-3/a", 2048);
    fill("tasks/app-fix-1/a", 4096);
    fill("logs/today", 1000);
    auto view = StorageView::create(app);
    gui::testing::TestWindow page(app, view, QSizeF(720, 640));
    app.run_until_idle();
    // Screenshots are saved into this folder when the variable is set; otherwise just the
    // brightness comparison runs.
    const char* out = std::getenv("QM_SCREEN_SHOTS");
    QColor light;
    // Light must come first, because the dark pass compares its background with the colour stored
    // by the light one.
    for (bool dark : {false, true}) {
        kit::WindowTheme follow(page.window(), [dark](const runtime::App&) {
            return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
        });
        page.draw();
        const QColor background = page.screenshot().pixelColor(5, 5);
        if (dark) {
            EXPECT_LT(background.lightness(), light.lightness()) << "the dark theme is drawn darker";
        } else {
            light = background;
        }
        if (out)
            page.screenshot().save(
                QString::fromStdString(fmt::format("{}/storage-page-{}.png", out, dark ? "dark" : "light")));
    }
}

}  // namespace
}  // namespace workspace::storage
