#include "platform/drive_answers.h"

#include <fcntl.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Counting final : platform::DriveAnswerWatch {
    void answered() override { ++count; }
    int count = 0;
};

// The reads a drive's deadline is reckoned from: each tells the watch of its
// thread, so that a long one on a drive that answers is never taken for a
// silent drive; with nobody watching they tell nobody.
TEST(DriveAnswers, a_read_a_copy_and_a_listing_tell_the_watch_of_their_thread) {
    qm_test::TempDir dir;
    const fs::path file = dir.write("a.txt", std::string(200'000, 'x'));
    const fs::path copy = dir.path() / "copy.txt";
    struct Row {
        const char* what;
        std::function<bool()> run;
    };
    const Row rows[] = {
        {"a file read whole", [&] { return platform::read_named_file(file, 1 << 20).has_value(); }},
        {"a copy",
         [&] {
             const platform::UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
             fs::remove(copy);
             const platform::UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
             return platform::copy_file_data(in.get(), out.get()) == 0;
         }},
        {"a folder's listing",
         [&] {
             const platform::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             return !platform::names_in_folder(folder.get()).empty();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Counting watch;
        {
            const platform::WatchingDriveAnswers watching(watch);
            ASSERT_TRUE(row.run());
        }
        EXPECT_GT(watch.count, 0);
        const int seen = watch.count;
        ASSERT_TRUE(row.run());
        EXPECT_EQ(watch.count, seen);
    }
}

}  // namespace
