#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/previews/file_preview.h"
#include "documents/tests/mounted_drive.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// An archive, a document, a database, a font and a file of no known kind on
// a drive whose helper is stopped: each is read on the drive's own thread,
// so the one shared worker still runs a local job; by the drive's deadline
// each preview says the drive does not answer rather than its own waiting,
// and once the drive answers each view has its answer and the sentence goes.
// A mount the user made by hand, never declared, is such a drive too: the
// kernel lands its paths there, and its sentence names what it mounts.
class PreviewsOnAHeldDrive : public ::testing::TestWithParam<bool> {};

TEST_P(PreviewsOnAHeldDrive, wait_on_the_drive_alone_and_say_so_by_its_deadline) {
    const bool declared = GetParam();
    testing::MountedDrive mount(declared);
    if (mount.skipped) GTEST_SKIP() << *mount.skipped;
    const fs::path& mounted = mount.mounted;
    struct File {
        const char* name;
        preview::Kind kind;
    };
    const std::vector<File> files = {{"a.zip", preview::Kind::Archive},
                                     {"a.pdf", preview::Kind::Pdf},
                                     {"a.sqlite", preview::Kind::Sqlite},
                                     {"a.ttf", preview::Kind::Font},
                                     {"a.bin", preview::Kind::Other}};
    for (const File& file : files) mount.there.write(file.name, std::string("not what the name says\0", 24));
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
    theme::Themes::init(pooled);
    theme::apply_appearance(pooled, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();

    qm_test::HeldHelper helper(mounted);
    ASSERT_TRUE(helper.held());
    std::vector<runtime::Entity<FilePreview>> previews;
    for (const File& file : files)
        previews.push_back(pooled.new_entity<FilePreview>(
            [&](FilePreview::Cx& cx) { return FilePreview(cx, file.kind, mounted / file.name); }));
    pooled.run_foreground_until_idle();
    auto local = pooled.background().spawn([] { return 7; });
    EXPECT_TRUE(pooled.run_until([&] { return local.is_ready(); }, std::chrono::seconds(20)))
        << "a preview's read held the shared worker";

    gui::testing::TestWindow window(pooled, previews.front(), {480, 320});
    window.draw();
    EXPECT_FALSE(window.exists("preview-unanswered"));
    pooled.advance_clock(remote::look_deadline);
    pooled.run_foreground_until_idle();
    std::string sentence = remote::unanswered_state(mount.drive).sentence;
    if (!declared) {
        // Named by the mount, as the table lists it: no server was given.
        const std::optional<platform::Drive> listed = platform::drive_at(mounted);
        ASSERT_TRUE(listed);
        sentence = remote::drive_not_answering(
                       remote::NetworkDrive{
                           .local = mounted.string(), .resolved = {}, .host = listed->name, .port = {}, .remote = {}})
                       .message();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(previews[i].read(pooled).unanswered(), sentence);
    }
    window.draw();
    ASSERT_TRUE(window.exists("preview-unanswered"));
    EXPECT_EQ(window.text("preview-unanswered"), sentence);

    helper.release();
    EXPECT_TRUE(pooled.run_until(
        [&] {
            for (const auto& preview : previews)
                if (!preview.read(pooled).answered(pooled) || preview.read(pooled).unanswered()) return false;
            return true;
        },
        std::chrono::seconds(30)));
    window.draw();
    EXPECT_FALSE(window.exists("preview-unanswered"));
}

INSTANTIATE_TEST_SUITE_P(DeclaredOrNot, PreviewsOnAHeldDrive, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "declared" : "mounted_by_hand";
                         });

}  // namespace
}  // namespace documents
