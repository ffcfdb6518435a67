/*
 * Starts a second program that types into a file, kills it without warning, then opens the same
 * file in this process and expects the typed text back. The two processes share nothing but the
 * disk: the file itself and a folder of kept copies. A marker file tells when the kill may come,
 * because before it the kept copy may not be written yet.
 */
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "documents/file_view/file_view.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace documents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Unsaved work typed in one program outlives a SIGKILL of it: the next
// program that opens the file shows it, restored, with its notice.
TEST(UnsavedCrash, edits_typed_before_a_kill_are_restored_when_the_file_opens_again) {
    qm_test::TempDir dir;
    const fs::path file = dir.write("project/notes.txt", "saved line\n");
    const fs::path kept_folder = dir.path() / "data" / "unsaved";

    platform::ProcessSpec spec;
    spec.program = QM_UNSAVED_DRIVER;
    spec.arguments = {kept_folder.string(), file.string(), "typed, never saved\n"};
    spec.environment = platform::current_environment();
    spec.environment["QT_QPA_PLATFORM"] = "offscreen";
    spec.environment["SHELL"] = "/bin/sh";
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Inherit;
    auto driver = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(driver) << driver.error().with_causes();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The driver puts its marker beside the kept-copies folder. Each round also looks for an early
    // exit and for the deadline, so a driver that fails ends the test instead of hanging it.
    while (!fs::exists(dir.path() / "data" / "typed")) {
        auto ended = driver->try_wait();
        ASSERT_TRUE(ended && !*ended) << "the driver ended before it typed";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the driver never typed";
        std::this_thread::sleep_for(20ms);
    }
    // SIGKILL cannot be caught, so the driver gets no chance to save on its way out. The wait that
    // follows makes sure it is gone before the file is opened again.
    ASSERT_EQ(::kill(driver->pid(), SIGKILL), 0);
    (void)driver->wait();

    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    auto kept = std::make_shared<const KeptCopies>(kept_folder);
    auto doc = app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(cx, DocumentOptions{.path = file, .home = platform::Unconfined{file}, .kept = kept});
    });
    app.run_until_idle();
    const FileView& v = doc.read(app);
    EXPECT_TRUE(v.restored());
    EXPECT_TRUE(v.unsaved());
    EXPECT_EQ(v.editor().read(app).text().to_string(), "saved line\ntyped, never saved\n");
    gui::testing::TestWindow window(app, doc, {480, 200});
    window.draw();
    EXPECT_TRUE(window.exists("restored-notice"));
}

}  // namespace
}  // namespace documents
