#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/beneath.h"
#include "platform/drive_answers.h"
#include "platform/drive_map.h"
#include "platform/read_file.h"
#include "platform/root.h"
#include "remote/look_handing_over.h"
#include "runtime/test_app.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A workspace on this computer with a drive inside it (a folder declared
// one, which the guard takes for a drive whatever is mounted there), and a
// real pool of two shared workers.
class BelowAWorkspace : public ::testing::Test {
protected:
    BelowAWorkspace() : ws(fs::canonical(m_dir.path()) / "ws") {
        fs::create_directories(ws / "nas");
        std::ofstream(ws / "nas" / "a.txt") << "on the drive";
        std::ofstream(ws / "b.txt") << "here";
        platform::set_declared_drives({{.root = (ws / "nas").string(), .name = "box:/srv", .lane = "box"}});
    }
    ~BelowAWorkspace() override { platform::set_declared_drives({}); }

    // A read of `file` beneath the workspace, noting the thread it ran on.
    auto read_below(fs::path file) {
        return [root = platform::Root::open(platform::NamedFolder::user_named(ws)).value(), file = std::move(file),
                on_lane = on_drive_thread]() -> base::Result<std::string> {
            *on_lane = platform::never_blocking_role() == nullptr;
            return platform::read_file_beneath(root, file, 64);
        };
    }

    qm_test::TempDir m_dir;
    fs::path ws;
    std::shared_ptr<std::atomic<bool>> on_drive_thread = std::make_shared<std::atomic<bool>>(false);
};

class BelowAWorkspaceWithPool : public BelowAWorkspace {
protected:
    // The drive's thread, kept busy until `release`.
    void hold_drive() {
        remote::drive_look_threads(app)->post("box", [held = held] { held->acquire(); });
    }
    void release() { held->release(); }

    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    std::shared_ptr<std::binary_semaphore> held = std::make_shared<std::binary_semaphore>(0);
};

// Asked on the shared workers (its lane chosen from the workspace folder),
// a read that meets the drive below goes on on the drive's own thread and
// answers with what is there, never with the drive's refusal.
TEST_F(BelowAWorkspaceWithPool, a_look_that_meets_a_drive_below_answers_from_the_drive_s_thread_and_a_change_says_so) {
    auto read = remote::look_handing_over(app, {ws}, read_below(ws / "nas" / "a.txt"));
    std::optional<base::Result<std::string>> answer = app.block_on(read);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << answer->error().with_causes();
    EXPECT_EQ(**answer, "on the drive");
    EXPECT_TRUE(*on_drive_thread);

    // A change is never run twice: the answer says why it was not.
    *on_drive_thread = false;
    auto change = remote::look_handing_over(app, {ws}, read_below(ws / "nas" / "a.txt"), remote::Handover::Once);
    std::optional<base::Result<std::string>> changed = app.block_on(change);
    ASSERT_TRUE(changed);
    ASSERT_FALSE(*changed);
    EXPECT_TRUE(changed->error().message().ends_with(
        "Part of what was asked may be done already, so it was not tried again there."))
        << changed->error().message();
    EXPECT_FALSE(*on_drive_thread);
}

// A look by name that walks into the drive below, as a walk of the
// workspace's subfolders does, is not given the drive's path up front: it
// is handed over all the same.
TEST_F(BelowAWorkspaceWithPool, a_look_by_name_that_walks_into_a_drive_below_answers_from_the_drive_s_thread) {
    auto read = remote::look_handing_over(app, {ws}, [file = ws / "nas" / "a.txt", on_lane = on_drive_thread] {
        *on_lane = platform::never_blocking_role() == nullptr;
        return platform::read_named_file(file, 64);
    });
    std::optional<base::Result<std::string>> answer = app.block_on(read);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << answer->error().with_causes();
    EXPECT_EQ(**answer, "on the drive");
    EXPECT_TRUE(*on_drive_thread);
}

// With the drive held, the answer is the drive's sentence by its deadline,
// worded for what the caller did; a look at the workspace's own files
// answers meanwhile.
TEST_F(BelowAWorkspaceWithPool, a_held_drive_answers_with_its_sentence_by_the_deadline_and_a_local_look_still_answers) {
    struct Row {
        const char* what;
        std::vector<fs::path> paths;
        remote::Handover handover;
        remote::Late late;
        const char* outcome;
    };
    using remote::Handover;
    using remote::Late;
    const Row rows[] = {
        {"a look handed over", {ws}, Handover::Again, Late::AskAgain, "Ask again once it answers."},
        {"a look whose list fills in", {ws}, Handover::Again, Late::FillsIn, "The list fills in once it answers."},
        {"a change behind the held look", {ws / "nas"}, Handover::Once, Late::FillsIn, "Nothing was changed."},
    };
    hold_drive();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto asked =
            remote::look_handing_over(app, row.paths, read_below(ws / "nas" / "a.txt"), row.handover, row.late);
        asked = app.spawn(std::move(asked));
        auto local = remote::look_handing_over(app, {ws}, read_below(ws / "b.txt"));
        std::optional<base::Result<std::string>> here = app.block_on(local);
        ASSERT_TRUE(here && *here);
        EXPECT_EQ(**here, "here");
        app.run_until_idle();
        EXPECT_TRUE(asked.is_pending());
        app.advance_clock(remote::look_deadline);
        std::optional<base::Result<std::string>> answer = app.block_on(asked);
        ASSERT_TRUE(answer);
        ASSERT_FALSE(*answer);
        const std::string sentence = answer->error().message();
        EXPECT_NE(sentence.find("Cannot reach box:/srv"), std::string::npos) << sentence;
        EXPECT_NE(sentence.find("does not answer"), std::string::npos) << sentence;
        EXPECT_TRUE(sentence.ends_with(row.outcome)) << sentence;
    }
    release();
}

// A walk that leaves out what it cannot read keeps what it found here when
// the drive below is held past its deadline, or waits for the drive when
// nobody waits for the walk.
TEST_F(BelowAWorkspaceWithPool, a_walk_keeps_what_it_found_here_beside_a_held_drive_s_sentence) {
    const auto walk = [ws = ws] {
        std::vector<std::string> read;
        for (const fs::path& file : {ws / "b.txt", ws / "nas" / "a.txt"})
            if (auto text = platform::read_named_file(file, 64)) read.push_back(*text);
        return read;
    };
    const std::vector<std::string> both{"here", "on the drive"};
    auto whole = remote::walk_handing_over(app, {ws}, walk);
    std::optional<remote::Walked<std::vector<std::string>>> answered = app.block_on(whole);
    ASSERT_TRUE(answered && answered->found);
    EXPECT_EQ(*answered->found, both);
    EXPECT_FALSE(answered->unanswered);

    hold_drive();
    auto told = remote::walk_handing_over(app, {ws}, walk);
    auto waited = remote::walk_handing_over(app, {ws}, walk, remote::WalkWait::Answer);
    auto filling = remote::walk_handing_over(app, {ws}, walk, remote::WalkWait::Deadline, {}, remote::Late::FillsIn);
    told = app.spawn(std::move(told));
    filling = app.spawn(std::move(filling));
    waited = app.spawn(std::move(waited));
    app.run_until_idle();
    app.advance_clock(remote::look_deadline);
    std::optional<remote::Walked<std::vector<std::string>>> partly = app.block_on(told);
    ASSERT_TRUE(partly && partly->found && partly->unanswered);
    EXPECT_EQ(*partly->found, std::vector<std::string>{"here"});
    EXPECT_TRUE(partly->unanswered->message().starts_with("Cannot reach box:/srv")) << partly->unanswered->message();
    EXPECT_TRUE(partly->unanswered->message().ends_with("Ask again once it answers."));
    std::optional<remote::Walked<std::vector<std::string>>> filled = app.block_on(filling);
    ASSERT_TRUE(filled && filled->unanswered);
    EXPECT_TRUE(filled->unanswered->message().ends_with("does not answer. The list fills in once it answers."))
        << filled->unanswered->message();
    EXPECT_TRUE(waited.is_pending());
    release();
    std::optional<remote::Walked<std::vector<std::string>>> late = app.block_on(waited);
    ASSERT_TRUE(late && late->found);
    EXPECT_EQ(*late->found, both);
    EXPECT_FALSE(late->unanswered);
}

// The deadline watches the drive, not the work: a run that is long while
// its drive answers (a large database copied from it) is waited for, and
// one whose drive falls silent part way is told so a deadline after its
// last answer, not after its start.
TEST_F(BelowAWorkspaceWithPool, a_long_run_is_waited_for_while_its_drive_answers_and_told_once_it_falls_silent) {
    using namespace std::chrono_literals;
    struct Row {
        const char* what;
        // Answers the run gets from its drive, six seconds apart, before it ends.
        int answers;
        bool ends;
    };
    const Row rows[] = {
        {"answering to the end", 3, true},
        {"silent after one answer", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto go = std::make_shared<std::counting_semaphore<>>(0);
        auto answered = std::make_shared<std::counting_semaphore<>>(0);
        auto run = remote::look_handing_over(app, {ws / "nas"}, [go, answered, n = row.answers] {
            for (int i = 0; i < n; ++i) {
                go->acquire();
                platform::drive_answered();
                answered->release();
            }
            go->acquire();
            return base::Result<std::string>("copied");
        });
        run = app.spawn(std::move(run));
        for (int i = 0; i < row.answers; ++i) {
            app.advance_clock(6s);
            go->release();
            answered->acquire();
            app.run_until_idle();
            EXPECT_TRUE(run.is_pending()) << "after answer " << i;
        }
        if (row.ends) {
            go->release();
            std::optional<base::Result<std::string>> answer = app.block_on(run);
            ASSERT_TRUE(answer && *answer) << (answer ? answer->error().message() : "none");
            EXPECT_EQ(**answer, "copied");
            continue;
        }
        app.advance_clock(remote::look_deadline - 1s);
        EXPECT_TRUE(run.is_pending());
        app.advance_clock(1s);
        std::optional<base::Result<std::string>> answer = app.block_on(run);
        go->release();
        ASSERT_TRUE(answer);
        ASSERT_FALSE(*answer);
        EXPECT_TRUE(answer->error().message().ends_with("does not answer. Ask again once it answers."))
            << answer->error().message();
    }
}

// A walk into a drive below the workspace meets it at every name it looks
// at, and the run is handed over once: one line says so.
TEST_F(BelowAWorkspaceWithPool, a_walk_that_meets_a_drive_at_many_names_logs_its_hand_over_once) {
    for (int i = 0; i < 5; ++i) std::ofstream(ws / "nas" / ("f" + std::to_string(i) + ".txt")) << i;
    qm_test::LogCapture log("info");
    auto walk = remote::look_handing_over(app, {ws}, [nas = ws / "nas"]() -> base::Result<std::string> {
        std::string read;
        // Each refused look is gone past, as a walk that lists what it can.
        for (int i = 0; i < 5; ++i)
            if (auto text = platform::read_named_file(nas / ("f" + std::to_string(i) + ".txt"), 8)) read += *text;
        read += platform::read_named_file(nas / "a.txt", 64).value_or("");
        return read;
    });
    std::optional<base::Result<std::string>> answer = app.block_on(walk);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, "01234on the drive");
    const std::string text = log.text();
    std::size_t lines = 0;
    for (std::size_t at = text.find("left to the drive's own thread"); at != std::string::npos;
         at = text.find("left to the drive's own thread", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
}

// A job of the shared workers that meets the drive and shows its refusal
// without handing the work over stops the checked build.
TEST_F(BelowAWorkspace, a_job_that_leaves_the_drive_it_met_is_caught) {
    auto bypass = [this] {
        // Its one thread runs the job, marked as the UI thread is.
        runtime::TestApp app;
        auto job = app.background().spawn(read_below(ws / "nas" / "a.txt"));
        return app.block_on(job);
    };
    if (platform::looks_stop_when_refused()) {
        EXPECT_DEATH((void)bypass(), "met the network drive box:/srv at .*nas/a.txt below a folder on this computer");
    } else {
        std::optional<base::Result<std::string>> answer = bypass();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
        EXPECT_FALSE(platform::take_drive_below());
    }
}

}  // namespace
