/*
 * Checks reach_upload_folder on a temporary tree in which one folder is declared to be a drive,
 * and on a folder that is not there. A drive's lane is either held, so that the drive cannot
 * answer, or left free, and the test's own clock decides when the deadline passes. The answer has
 * two layers: the outer tells whether the task ended, the inner whether the folder was reached or
 * why not.
 */
#include "webview/folder_upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "test_support/held_lane.h"
#include "test_support/temp_dir.h"

namespace webview {
namespace {

namespace fs = std::filesystem;

// Every way the engine's own walk of a chosen folder reaches a drive, the
// drive's lane held: the folder is given up with the drive's sentence at
// its deadline, never before; with the drive answering, it is reached. A
// link back up and a link to a file end the walk as on a plain folder.
TEST(FolderUpload, every_way_into_a_held_drive_waits_for_it_and_gives_up_at_its_deadline) {
    struct Case {
        const char* name;
        // Called once the plain tree exists: it may add links to the tree, and returns the folder
        // that is handed to the upload.
        std::function<fs::path(qm_test::TempDir&, const fs::path& nas)> chosen;
        bool reaches_drive;
    };
    const Case cases[] = {
        {"the folder itself on the drive", [](qm_test::TempDir&, const fs::path& nas) { return nas; }, true},
        {"the drive's folder inside", [](qm_test::TempDir& dir, const fs::path&) { return dir.path(); }, true},
        {"a link into the drive below",
         [](qm_test::TempDir& dir, const fs::path& nas) {
             fs::create_directory_symlink(nas, dir.path() / "up" / "nas");
             return dir.path() / "up";
         },
         true},
        {"a link to a folder here holding a link into the drive",
         [](qm_test::TempDir& dir, const fs::path& nas) {
             dir.write("other/x.txt", "x");
             // Two links in a row: up/other leads to other, and other/nas leads to the drive, so
             // the drive is found only by following the first link and looking inside.
             fs::create_directory_symlink(nas, dir.path() / "other" / "nas");
             fs::create_directory_symlink(dir.path() / "other", dir.path() / "up" / "other");
             return dir.path() / "up";
         },
         true},
        {"a link back up and a link to a file",
         [](qm_test::TempDir& dir, const fs::path&) {
             // up/sub/again is up once more, so a walk that followed it each time would go on
             // through up/sub/again/sub/again.
             fs::create_directory_symlink(dir.path() / "up", dir.path() / "up" / "sub" / "again");
             fs::create_symlink(dir.path() / "up" / "top.txt", dir.path() / "up" / "same.txt");
             return dir.path() / "up";
         },
         false},
    };
    for (const Case& c : cases) {
        for (const bool held : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", drive held" : ", drive answering"));
            // A new tree for each pass, as making a link that is already there throws.
            qm_test::TempDir dir;
            dir.write("up/top.txt", "t");
            dir.write("up/sub/low.txt", "l");
            dir.write("nas/far.txt", "f");
            const fs::path nas = fs::canonical(dir.path() / "nas");
            platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
            // The declared drives outlast a test, so they are cleared even when an ASSERT returns
            // early. Standing before the app and the held lane, this is destroyed after both.
            struct Undeclare {
                ~Undeclare() { platform::set_declared_drives({}); }
            } undeclare;
            const fs::path chosen = c.chosen(dir, nas);
            runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
            std::optional<qm_test::HeldLane> box;
            if (held) box.emplace(app, "box");

            auto reaching = app.spawn(reach_upload_folder(app, chosen));
            if (held && c.reaches_drive) {
                app.run_until_idle();
                // With the clock still standing, a task that has ended here did not wait for the
                // drive.
                EXPECT_TRUE(reaching.is_pending()) << "given up before the drive's deadline";
                app.advance_clock(remote::look_deadline);
            }
            auto reached = app.block_on(reaching);
            ASSERT_TRUE(reached);
            if (held && c.reaches_drive) {
                ASSERT_FALSE(*reached);
                EXPECT_NE(reached->error().message().find("box:/srv"), std::string::npos) << reached->error().message();
            } else {
                EXPECT_TRUE(*reached) << reached->error().message();
            }
        }
    }
}

TEST(FolderUpload, a_folder_that_cannot_be_listed_is_told_why) {
    qm_test::TempDir dir;
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    // The parent exists and no drive is declared, so the error can come only from the missing
    // folder, and has to name it.
    auto reached = app.block_on(reach_upload_folder(app, dir.path() / "gone"));
    ASSERT_TRUE(reached);
    ASSERT_FALSE(*reached);
    EXPECT_NE(reached->error().message().find("gone"), std::string::npos) << reached->error().message();
}

}  // namespace
}  // namespace webview
