/*
 * Tests the read-only view for files too large for the editor, on a local disk and on a network
 * drive. The fixture writes a numbered log, opens it through FileView and gives the window time to
 * settle; its tests then scroll, select, copy, find and follow. The drive test builds the large
 * view directly and stops the drive's helper twice, once before the open and once before a page
 * read. Each time it checks that the shared worker stays free, that the status names the drive at
 * its deadline, and that the lines come after the release.
 */
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "documents/tests/held_drive.h"
#include "gui/keys/keymap.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "remote/drive_looks.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

using testing::DocumentFixture;
namespace fs = std::filesystem;

// More than the editor's 4 MiB: numbered lines, the third one long.
std::string large_text(std::size_t lines) {
    std::string text;
    text.reserve(lines * 16 + 6000);
    for (std::size_t i = 0; i < lines; ++i) {
        if (i == 2) {
            text += std::string(5000, 'x') + "\n";
        } else {
            text += "line " + std::to_string(i + 1) + " needle?\n";
        }
    }
    return text;
}

struct LargeFileTest : ::testing::Test {
    DocumentFixture f;
    std::optional<gui::testing::TestWindow> window;
    fs::path file;

    // Call this first in a test: it fills window and file. The key bindings must be in place for
    // ctrl-c, ctrl-f and enter to reach the view.
    void show(bool dark) {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), true);
        kit::use_builtin_icons();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        f.app.set_global(std::move(keymap));
        file = f.dir.write("big.log", large_text(300'000));
        f.open(file);
        window.emplace(f.app, f.doc, QSizeF{720, 320});
        settle();
    }
    // Work and drawing feed each other: a draw measures the rows, and the work then run changes
    // what the next draw shows. One round would not be enough, so both run in turn four times.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            f.app.run_until_idle();
            window->draw();
        }
    }
    // Valid only after show(), and only while the document holds a large file.
    const LargeFileView& view() { return f.v().large_view()->read(f.app); }
    void shoot(const char* name) {
        if (const char* folder = std::getenv("QM_SCREENSHOTS"))
            window->screenshot().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
};

TEST_F(LargeFileTest, shows_the_counted_lines_from_page_reads_with_a_thumb_and_scrolls) {
    show(false);
    ASSERT_TRUE(std::holds_alternative<content::LargeFile>(f.v().content()));
    ASSERT_TRUE(window->exists("large-file"));
    EXPECT_EQ(window->text("large-status"),
              "Read-only · " + editing::large::format_size(fs::file_size(file)) + " · 300,000 lines");
    EXPECT_TRUE(window->exists("large-line-0"));
    // The 5000 bytes of this line are 4.88 KB, hence 4.9.
    EXPECT_TRUE(window->text("large-line-2").find("… 4.9 KB") != std::string::npos);
    EXPECT_TRUE(window->exists("large-scrollbar-thumb"));
    // Rows follow the measured height, not the 40 of the start.
    EXPECT_LT(view().state().rows, 40u);
    // With the top at 0 the rows run from 0 to rows - 1, so this id is the first one that must not
    // be drawn.
    EXPECT_FALSE(window->exists(fmt::format("large-line-{}", view().state().rows)));
    shoot("large_file_light.png");

    window->scroll("large-lines", QPointF(0, -200));  // ten rows down
    settle();
    // The scroll of 200 at 20 a row gives 10.
    EXPECT_EQ(view().state().top, 10u);
    EXPECT_TRUE(window->exists("large-line-10"));
    EXPECT_FALSE(window->exists("large-line-9"));
}

TEST_F(LargeFileTest, selects_and_copies_lines_finds_and_follows_a_growing_file) {
    show(true);
    window->click("large-line-1");
    window->click("large-line-3", Qt::ShiftModifier);
    window->press("ctrl-c");
    settle();
    EXPECT_EQ(window->text("large-message"), "Copied 3 lines.");
    const auto copied = f.services.clipboard->read_text();
    ASSERT_TRUE(copied);
    // The long line is copied whole although its row shows it cut, and no line feed follows the
    // last line.
    EXPECT_EQ(*copied, "line 2 needle?\n" + std::string(5000, 'x') + "\nline 4 needle?");

    // Finding: the match's line is selected and scrolled into view.
    window->press("ctrl-f");
    window->type("line 250000 ");
    window->press("enter");
    settle();
    EXPECT_EQ(window->text("large-message"), "Match on line 250000");
    EXPECT_TRUE(window->exists("large-line-249999"));
    shoot("large_file_dark.png");

    // Follow: the end stays in view when a reload finds more lines.
    window->click("large-follow");
    settle();
    {
        // The inner scope closes the stream, so the new line is in the file before the reload
        // looks at it.
        std::ofstream out(file, std::ios::app);
        out << "appended line\n";
    }
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    settle();
    EXPECT_TRUE(window->text("large-status").find("300,001 lines") != std::string::npos);
    EXPECT_TRUE(window->exists("large-line-300000"));
}

// A large file on a drive whose helper stops answering: its open, its count
// and its page reads wait on the drive's own thread, never on the window or
// the shared workers, and the lines come once the drive answers again.
TEST(LargeFileOnADrive, waits_on_the_drives_thread_and_leaves_the_shared_workers_free) {
    testing::HeldDrive drive;
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    drive.there.write("big.log", large_text(200'000));
    const fs::path file = drive.mounted / "big.log";
    // With a single shared worker, one read waiting on the drive there would block every other
    // job, and shared_workers_answer would fail.
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
    theme::Themes::init(pooled);
    theme::apply_appearance(pooled, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();

    // Held before the view exists, so that its very first access to the file has to wait.
    std::optional<qm_test::HeldHelper> helper(std::in_place, drive.mounted, testing::hold_at_most);
    ASSERT_TRUE(helper->held());
    auto view = pooled.new_entity<LargeFileView>([&](LargeFileView::Cx& cx) { return LargeFileView(cx, file); });
    gui::testing::TestWindow window(pooled, view, QSizeF{720, 320});
    window.draw();
    pooled.run_foreground_until_idle();
    EXPECT_TRUE(testing::shared_workers_answer(pooled));
    const std::string held = remote::unanswered_state(remote::map_local_path(file)->drive).sentence;
    // The status tells of the drive by its deadline, and no sooner.
    const auto status_after = [&](runtime::Duration wait) {
        pooled.advance_clock(wait);
        pooled.run_foreground_until_idle();
        window.draw();
        return window.text("large-status");
    };
    // The clock is the test's own, so these waits take no real time. One second short of the
    // deadline the sentence must be absent; the next second reaches the deadline exactly.
    EXPECT_NE(status_after(remote::look_deadline - std::chrono::seconds(1)), held);
    EXPECT_EQ(status_after(std::chrono::seconds(1)), held);
    // Had the hold run out by itself, the drive would have answered again and the checks above
    // would prove nothing.
    EXPECT_FALSE(helper->timed_out());
    helper.reset();
    const auto shown = [&](std::uint64_t line) {
        // Draws at each try, because a row exists only in a drawn frame. Both conditions are
        // needed: the first lines may be there while the count still runs.
        return pooled.run_until([&] {
            window.draw();
            return !view.read(pooled).counting() && window.exists(fmt::format("large-line-{}", line));
        });
    };
    ASSERT_TRUE(shown(0));
    EXPECT_EQ(view.read(pooled).total(), 200'000u);

    // A page read through the open file, its pages no longer kept here.
    drive.forget_pages(file);
    helper.emplace(drive.mounted, testing::hold_at_most);
    // 20,000 at 20 a row is 1000 rows down, far from the lines shown so far.
    window.scroll("large-lines", QPointF(0, -20'000));
    window.draw();
    pooled.run_foreground_until_idle();
    EXPECT_TRUE(testing::shared_workers_answer(pooled));
    EXPECT_EQ(status_after(remote::look_deadline), held);
    EXPECT_FALSE(helper->timed_out());
    helper.reset();
    // The top is taken after the scroll, so this waits for the newly read page and not for the
    // first lines.
    EXPECT_TRUE(shown(view.read(pooled).state().top));
    EXPECT_NE(window.text("large-status"), held);
}

}  // namespace
}  // namespace documents
