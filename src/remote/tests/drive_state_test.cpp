#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/drive_state.h"
#include "remote/ssh.h"

namespace {

namespace fs = std::filesystem;
using remote::DriveCondition;
using remote::NetworkDrive;
using remote::RemoteErrorKind;

const NetworkDrive served{
    .local = "/mnt/quillmarch-no-such-drive", .resolved = {}, .host = "box", .port = {}, .remote = "/srv"};

// The drive list is the process's: each test sets its own and leaves none.
struct DriveList {
    explicit DriveList(std::vector<NetworkDrive> drives) { remote::set_drives(std::move(drives)); }
    ~DriveList() { remote::set_drives({}); }
    DriveList(const DriveList&) = delete;
    DriveList& operator=(const DriveList&) = delete;
};

// Every failure a look or a reading on a drive ends in, with the state and
// the words both tabs then show.
TEST(DriveState, each_failure_on_a_drive_is_told_in_one_set_of_words) {
    DriveList list({served});
    const fs::path on_drive = "/mnt/quillmarch-no-such-drive/repo";
    const std::string comes_back = "Its folder here shows the server's files again once the server answers.";
    struct Case {
        const char* what;
        base::Error failure;
        fs::path folder;
        DriveCondition condition;
        std::string sentence;
        std::optional<std::string> outlook;
        bool mounts_again;
    };
    const Case cases[] = {
        {"not mounted", base::Error(RemoteErrorKind::NotMounted, remote::not_mounted_sentence("box")), on_drive,
         DriveCondition::NotMounted, "The network drive box is not mounted.",
         "Its folder here shows nothing of the server until it is mounted again.", true},
        {"the deadline's own", remote::drive_not_answering(served), on_drive, DriveCondition::NotAnswering,
         "Cannot reach box: its network drive /mnt/quillmarch-no-such-drive does not answer", comes_back, false},
        // The same sentence with the mount's own failure under it: the mount answered.
        {"a mount that failed", remote::drive_not_answering(served).with_cause(base::Error("Input/output error")),
         on_drive, DriveCondition::ServerLost, remote::lost_server_sentence("box"), comes_back, false},
        {"git's run on the server", base::Error(RemoteErrorKind::Unreachable, "git status: ssh ended"), on_drive,
         DriveCondition::ServerLost, "The server box cannot be reached: the connection to it was lost.", comes_back,
         false},
        {"a changed key", base::Error(RemoteErrorKind::KeyChanged, "box's key is not the one trusted before."),
         on_drive, DriveCondition::KeyRefused, "box's key is not the one trusted before.", std::nullopt, false},
        {"a refused key", base::Error(RemoteErrorKind::KeyRefused, "box refused the key."), on_drive,
         DriveCondition::KeyRefused, "box refused the key.", std::nullopt, false},
        {"a failure of git itself", base::Error("fatal: bad object"), on_drive, DriveCondition::Answers, "",
         std::nullopt, false},
        {"unreachable off any drive", base::Error(RemoteErrorKind::Unreachable, "gone"), "/tmp/elsewhere",
         DriveCondition::Answers, "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const remote::DriveState state = remote::drive_state(c.failure, c.folder);
        EXPECT_EQ(state.condition, c.condition);
        EXPECT_EQ(state.sentence, c.sentence);
        EXPECT_EQ(state.outlook, c.outlook);
        EXPECT_EQ(state.mounts_again(), c.mounts_again);
        EXPECT_EQ(state.answers(), state.sentence.empty());
    }
    EXPECT_EQ(remote::unanswered_state(served), remote::drive_state(remote::drive_not_answering(served), on_drive));
}

// A drive's folder with nothing mounted on it is looked at without a server:
// it is told as not mounted, with the drive to mount again; a folder on no
// drive answers without a look.
TEST(DriveState, a_look_tells_a_bare_drive_folder_as_not_mounted) {
    const fs::path bare = fs::temp_directory_path() / ("quillmarch-bare-drive-" + std::to_string(::getpid()));
    fs::create_directories(bare);
    NetworkDrive drive = served;
    drive.local = bare.string();
    {
        DriveList list({drive});
        const remote::DriveState state = remote::look_at_drive(bare);
        EXPECT_EQ(state.condition, DriveCondition::NotMounted);
        EXPECT_EQ(state.sentence, remote::not_mounted_sentence("box"));
        EXPECT_EQ(state.drive, drive);
        EXPECT_TRUE(state.mounts_again());
        EXPECT_TRUE(remote::look_at_drive(fs::temp_directory_path()).answers());
    }
    fs::remove_all(bare);
}

// The drive's words are made in this component alone: a tab that words a
// drive itself drifts from the others, as the Files tree once copied the Git
// tab's sentences, and a view that words what comes once a drive answers
// may tell the user to ask for what it fills in by itself.
TEST(DriveState, no_view_words_a_drive_itself) {
    static const std::regex worded(
        R"re("(?:[^"\\\n]|\\.)*(?:is not mounted|its network drive|the connection to it was lost|Its folder here shows|(?:Ask again|fills in|may still be done) once it answers)(?:[^"\\\n]|\\.)*")re");
    static const std::regex own_sentence(R"re(drive_not_answering\([^;]*\)\s*\.message\(\))re");
    static const char* const words[] = {"not mounted",     "network drive",       "connection to it was lost",
                                        "Its folder here", "drive_not_answering", "once it answers"};
    const fs::path root = QM_SOURCE_DIR;
    std::size_t read = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        const std::string relative = fs::relative(path, root).string();
        if (relative.starts_with("remote/") || relative.find("/tests/") != std::string::npos) continue;
        ++read;
        const std::string text = (std::stringstream() << std::ifstream(path).rdbuf()).str();
        // The expressions are slow: only a file with a word of theirs is searched.
        const bool suspect = std::ranges::any_of(words, [&](const char* w) { return text.find(w) != text.npos; });
        if (!suspect) continue;
        std::smatch found;
        if (std::regex_search(text, found, worded))
            ADD_FAILURE() << relative << " words a drive itself: " << found.str()
                          << "; take the words from remote::DriveState";
        if (std::regex_search(text, found, own_sentence))
            ADD_FAILURE() << relative << " tells the deadline in its own way: " << found.str()
                          << "; remote::unanswered_state gives its words";
    }
    EXPECT_GT(read, 500u) << "the sources were not found at " << root;
}

}  // namespace
