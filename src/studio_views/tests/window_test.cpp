/*
 * Runs open_studio_window on a real PNG in a temporary directory, twice, and then on a text file
 * name, checking the document count and the refusal message.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kit/tests/kit_fixture.h"
#include "runtime/test_app.h"
#include "studio/document.h"
#include "studio_picture/encode.h"
#include "studio_views/studio_window.h"
#include "test_support/temp_dir.h"

namespace studio {
namespace {

TEST(StudioWindow, a_picture_opens_in_its_editor_and_other_files_are_refused) {
    qm_test::TempDir dir;
    runtime::TestApp app;
    kit::tests::install_themes(app);
    Picture p(20, 10);
    const auto path = dir.path() / "shot.png";
    // The stream is a temporary, so the file is closed when this statement ends, before the studio
    // opens it.
    std::ofstream(path, std::ios::binary) << *encode_picture(p, Format::Png, 85, false);
    ASSERT_TRUE(open_studio_window(path, app));
    app.run_until_idle();
    // Opened again, the same window comes to the front.
    ASSERT_TRUE(open_studio_window(path, app));
    EXPECT_EQ(app.global<StudioDocs>().entries.size(), 1u);
    // notes.txt is never written.
    auto refused = open_studio_window(dir.path() / "notes.txt", app);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().with_causes(), "The studio edits pictures only; this file is not one.");
}

}  // namespace
}  // namespace studio
