// A FIFO (or any name that is no regular file) opened as a document of each
// kind: every view refuses it at once with a sentence. The test app runs the
// background jobs on the test thread, so a read that waited on the pipe
// would hang the test rather than pass it.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

TEST(NamedPipes, a_fifo_of_every_preview_kind_is_refused_at_once_and_says_what_it_is) {
    struct Row {
        const char* name;
        const char* said;
    };
    const Row rows[] = {
        {"face.ttf", "is a named pipe (FIFO), not a plain file"},
        {"archive.zip", "is a named pipe (FIFO), not a plain file"},
        {"archive.tar.gz", "is a named pipe (FIFO), not a plain file"},
        {"picture.png", "is a named pipe (FIFO), not a plain file"},
        {"paper.pdf", "is a named pipe (FIFO), not a plain file"},
        {"book.xlsx", "is a named pipe (FIFO), not a plain file"},
        {"rows.sqlite", "is a named pipe (FIFO), not a plain file"},
        {"sound.mp3", "is a named pipe (FIFO), not a plain file"},
        {"film.mp4", "is a named pipe (FIFO), not a plain file"},
        // Text and what turns out not to be text are refused by the load.
        {"notes.txt", "Not a regular file"},
        {"data.bin", "Not a regular file"},
    };
    for (const Row& row : rows) {
        testing::DocumentFixture f;
        const fs::path path = f.dir.path() / row.name;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << row.name;
        f.open(path);
        gui::testing::TestWindow window(f.app, f.doc, {720, 480});
        f.app.run_until_idle();
        window.draw();
        const std::string shown = window.text("document");
        EXPECT_NE(shown.find(row.said), std::string::npos) << row.name << ": " << shown;
    }
}

TEST(NamedPipes, a_save_onto_a_name_that_became_a_fifo_is_refused_at_once_and_told) {
    testing::DocumentFixture f;
    const fs::path path = f.dir.write("notes.txt", "old");
    f.open(path);
    f.type_at(0, "new ");
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    for (const bool explicit_save : {false, true}) {
        EXPECT_FALSE(f.save(explicit_save));
        ASSERT_TRUE(f.v().save_notice()) << explicit_save;
        EXPECT_NE(f.v().save_notice()->find("is a named pipe (FIFO), not a plain file, so nothing was written"),
                  std::string::npos)
            << *f.v().save_notice();
        EXPECT_TRUE(f.v().unsaved());
    }
}

}  // namespace
}  // namespace documents
