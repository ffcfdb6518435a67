#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "documents/disk.h"
#include "platform/folders.h"
#include "platform/root.h"
#include "platform/unique_fd.h"
#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"

namespace documents {
namespace {

namespace fs = std::filesystem;
using qm_test::TempDir;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string with_zero_at(std::size_t size, std::size_t at) {
    std::string bytes(size, 'a');
    bytes[at] = '\0';
    return bytes;
}

const char* kind_of(const LoadOutcome& outcome) {
    if (std::holds_alternative<load::Text>(outcome)) return "text";
    if (std::holds_alternative<load::Binary>(outcome)) return "binary";
    if (std::holds_alternative<load::TooLarge>(outcome)) return "large";
    return "unreadable";
}

TEST(LoadFile, decides_text_binary_large_or_unreadable_from_the_bytes) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* kind;
    };
    const Case cases[] = {
        {"empty", "", "text"},
        {"at_the_limit", std::string(text_limit, 'x'), "text"},
        {"one_byte_over", std::string(text_limit + 1, 'x'), "large"},
        {"zero_at_8191", with_zero_at(9000, 8191), "binary"},
        {"zero_at_8192", with_zero_at(9000, 8192), "text"},
        {"zero_early_in_a_large_file", with_zero_at(text_limit + 10, 100), "binary"},
        {"utf16_with_its_mark", std::string("\xFF\xFEh\0i\0", 6), "binary"},
    };
    for (const Case& c : cases) {
        auto outcome = load_file(dir.write(c.name, c.bytes));
        EXPECT_STREQ(kind_of(outcome), c.kind) << c.name;
    }
    auto large = load_file(dir.path() / "one_byte_over");
    EXPECT_EQ(std::get<load::TooLarge>(large).size, text_limit + 1);
}

TEST(LoadFile, keeps_line_endings_drops_the_byte_order_mark_into_a_flag_and_shows_bad_utf8_lossy) {
    TempDir dir;
    auto mixed = load_file(dir.write("mixed", "a\r\nb\nc\r\n"));
    EXPECT_EQ(std::get<load::Text>(mixed).text, "a\r\nb\nc\r\n");
    EXPECT_FALSE(std::get<load::Text>(mixed).lossy);

    auto marked = std::get<load::Text>(load_file(dir.write("bom", "\xEF\xBB\xBFhello")));
    EXPECT_TRUE(marked.bom);
    EXPECT_EQ(marked.text, "hello");

    auto bad = std::get<load::Text>(load_file(dir.write("latin1", "caf\xE9!")));
    EXPECT_TRUE(bad.lossy);
    EXPECT_EQ(bad.text, "caf\xEF\xBF\xBD!");
    ASSERT_TRUE(bad.stamp);
    EXPECT_EQ(bad.stamp->len, 5u);
}

TEST(LoadFile, follows_links_and_never_opens_a_folder_a_fifo_or_a_missing_file) {
    TempDir dir;
    dir.write("real.txt", "through the link");
    fs::create_symlink(dir.path() / "real.txt", dir.path() / "link.txt");
    EXPECT_EQ(std::get<load::Text>(load_file(dir.path() / "link.txt")).text, "through the link");

    dir.mkdir("folder");
    EXPECT_EQ(std::get<load::Unreadable>(load_file(dir.path() / "folder")).message, "Not a regular file");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    // A read would block forever; the load answers at once.
    EXPECT_EQ(std::get<load::Unreadable>(load_file(dir.path() / "pipe")).message, "Not a regular file");
    EXPECT_EQ(std::get<load::Unreadable>(load_file(dir.path() / "missing")).message, "No such file or directory");
}

TEST(LoadFile, reads_to_the_end_whatever_the_size_says_and_a_grown_file_is_large) {
    // procfs reports a size of 0 for files that hold text.
    auto status = std::get<load::Text>(load_file("/proc/self/status"));
    EXPECT_NE(status.text.find("Name:"), std::string::npos);

    // A file that grows past the limit while it is read: the stat said text,
    // the read finds more.
    TempDir dir;
    const fs::path file = dir.write("growing", "start");
    std::thread grower([&] {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << std::string(text_limit + 100, 'g');
    });
    grower.join();
    EXPECT_STREQ(kind_of(load_file(file)), "large");
}

SaveRequest request_for(const fs::path& path, std::string text, std::optional<DiskStamp> stamp, bool explicit_save) {
    return SaveRequest{.path = path,
                       .within = platform::Unconfined{path},
                       .text = editor::Rope(text),
                       .stamp = stamp,
                       .explicit_save = explicit_save};
}

Within beneath(const fs::path& folder) {
    auto root = platform::Root::open(platform::NamedFolder::user_named(folder));
    if (!root) {
        ADD_FAILURE() << root.error().message();
        return platform::Unconfined{folder};
    }
    return *std::move(root);
}

// A workspace's folder is reached from the root the workspace model holds,
// never opened by its path; a lone file's own folder is opened as named.
TEST(DocumentHome, a_workspace_home_is_reached_from_its_held_root_and_a_lone_files_folder_as_named) {
    TempDir dir;
    const fs::path ws = dir.mkdir("ws");
    const base::Result<Within> unheld = open_home(InWorkspace{ws});
    ASSERT_FALSE(unheld);
    EXPECT_TRUE(unheld.error().is(platform::PlatformErrorKind::Refused)) << unheld.error().with_causes();
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(ws)));
    fs::create_directory(ws / "sub");
    const base::Result<Within> below = open_home(InWorkspace{ws / "sub"});
    ASSERT_TRUE(below) << below.error().with_causes();
    EXPECT_EQ(std::get<platform::Root>(*below).path(), ws / "sub");
    // A folder below the workspace an agent made a link out is not reached.
    fs::create_directory_symlink(dir.mkdir("outside"), ws / "out");
    EXPECT_FALSE(open_home(InWorkspace{ws / "out"}));
    EXPECT_TRUE(open_home(LoneFileFolder::of_file(dir.mkdir("alone") / "a.txt")));
    EXPECT_EQ(home_folder(LoneFileFolder::of_file(dir.path() / "alone" / "a.txt")), dir.path() / "alone");
    EXPECT_EQ(home_folder(platform::Unconfined{dir.path() / "own.txt"}), fs::path());
}

TEST(SaveFile, writes_only_over_the_file_it_read_and_tells_a_change_or_a_deletion) {
    TempDir dir;
    const fs::path file = dir.write("notes.md", "first");
    const auto stamp = stamp_of(file);
    ASSERT_TRUE(stamp);

    // Another program writes it (a different length, so a coarse clock cannot hide it).
    dir.write("notes.md", "changed elsewhere");
    for (bool explicit_save : {false, true}) {
        auto outcome = save_file(request_for(file, "mine", stamp, explicit_save));
        ASSERT_TRUE(std::holds_alternative<save::Changed>(outcome)) << explicit_save;
        EXPECT_EQ(std::get<save::Changed>(outcome).stamp, stamp_of(file));
    }
    EXPECT_EQ(contents(file), "changed elsewhere");

    // With the disk's stamp the save writes.
    auto saved = save_file(request_for(file, "mine", stamp_of(file), true));
    ASSERT_TRUE(std::holds_alternative<save::Saved>(saved));
    EXPECT_EQ(std::get<save::Saved>(saved).stamp, stamp_of(file));
    EXPECT_EQ(contents(file), "mine");

    // Deleted: an automatic save writes nothing, an explicit one makes it again.
    const auto before_delete = stamp_of(file);
    fs::remove(file);
    EXPECT_TRUE(std::holds_alternative<save::Gone>(save_file(request_for(file, "again", before_delete, false))));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(std::holds_alternative<save::Saved>(save_file(request_for(file, "again", before_delete, true))));
    EXPECT_EQ(contents(file), "again");

    // A new file (no stamp at load) is simply made.
    EXPECT_TRUE(std::holds_alternative<save::Saved>(
        save_file(request_for(dir.path() / "new.txt", "fresh", std::nullopt, false))));
    EXPECT_EQ(contents(dir.path() / "new.txt"), "fresh");
}

TEST(SaveFile, keeps_the_mode_the_link_and_the_byte_order_mark_and_leaves_no_temporary_file) {
    TempDir dir;
    const fs::path script = dir.write("real/run.sh", "#!/bin/sh\necho old\n", 0755);
    fs::create_symlink(script, dir.path() / "run.sh");
    const fs::path link = dir.path() / "run.sh";

    SaveRequest request = request_for(link, "#!/bin/sh\necho new\n", stamp_of(link), false);
    request.bom = true;
    ASSERT_TRUE(std::holds_alternative<save::Saved>(save_file(request)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(script), "\xEF\xBB\xBF#!/bin/sh\necho new\n");
    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() / "real")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"run.sh"});
}

// An agent that put a link where the save's temporary file used to go
// (".NAME.PID.quillmarch") never gets the file it points to written, and the
// document's file stays a regular file.
TEST(SaveFile, a_link_planted_at_the_old_temporary_name_is_never_written_through) {
    TempDir outside;
    TempDir project;
    const fs::path victim = outside.write("victim2.txt", "outside");
    const fs::path notes = project.write("notes.txt", "old");
    fs::create_symlink(victim, project.path() / (".notes.txt." + std::to_string(::getpid()) + ".quillmarch"));
    for (const bool existing : {true, false}) {
        const fs::path path = existing ? notes : project.path() / "new.txt";
        if (!existing)
            fs::create_symlink(victim, project.path() / (".new.txt." + std::to_string(::getpid()) + ".quillmarch"));
        auto saved = save_file(request_for(path, "new", stamp_of(path), true));
        ASSERT_TRUE(std::holds_alternative<save::Saved>(saved)) << path;
        EXPECT_EQ(contents(victim), "outside");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(contents(path), "new");
    }
}

// A link at the document's own name that was there when it was read and
// stays inside the workspace stays a link; one that leads out of it, or
// that was put there since, is asked about and nothing is written.
TEST(SaveFile, a_link_at_the_name_is_followed_only_where_it_led_inside_the_workspace) {
    TempDir dir;
    const fs::path p = dir.mkdir("P");
    const fs::path victim = dir.write("O/victim.txt", "outside");
    dir.write("P/real.txt", "inside");
    fs::create_symlink(p / "real.txt", p / "kept.txt");
    fs::create_symlink(victim, p / "out.txt");
    dir.write("P/swapped.txt", "mine");
    const auto swapped_place = place_of(p / "swapped.txt", beneath(p));
    fs::remove(p / "swapped.txt");
    fs::create_symlink(victim, p / "swapped.txt");
    struct Case {
        const char* name;
        std::optional<fs::path> place;
        bool written;
    };
    for (const Case& c :
         {Case{"kept.txt", place_of(p / "kept.txt", beneath(p)), true},
          Case{"out.txt", place_of(p / "out.txt", beneath(p)), false}, Case{"swapped.txt", swapped_place, false}}) {
        SaveRequest request = request_for(p / c.name, "new", stamp_of(p / c.name), true);
        request.place = c.place;
        request.within = beneath(p);
        const SaveOutcome outcome = save_file(request);
        if (c.written) {
            EXPECT_TRUE(std::holds_alternative<save::Saved>(outcome)) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<save::Moved>(outcome)) << c.name;
            EXPECT_EQ(std::get<save::Moved>(outcome).place, victim) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_symlink(p / "kept.txt"));
    EXPECT_EQ(contents(p / "real.txt"), "new");
    EXPECT_EQ(contents(victim), "outside");
}

TEST(SaveFile, refuses_a_read_only_file_and_writes_in_place_where_no_file_can_be_made) {
    TempDir dir;
    const fs::path locked = dir.write("locked.txt", "keep me", 0444);
    auto refused = save_file(request_for(locked, "overwritten", stamp_of(locked), true));
    ASSERT_TRUE(std::holds_alternative<save::Failed>(refused));
    EXPECT_EQ(std::get<save::Failed>(refused).message, "The file is read-only.");
    EXPECT_EQ(contents(locked), "keep me");

    // A folder nobody may add to: the temporary file cannot be made there.
    // Root may add to any folder, so the in-place road is then not reached.
    const fs::path sealed = dir.write("sealed/file.txt", "old");
    ::chmod((dir.path() / "sealed").c_str(), 0555);
    auto saved = save_file(request_for(sealed, "new", stamp_of(sealed), true));
    ::chmod((dir.path() / "sealed").c_str(), 0755);
    ASSERT_TRUE(std::holds_alternative<save::Saved>(saved));
    EXPECT_EQ(contents(sealed), "new");
}

// Runs `body` as a user who may not add to a folder made read-only: root may
// add to any folder, so as root it runs in a child that gives root up.
// Answers what `body` answers.
int as_plain_user(const std::function<int()>& body) {
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 101;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

// A file of the workspace hard-linked to a file outside, in a folder where
// no temporary file can be made: the in-place save asks first and leaves
// the outside file as it was; a file of one name is written in place.
TEST(SaveFile, an_in_place_save_into_a_file_of_other_names_asks_first) {
    TempDir dir;
    const fs::path root = dir.path() / "P";
    const fs::path victim = dir.write("O/victim", "outside");
    const fs::path linked = root / "ro/h.txt";
    const fs::path single = dir.write("P/ro/single.txt", "one");
    fs::create_hard_link(victim, linked);
    if (::geteuid() == 0) {
        ::chmod(dir.path().c_str(), 0755);
        ::chmod((dir.path() / "O").c_str(), 0755);
        for (const fs::path& path : {root, root / "ro", victim, single})
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ::chmod((root / "ro").c_str(), 0555);
    enum : int { Saved = 1, Shared, Other };
    const auto save = [&](const fs::path& file, bool confirmed) {
        return as_plain_user([&] {
            SaveRequest request = request_for(file, "mine", stamp_of(file), true);
            request.within = beneath(root);
            if (confirmed) {
                struct stat st {};
                if (::stat(file.c_str(), &st) != 0) return int(Other);
                request.shared_confirmed =
                    FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            }
            const SaveOutcome outcome = save_file(request);
            if (std::holds_alternative<save::Saved>(outcome)) return int(Saved);
            if (const auto* shared = std::get_if<save::Shared>(&outcome))
                return shared->file == request.shared_confirmed ? int(Other) : int(Shared);
            return int(Other);
        });
    };
    EXPECT_EQ(save(linked, false), Shared);
    EXPECT_EQ(contents(victim), "outside");
    EXPECT_EQ(save(single, false), Saved);
    EXPECT_EQ(contents(single), "mine");
    // Once the user was asked about this very file, the save writes it.
    EXPECT_EQ(save(linked, true), Saved);
    EXPECT_EQ(contents(victim), "mine");
    ::chmod((root / "ro").c_str(), 0755);
}

// Runs `body` in a child process, as a user who may not add to a folder
// made read-only when `plain_user`, else with a tmpfs mounted at `small`
// that it alone sees (options `small_options`). Answers what `body`
// answers, 200 when no such mount can be made here.
int in_child(bool plain_user, const fs::path& small, const char* small_options, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (plain_user && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        if (!small.empty()) {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (uid != 0) {
                if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(200);
                const auto put = [](const char* file, const std::string& line) { std::ofstream(file) << line; };
                put("/proc/self/setgroups", "deny");
                put("/proc/self/uid_map", fmt::format("0 {} 1", uid));
                put("/proc/self/gid_map", fmt::format("0 {} 1", gid));
            } else if (::unshare(CLONE_NEWNS) != 0) {
                ::_exit(200);
            }
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(200);
            if (::mount("qm-small", small.c_str(), "tmpfs", 0, small_options) != 0) ::_exit(200);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 101;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

// A save that finds no room, for a temporary file or in place, leaves the
// file byte for byte and its stamp as it was, so that the save after room
// came back writes instead of telling a change on disk.
TEST(SaveFile, a_save_without_room_leaves_the_file_whole_and_the_next_save_writes) {
    std::string old_text;
    for (int line = 0; old_text.size() < 32'000; ++line) old_text += fmt::format("line {:05} of the old text\n", line);
    const std::string new_text = old_text + old_text;
    enum : int { Fine = 0, NotFailed = 1, Cut, Restamped, NotSaved, Unwritten };
    // Saves the doubled text into `file` while `make_room` is not yet run,
    // then again after it with the stamp read before.
    const auto save_twice = [&](const fs::path& file, const std::function<void()>& make_room) {
        const auto stamp = stamp_of(file);
        const SaveOutcome refused = save_file(request_for(file, new_text, stamp, true));
        if (!std::holds_alternative<save::Failed>(refused)) return int(NotFailed);
        if (contents(file) != old_text) return int(Cut);
        if (stamp_of(file) != stamp) return int(Restamped);
        make_room();
        if (!std::holds_alternative<save::Saved>(save_file(request_for(file, new_text, stamp, true))))
            return int(NotSaved);
        return contents(file) == new_text ? int(Fine) : int(Unwritten);
    };

    {
        SCOPED_TRACE("in place, where no file can be made, past the size a process may write");
        TempDir dir;
        const fs::path file = dir.write("sealed/big.txt", old_text);
        if (::geteuid() == 0) {
            ::chmod(dir.path().c_str(), 0755);
            for (const fs::path& path : {dir.path() / "sealed", file})
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        ::chmod((dir.path() / "sealed").c_str(), 0555);
        const int answer = in_child(true, {}, nullptr, [&] {
            qm_test::FileSizeLimit limit(old_text.size() + 100);
            if (!limit.set()) return 103;
            return save_twice(file, [&] { limit.lift(); });
        });
        ::chmod((dir.path() / "sealed").c_str(), 0755);
        EXPECT_EQ(answer, Fine);
    }
    {
        SCOPED_TRACE("a full disk: no inode and no block left for a temporary file");
        TempDir dir;
        const fs::path mount = dir.mkdir("small");
        const int answer = in_child(false, mount, "size=128k,nr_inodes=16,mode=0755", [&] {
            const fs::path file = mount / "big.txt";
            std::ofstream(file, std::ios::binary) << old_text;
            std::vector<fs::path> fillers;
            for (int i = 0;; ++i) {
                const fs::path filler = mount / fmt::format("f{}", i);
                platform::UniqueFd fd(::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
                if (!fd) break;
                fillers.push_back(filler);
                const std::string block(4096, 'x');
                while (::write(fd.get(), block.data(), block.size()) > 0) {
                }
            }
            if (!platform::out_of_room(mount)) return 104;
            return save_twice(file, [&] {
                for (const fs::path& filler : fillers) ::unlink(filler.c_str());
            });
        });
        if (answer == 200) GTEST_SKIP() << "No small file system can be mounted here.";
        EXPECT_EQ(answer, Fine);
    }
}

}  // namespace
}  // namespace documents
