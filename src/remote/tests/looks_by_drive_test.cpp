#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drive_map.h"
#include "platform/read_file.h"
#include "remote/looks_by_drive.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Two drives (folders declared drives, which the guard takes for drives
// whatever is mounted there) and a folder on this computer, with a real pool
// of two shared workers.
class TwoDrives : public ::testing::Test {
protected:
    TwoDrives() : top(fs::canonical(m_dir.path())) {
        for (const char* folder : {"one", "two", "here"}) {
            fs::create_directories(top / folder);
            std::ofstream(top / folder / "a.txt") << folder;
        }
        std::ofstream(top / "one" / "b.txt") << "one again";
        platform::set_declared_drives({{.root = (top / "one").string(), .name = "one:/srv", .lane = "one"},
                                       {.root = (top / "two").string(), .name = "two:/srv", .lane = "two"}});
    }
    ~TwoDrives() override { platform::set_declared_drives({}); }

    // What the file holds, and the drive whose thread read it ("" for none).
    static base::Result<std::string> read_noting_lane(const fs::path& file) {
        std::string text = QM_TRY(platform::read_named_file(file, 64));
        return text + " @" + platform::own_drive_lane();
    }

    qm_test::TempDir m_dir;
    fs::path top;
};

class TwoDrivesWithPool : public TwoDrives {
protected:
    void hold(const std::string& lane) {
        remote::drive_look_threads(app)->post(lane, [held = held] { held->acquire(); });
    }

    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    std::shared_ptr<std::binary_semaphore> held = std::make_shared<std::binary_semaphore>(0);
};

// Each drive's files are read on its own thread. With the second drive
// held, the first drive's thread is free, its files are read, and only the
// held drive's files answer with its sentence, at its own deadline.
TEST_F(TwoDrivesWithPool, each_drive_s_files_are_read_on_its_thread_and_a_held_drive_holds_only_its_own) {
    const std::vector<fs::path> files = {top / "here" / "a.txt", top / "one" / "a.txt", top / "two" / "a.txt",
                                         top / "one" / "b.txt"};
    hold("two");
    auto awaited = std::make_shared<remote::DrivesAwaited>();
    auto reading = remote::looks_by_drive(
        app, files, [files](std::size_t i) { return read_noting_lane(files[i]); }, awaited);
    reading = app.spawn(std::move(reading));
    // The first drive's thread answers while the second is held.
    auto beside = remote::look_at(app, top / "one", [file = top / "one" / "a.txt"] { return read_noting_lane(file); });
    std::optional<base::Result<std::string>> first = app.block_on(beside);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, "one @one");
    app.run_until_idle();
    EXPECT_TRUE(reading.is_pending());
    EXPECT_EQ(awaited->folders, (std::vector<fs::path>{top / "two" / "a.txt"}));

    app.advance_clock(remote::look_deadline);
    std::optional<remote::ByDrive<std::string>> read = app.block_on(reading);
    held->release();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->answers.size(), files.size());
    ASSERT_TRUE(read->answers[0] && read->answers[1] && read->answers[3]);
    EXPECT_EQ(*read->answers[0], "here @");
    EXPECT_EQ(*read->answers[1], "one @one");
    EXPECT_EQ(*read->answers[3], "one again @one");
    ASSERT_FALSE(read->answers[2]);
    const std::string sentence = read->answers[2].error().message();
    EXPECT_NE(sentence.find("Cannot reach two:/srv"), std::string::npos) << sentence;
    EXPECT_EQ(read->unanswered, top / "two" / "a.txt");
    EXPECT_TRUE(awaited->folders.empty());
}

// The one-lane form of such a job (a look on the first drive's thread that
// reads the second drive's file) is the guard's: it stops the checked build
// and is refused elsewhere. Work that must wait on both says so; work that
// goes through a door hands the second drive over to its own thread.
TEST_F(TwoDrives, a_look_from_one_drive_s_thread_at_another_drive_is_caught) {
    const fs::path far = top / "two" / "a.txt";
    auto one_lane = [&](auto look) {
        runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
        auto job = remote::look_at(app, top / "one", std::move(look));
        std::optional<base::Result<std::string>> answer = app.block_on(job);
        return answer ? *answer : base::Result<std::string>(base::fail(std::string("no answer")));
    };
    if (platform::looks_stop_when_refused()) {
        EXPECT_DEATH((void)one_lane([far] { return read_noting_lane(far); }),
                     "looked at .*two/a.txt on the network drive two:/srv .* from the thread of the network drive "
                     "one, which waits on that drive alone");
    } else {
        base::Result<std::string> refused = one_lane([far] { return read_noting_lane(far); });
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message().find("two:/srv"), std::string::npos);
    }

    base::Result<std::string> across = one_lane([far] {
        const platform::AcrossDrives both;
        return read_noting_lane(far);
    });
    ASSERT_TRUE(across) << across.error().with_causes();
    EXPECT_EQ(*across, "two @");

    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    auto handed = remote::look_handing_over(app, {top / "one"}, [far] { return read_noting_lane(far); });
    std::optional<base::Result<std::string>> answer = app.block_on(handed);
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error().with_causes() : "no answer");
    EXPECT_EQ(**answer, "two @two");
}

// A job handed to a drive's thread without a look (posted to its lane, or
// by a folder on it, as a folder held for the run is) runs as that drive's
// all the same: its own drive's file is read, and a meeting with a second
// drive is the guard's.
TEST_F(TwoDrives, a_job_posted_straight_onto_a_drive_s_thread_that_meets_another_drive_is_caught) {
    const fs::path far = top / "two" / "a.txt";
    auto posted = [&](bool by_folder, fs::path file) {
        runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
        std::shared_ptr<remote::DriveLookThreads> threads = remote::drive_look_threads(app);
        auto done = std::make_shared<std::promise<base::Result<std::string>>>();
        std::future<base::Result<std::string>> answer = done->get_future();
        auto job = [file = std::move(file), done] { done->set_value(read_noting_lane(file)); };
        if (by_folder) {
            if (!remote::post_on_drive_lane(top / "one", std::move(job)))
                return base::Result<std::string>(base::fail(std::string("not posted")));
        } else {
            threads->post("one", std::move(job));
        }
        return answer.get();
    };
    for (const bool by_folder : {false, true}) {
        SCOPED_TRACE(by_folder ? "posted by a folder on the drive" : "posted to the drive's lane");
        base::Result<std::string> own = posted(by_folder, top / "one" / "a.txt");
        ASSERT_TRUE(own) << own.error().with_causes();
        EXPECT_EQ(*own, "one @one");
        if (platform::looks_stop_when_refused()) {
            EXPECT_DEATH((void)posted(by_folder, far),
                         "looked at .*two/a.txt on the network drive two:/srv .* from the thread of the network "
                         "drive one, which waits on that drive alone");
        } else {
            base::Result<std::string> refused = posted(by_folder, far);
            ASSERT_FALSE(refused);
            EXPECT_NE(refused.error().message().find("two:/srv"), std::string::npos);
        }
    }
}

}  // namespace
