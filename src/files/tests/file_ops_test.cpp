/*
 * Runs copying, moving, naming, creating, renaming and trashing on real temporary folders, and
 * checks both the disk and the error sentences. The roots are held before they are opened, and an
 * operation is expected to refuse a path that leads out of them. In the tests with a second
 * thread, a folder and a link trade places while operations run, so what counts is the state of
 * the outside folder afterwards. The trash is found through XDG_DATA_HOME, which belongs to the
 * whole process: those tests save it, point it at a temporary folder and put it back.
 */
#include "files/file_ops.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/root.h"
#include "test_support/environment.h"
#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing reads as an empty string, so a comparison with expected content fails
// instead of throwing.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The roots of workspace folders held as the workspace model holds them.
files::Roots held_roots(const std::vector<fs::path>& folders) {
    // Holding comes first because open_roots refuses a folder that no workspace holds. EXPECT is
    // used since a function that returns a value cannot use ASSERT.
    for (const fs::path& folder : folders) EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder)));
    return files::open_roots(folders).value();
}

TEST(FileOps, copy_names_count_up_and_keep_the_extension) {
    qm_test::TempDir dir;
    struct Row {
        const char* name;
        const char* first;
        const char* second;
    };
    // Only the last extension is split off, so "archive.tar.gz" gets its " copy" before ".gz", and
    // the dot that begins ".env" starts no extension.
    const Row rows[] = {
        {"report.md", "report copy.md", "report copy 2.md"},
        {".env", ".env copy", ".env copy 2"},
        {"archive.tar.gz", "archive.tar copy.gz", "archive.tar copy 2.gz"},
        {"Makefile", "Makefile copy", "Makefile copy 2"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(files::unique_copy_name(dir.path(), row.name), row.first);
        // Taking the first name on disk is what pushes the next call on to number 2.
        dir.write(row.first);
        EXPECT_EQ(files::unique_copy_name(dir.path(), row.name), row.second);
    }
}

TEST(FileOps, copies_keep_mode_and_times_and_links_stay_links) {
    qm_test::TempDir dir;
    auto tool = dir.write("assets/bin/tool", "#!/bin/sh\n", 0750);
    // The first entry is the access time, the second the modification time; its 500 nanoseconds
    // show whether a copy keeps more than whole seconds.
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tool.c_str(), times, 0), 0);
    // A copy that followed links would fail on this one, which has no target, and would turn
    // "to-bin" into a second real folder.
    fs::create_symlink("missing-target", dir.path() / "assets" / "dangling");
    fs::create_symlink("bin", dir.path() / "assets" / "to-bin");

    auto copy = files::duplicate(dir.path() / "assets", held_roots({dir.path()}));
    ASSERT_TRUE(copy.has_value()) << copy.error().with_causes();
    EXPECT_EQ(*copy, dir.path() / "assets copy");
    struct stat st;
    ASSERT_EQ(::stat((*copy / "bin" / "tool").c_str(), &st), 0);
    // The mask cuts off the file type bits and leaves the permission bits with set-user, set-group
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_EQ(read(*copy / "bin" / "tool"), "#!/bin/sh\n");
    EXPECT_TRUE(fs::is_symlink(*copy / "dangling"));
    EXPECT_EQ(fs::read_symlink(*copy / "dangling"), "missing-target");
    EXPECT_TRUE(fs::is_symlink(*copy / "to-bin"));
}

TEST(FileOps, a_copy_that_fails_half_way_keeps_what_it_copied_and_says_so) {
    qm_test::TempDir dir;
    dir.write("src/a.txt", "a");
    // A socket cannot be opened for reading, whoever runs the test.
    auto socket_path = dir.path() / "src" / "z.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short, so the path always ends in a zero
    // byte.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding makes the socket's entry on disk, and closing the descriptor leaves it there for the
    // copy to meet.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    auto copied = files::copy_recursive(dir.path() / "src", dir.path() / "dst", held_roots({dir.path()}));
    ASSERT_FALSE(copied.has_value());
    auto text = copied.error().with_causes();
    // The message has two layers: the outer one tells where the partial copy stays, the cause
    // below it names the entry that stopped it.
    EXPECT_NE(text.find("stopped half-way; what was copied stays at " + (dir.path() / "dst").string()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(socket_path.string() + " is a socket, which cannot be copied"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_directory(dir.path() / "dst"));
}

TEST(FileOps, a_file_copied_in_part_is_removed_and_the_reason_told) {
    qm_test::TempDir dir;
    // 256 KiB is 64 times the 4096 bytes the child may write, so the copy is bound to fail after
    // it has begun.
    const fs::path file = dir.write("big.bin", std::string(256 * 1024, 'x'));
    // Past the size a process may write, as on a full disk, in a child so
    // that the limit stays there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Each way out of the child has its own code: 10 the limit was not set, 11 the copy succeeded,
    // 12 the partial file stayed, 13 another reason was given. _exit skips destructors, so the
    // child does not delete the folder the parent still uses.
    if (child == 0) {
        const qm_test::FileSizeLimit limit(4096);
        if (!limit.set()) ::_exit(10);
        auto copy = files::duplicate(file, held_roots({dir.path()}));
        if (copy) ::_exit(11);
        if (fs::exists(dir.path() / "big copy.bin")) ::_exit(12);
        // The system's text for EFBIG, the error of a write past the size limit.
        if (copy.error().with_causes().find("File too large") == std::string::npos) {
            std::fprintf(stderr, "%s\n", copy.error().with_causes().c_str());
            ::_exit(13);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, as the one for passing the file size limit does by
    // default, so that case fails here and not as a strange exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(file).size(), 256u * 1024);
}

TEST(FileOps, transfers_check_every_source_before_touching_any) {
    qm_test::TempDir dir;
    // Two sources with the same last name from different folders: a move of both into one place is
    // refused, a copy of both is not.
    auto a = dir.write("one/README.md", "1");
    auto b = dir.write("two/README.md", "2");
    auto x = dir.write("x.txt", "x");
    dir.write("full/a.txt", "old");
    auto a_txt = dir.write("a.txt", "new");
    auto into = dir.mkdir("into");

    using files::Transfer;
    struct Row {
        std::vector<fs::path> sources;
        fs::path destination;
        Transfer how;
        std::string error;  // empty: success
    };
    // Each row must fail as a whole. "one/lib" is never created, so the check for a folder put
    // inside itself cannot rely on the destination being there. In the second row either file
    // alone could move; only the pair clashes.
    const std::vector<Row> rows = {
        {{dir.path() / "one"},
         dir.path() / "one" / "lib",
         Transfer::Move,
         "cannot put " + (dir.path() / "one").string() + " inside itself"},
        {{a, b}, into, Transfer::Move, "two of these are named README.md"},
        {{a_txt}, dir.path() / "full", Transfer::Move, "a.txt already exists in " + (dir.path() / "full").string()},
        {{fs::path("/")}, into, Transfer::Copy, "cannot put / inside itself"},
    };
    const files::Roots roots = held_roots({dir.path()});
    for (const auto& row : rows) {
        auto result = files::transfer(row.sources, row.destination, row.how, roots);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().with_causes(), row.error);
    }
    // `a` was the first source of the refused pair, so its presence shows that the clash was found
    // before anything moved.
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(a_txt));
    EXPECT_FALSE(fs::exists(into / "README.md"));

    // The same pair as a copy: the first takes "README.md" and the second is given the next free
    // copy name. Results come in the order of the sources.
    auto copied = files::transfer({a, b}, into, Transfer::Copy, roots);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ((*copied)[1].second, into / "README copy.md");
    EXPECT_EQ(read(into / "README copy.md"), "2");

    // Moving a file into the folder it is already in succeeds and changes nothing, so old and new
    // path are equal. Copying it there makes a copy beside it.
    auto in_place = files::transfer({x}, dir.path(), Transfer::Move, roots);
    ASSERT_TRUE(in_place.has_value());
    EXPECT_EQ((*in_place)[0], std::pair(x, x));
    auto beside = files::transfer({x}, dir.path(), Transfer::Copy, roots);
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ((*beside)[0].second, dir.path() / "x copy.txt");
}

TEST(FileOps, a_move_to_another_file_system_copies_then_removes) {
    qm_test::TempDir dir;
    struct stat here, shm;
    // On one device a plain rename would do the move and the copying path would not be reached, so
    // the test is skipped.
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    // mkdtemp writes the final name over the X's, so it needs a string it can change, and the path
    // is built only afterwards.
    std::string pattern = "/dev/shm/qm-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path other(pattern);
    auto source = dir.write("tree/deep/f.txt", "moved");
    auto moved = files::transfer({dir.path() / "tree"}, other, files::Transfer::Move, held_roots({dir.path(), other}));
    ASSERT_TRUE(moved.has_value()) << moved.error().with_causes();
    EXPECT_EQ(read(other / "tree" / "deep" / "f.txt"), "moved");
    EXPECT_FALSE(fs::exists(dir.path() / "tree"));
    // This folder lies outside the TempDir, which therefore does not remove it.
    fs::remove_all(other);
}

TEST(FileOps, names_are_checked_as_both_common_desktop_systems_allow) {
    using files::Separators;
    struct Row {
        const char* name;
        Separators separators;
        std::optional<std::string> message;
    };
    const std::string plain = "Use a plain name, without `..` or empty parts.";
    const std::string reserved = "A name cannot contain < > : \" | ? or *.";
    // Spaces around a name are ignored, so "   " counts as empty. Allowing separators allows "/"
    // only: a backslash is still refused, with a sentence that no longer mentions "/". Then each
    // part between slashes is judged, so "a/" fails for its empty last part.
    const Row rows[] = {
        {"  notes.md ", Separators::Refused, std::nullopt},
        {"   ", Separators::Refused, "Type a name."},
        {"a/b", Separators::Refused, "A name cannot contain / or \\."},
        {"a\\b", Separators::Refused, "A name cannot contain / or \\."},
        {"a/b.txt", Separators::Allowed, std::nullopt},
        {"a\\b", Separators::Allowed, "A name cannot contain \\."},
        {"what?", Separators::Refused, reserved},
        {"a:b", Separators::Allowed, reserved},
        {"x<y", Separators::Refused, reserved},
        {"..", Separators::Refused, plain},
        {".", Separators::Refused, plain},
        {"a//b", Separators::Allowed, plain},
        {"/abs", Separators::Allowed, plain},
        {"a/../b", Separators::Allowed, plain},
        {"a/", Separators::Allowed, plain},
        {".hidden", Separators::Refused, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(files::check_name(row.name, row.separators), row.message) << row.name;
    // The length is given because a view made from the bare literal would end at the zero byte and
    // see only "a".
    EXPECT_EQ(files::check_name(std::string_view("a\0b", 3), Separators::Refused),
              "A name cannot contain that character.");
}

TEST(FileOps, create_and_rename_refuse_what_is_there) {
    qm_test::TempDir dir;
    const platform::Root root = platform::Root::open(platform::NamedFolder::user_named(dir.path())).value();
    // The spaces around the name are dropped and the folder "docs" is made on the way.
    auto made = files::create_file(root, dir.path(), " docs/new.md ");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, dir.path() / "docs" / "new.md");
    auto again = files::create_file(root, dir.path(), "docs/new.md");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "docs/new.md already exists");
    ASSERT_TRUE(files::create_folder(root, dir.path(), "a/b").has_value());
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));

    dir.write("docs/other.md");
    auto taken = files::rename_entry(root, *made, "other.md");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().message(), "other.md already exists here");
    // On a file system that ignores case, "New.md" is found to exist because it is the same file;
    // the rename must not be refused for that.
    auto renamed = files::rename_entry(root, *made, "New.md");  // a change of case only
    ASSERT_TRUE(renamed.has_value());
    EXPECT_TRUE(fs::exists(dir.path() / "docs" / "New.md"));
    // "/" has no name within a parent, so there is nothing to rename or to derive a copy's name
    // from.
    EXPECT_EQ(files::rename_entry(root, "/", "x").error().message(), "cannot rename this");
    EXPECT_EQ(files::duplicate("/", {root}).error().message(), "cannot duplicate this");
}

// A rename in the workspace goes through the folder reached beneath it: a
// folder made a link out is refused and the file outside keeps its name.
TEST(FileOps, a_rename_in_the_workspace_never_renames_through_a_link_out) {
    qm_test::TempDir dir;
    qm_test::TempDir away;
    const fs::path victim = away.write("victim.txt", "outside");
    // Through this link the victim is reachable as "sub/victim.txt", a path that looks as if it
    // lay in the workspace.
    fs::create_directory_symlink(away.path(), dir.path() / "sub");
    const platform::Root root = platform::Root::open(platform::NamedFolder::user_named(dir.path())).value();
    auto refused = files::rename_entry(root, dir.path() / "sub" / "victim.txt", "taken.txt");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("leads outside"), std::string::npos) << refused.error().message();
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_FALSE(fs::exists(away.path() / "taken.txt"));
    // The same call in an ordinary folder of the same root works, so the refusal above comes from
    // the link.
    dir.write("in/a.txt");
    auto renamed = files::rename_entry(root, dir.path() / "in" / "a.txt", "b.txt");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_TRUE(fs::exists(dir.path() / "in" / "b.txt"));
}

// A workspace whose folder "sub" trades places with a link to an outside
// folder in a loop, while the tree's moves, trashing and new entries run on
// it: the outside folder keeps its one file, and gets nothing new. A link
// out that stays put is refused with the contained path's sentence.
TEST(FileOps, moves_trashing_and_new_entries_never_follow_a_link_swapped_in_on_the_way) {
    qm_test::TempDir dir;
    qm_test::TempDir away;
    qm_test::TempDir data;
    const fs::path top = dir.path();
    const fs::path victim = away.write("victim.txt", "victim");
    const fs::path sub = dir.mkdir("sub");
    const fs::path dest = dir.mkdir("dest");
    const fs::path link = top / "sub-link";
    // "sub-link" is the one that trades places with "sub"; "out" never moves and gives the
    // refusals that can be predicted.
    fs::create_directory_symlink(away.path(), link);
    fs::create_directory_symlink(away.path(), top / "out");
    // What the loop leaves in the real folder is cleared from its own descriptor.
    const int real = ::open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    // Goes through the descriptor, which stays with the real folder whichever name it has at the
    // moment. By path the file could land outside.
    auto make_in_real = [&](const char* name) { ::close(::openat(real, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); };
    auto old_data = platform::env_var("XDG_DATA_HOME");
    qm_test::set_env_var("XDG_DATA_HOME", data.path().string());
    const files::Roots roots = held_roots({top});
    struct Row {
        const char* what;
        std::function<base::Result<void>(const fs::path& folder)> act;
        std::function<void()> clear;
    };
    // The operations return different values; this keeps only success or the error, so that they
    // fit in one table.
    auto as_void = [](const auto& result) -> base::Result<void> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    // `act` takes the folder to work through, so the same row runs on the fixed link, the plain
    // folder and the swapped one. `clear` undoes what may have been made, by descriptor where the
    // entry lies in "sub", since a path could then lead outside. "deep" can be removed only once
    // its file is gone.
    const std::vector<Row> rows{
        {"a move out of the folder",
         [&](const fs::path& folder) {
             // A successful move takes the file away, so every call needs it made anew.
             make_in_real("victim.txt");
             return as_void(files::transfer({folder / "victim.txt"}, dest, files::Transfer::Move, roots));
         },
         [&] { fs::remove(dest / "victim.txt"); }},
        {"a move into the folder",
         [&](const fs::path& folder) {
             dir.write("moved.txt");
             return as_void(files::transfer({top / "moved.txt"}, folder, files::Transfer::Move, roots));
         },
         [&] { ::unlinkat(real, "moved.txt", 0); }},
        {"a new file",
         [&](const fs::path& folder) { return as_void(files::create_file(roots.front(), folder, "deep/new.txt")); },
         [&] {
             ::unlinkat(real, "deep/new.txt", 0);
             ::unlinkat(real, "deep", AT_REMOVEDIR);
         }},
        {"a new folder",
         [&](const fs::path& folder) { return as_void(files::create_folder(roots.front(), folder, "made")); },
         [&] { ::unlinkat(real, "made", AT_REMOVEDIR); }},
        {"the trash",
         [&](const fs::path& folder) {
             make_in_real("victim.txt");
             return files::move_to_trash_within({folder / "victim.txt"}, roots);
         },
         [] {}},
    };
    // First without any swapping: the link stays put, so each operation must fail, and with the
    // sentence about leading outside.
    for (const Row& row : rows) {
        auto refused = row.act(top / "out");
        ASSERT_FALSE(refused) << row.what;
        EXPECT_NE(refused.error().message().find("leads outside"), std::string::npos)
            << row.what << ": " << refused.error().message();
        row.clear();
    }
    // The desktop's trash finds the entry's way back in its info file.
    ASSERT_TRUE(rows.back().act(sub));
    // The leading newline makes sure that "Path=" begins a line of the info file.
    EXPECT_NE(read(data.path() / "Trash/info/victim.txt.trashinfo").find("\nPath=" + (sub / "victim.txt").string()),
              std::string::npos);

    std::atomic<bool> done = false;
    // RENAME_EXCHANGE trades the two names in one step, so "sub" is at each moment either the
    // folder or the link and never missing. A swap that fails is simply tried again.
    std::thread swapper([&] {
        while (!done) (void)::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    // 400 rounds of five operations give 2000 chances to meet a swap. Whether one succeeds or is
    // refused depends on the moment, so the results are dropped.
    for (int round = 0; round < 400; ++round)
        for (const Row& row : rows) {
            (void)row.act(sub);
            row.clear();
        }
    done = true;
    // The swapper must have ended before the environment is changed and the outside folder is
    // read.
    swapper.join();
    if (old_data)
        qm_test::set_env_var("XDG_DATA_HOME", *old_data);
    else
        qm_test::remove_env_var("XDG_DATA_HOME");
    ::close(real);
    EXPECT_EQ(read(victim), "victim");
    // The content check above would miss an added file, so the names are listed as well.
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(away.path())) outside.push_back(entry.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"victim.txt"});
}

// Every file under a folder, by its path below it, with what it holds.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> found;
    std::error_code ec;
    // By default the iterator does not descend into linked folders, and the check below skips
    // links to files. What lies outside is therefore not counted as being under `folder`. An error
    // ends the walk with what was found so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            found[fs::relative(it->path(), folder).string()] = read(it->path());
    return found;
}

// Duplicate and Paste of a folder whose "sub" trades places in a loop with a
// link to an outside folder: no outside byte is copied in, the outside folder
// is unchanged, and a copy that stops says why in its own sentence.
TEST(FileOps, copies_never_read_through_a_folder_exchanged_for_a_link_out) {
    qm_test::TempDir dir;
    qm_test::TempDir away;
    const fs::path top = dir.path();
    // These bytes are the marker: no file of the workspace holds "outside", so finding them under
    // `top` means that a copy read through the link.
    away.write("secretdir/secret.txt", "outside");
    dir.write("d/sub/own.txt", "own");
    dir.write("d/top.txt", "top");
    const fs::path dest = dir.mkdir("dest");
    const fs::path sub = top / "d/sub";
    // Lies beside "d", not in it, so copying "d" never takes the link along as an entry of its
    // own.
    const fs::path swap = top / "d-link";
    fs::create_directory_symlink(away.path() / "secretdir", swap);
    const files::Roots roots = held_roots({top});
    // Taken before the swapping begins, to compare names and contents afterwards.
    const auto outside_before = files_under(away.path());
    struct Row {
        const char* what;
        std::function<base::Result<void>()> act;
    };
    const std::vector<Row> rows{
        {"Duplicate",
         [&]() -> base::Result<void> {
             auto made = files::duplicate(top / "d", roots);
             if (!made) return std::unexpected(made.error());
             return {};
         }},
        {"Paste",
         [&]() -> base::Result<void> {
             auto made = files::transfer({top / "d"}, dest, files::Transfer::Copy, roots);
             if (!made) return std::unexpected(made.error());
             return {};
         }},
    };
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        // A short pause between swaps leaves each state in place long
        // enough for a whole look and copy to run inside it.
        while (!done) {
            (void)::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::vector<std::string> stopped;
    // Nothing is cleared between rounds: each run finds the next free name, and up to 120 whole or
    // partial copies are searched at the end.
    for (int round = 0; round < 60; ++round)
        for (const Row& row : rows)
            if (auto copied = row.act(); !copied) stopped.push_back(copied.error().message());
    done = true;
    swapper.join();
    EXPECT_EQ(files_under(away.path()), outside_before);
    for (const auto& [name, bytes] : files_under(top)) EXPECT_NE(bytes, "outside") << name;
    // Both outcomes are allowed, but a copy that stopped must have done so because it noticed the
    // exchange and not through some other error.
    for (const std::string& message : stopped)
        EXPECT_NE(message.find("was replaced while it was being copied"), std::string::npos) << message;
}

// The new copy's own folder traded, as it appears, for a link to an outside
// folder: nothing is written there.
TEST(FileOps, copies_never_write_through_their_new_folder_exchanged_for_a_link_out) {
    qm_test::TempDir dir;
    qm_test::TempDir away;
    const fs::path top = dir.path();
    // Empty from the start, so a single entry in it later shows a write that went through the
    // link.
    const fs::path plant = away.mkdir("plant");
    dir.write("d/a.txt", "a");
    dir.write("d/inner/b.txt", "b");
    const fs::path dest = dir.mkdir("dest");
    const files::Roots roots = held_roots({top});
    struct Row {
        const char* what;
        fs::path made;
        std::function<void()> act;
    };
    // `made` is the path the copy is going to have, which the swapper must know before it exists.
    // It stays the same only because each round removes the copy again.
    const std::vector<Row> rows{
        {"Duplicate", top / "d copy", [&] { (void)files::duplicate(top / "d", roots); }},
        {"Paste", dest / "d", [&] { (void)files::transfer({top / "d"}, dest, files::Transfer::Copy, roots); }},
    };
    for (const Row& row : rows)
        for (int round = 0; round < 60; ++round) {
            const fs::path link = row.made.parent_path() / "plant-link";
            // Made anew each round, because a successful exchange has moved the link to the copy's
            // place.
            fs::create_directory_symlink(plant, link);
            std::atomic<bool> done = false;
            std::thread swapper([&] {
                // The exchange fails as long as the copy's folder is missing, so this spins until
                // it appears, swaps once and stops. `done` ends the loop if the copy finished
                // without a swap.
                while (!done)
                    if (::renameat2(AT_FDCWD, row.made.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) break;
            });
            row.act();
            done = true;
            swapper.join();
            // After a swap `made` is the link and `link` the real folder, without one it is the
            // other way round. remove_all deletes a link itself and not its target, so both calls
            // are right in either case and leave `plant` alone.
            fs::remove_all(row.made);
            fs::remove_all(link);
            // Checked in each round, so that a failure names the operation and the round.
            ASSERT_TRUE(fs::is_empty(plant)) << row.what << " in round " << round;
        }
}

// A workspace on another file system than the home trash (a memory file
// system): a trashed entry goes to that file system's own trash, and with its
// folder trading places with a link out in a loop, nothing outside is taken.
TEST(FileOps, trash_on_another_file_system_uses_its_own_trash_and_never_a_link_out) {
    const fs::path volume = "/dev/shm";
    qm_test::TempDir data;
    struct stat volume_st, data_st;
    // The volume must be another device than the data folder, or the home trash would serve, and
    // it must be writable.
    if (::stat(volume.c_str(), &volume_st) != 0 || ::stat(data.path().c_str(), &data_st) != 0 ||
        volume_st.st_dev == data_st.st_dev || ::access(volume.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at " << volume;
    std::string pattern = (volume / "qm-trash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path top = pattern;
    // On the same volume as the workspace, so a trashing that followed the link could really move
    // the file with a plain rename.
    const fs::path outside = top.string() + "-outside";
    fs::create_directories(outside / "dir");
    std::ofstream(outside / "dir/x.txt") << "outside";
    fs::create_directories(top / "dir");
    fs::create_directory_symlink(outside / "dir", top / "dir-link");
    auto old_data = platform::env_var("XDG_DATA_HOME");
    qm_test::set_env_var("XDG_DATA_HOME", data.path().string());
    const files::Roots roots = held_roots({top});
    // The desktop's rule for other volumes: a folder at the volume's top named after the user's
    // number, such as ".Trash-1000".
    const fs::path trash = volume / fmt::format(".Trash-{}", ::getuid());
    // The random part from mkdtemp makes this unique, which keeps the entry's name free in a trash
    // shared with other programs and lets the clean-up find it.
    const std::string leaf = top.filename().string();

    const fs::path own = top / "dir" / (leaf + ".txt");
    std::ofstream(own) << "own";
    auto trashed = files::move_to_trash_within({own}, roots);
    EXPECT_TRUE(trashed) << trashed.error().message();
    EXPECT_EQ(read(trash / "files" / (leaf + ".txt")), "own");
    EXPECT_NE(read(trash / "info" / (leaf + ".txt.trashinfo")).find("\nPath=" + own.string()), std::string::npos);

    // Opened before the swapping starts, while the path is sure to name the real folder.
    const int real = ::open((top / "dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    const fs::path sub = top / "dir";
    const fs::path swap = top / "dir-link";
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done) {
            (void)::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // Each round puts a fresh "x.txt" in the real folder under the same name as the outside file,
    // so either one could be met through the path.
    for (int round = 0; round < 60; ++round) {
        ::close(::openat(real, "x.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        (void)files::move_to_trash_within({top / "dir/x.txt"}, roots);
    }
    done = true;
    swapper.join();
    ::close(real);
    // A variable that was not set before is removed again, as an empty value would not be the same
    // state.
    if (old_data)
        qm_test::set_env_var("XDG_DATA_HOME", *old_data);
    else
        qm_test::remove_env_var("XDG_DATA_HOME");
    EXPECT_EQ(read(outside / "dir/x.txt"), "outside");
    // What this test put in the volume's trash goes again.
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        // Each info file holds the entry's old path, and only those of this test contain `leaf`;
        // whatever else is in the user's trash stays.
        if (read(entry.path()).find(leaf) == std::string::npos) continue;
        // stem() takes off ".trashinfo", so "x.txt.trashinfo" leads to "files/x.txt".
        fs::remove_all(trash / "files" / entry.path().stem());
        fs::remove(entry.path());
    }
    fs::remove_all(top);
    fs::remove_all(outside);
}

TEST(FileOps, trash_goes_to_the_desktop_trash_folder) {
    qm_test::TempDir dir;
    qm_test::TempDir data;
    auto old_data = platform::env_var("XDG_DATA_HOME");
    // A data folder that does not exist yet is made, not replaced by the current folder.
    const fs::path share = data.path() / "share";
    qm_test::set_env_var("XDG_DATA_HOME", share.string());
    auto a = dir.write("own/a.txt", "a");
    auto b = dir.write("own/b.txt", "b");
    const auto outside = dir.write("outside.txt", "o");
    // Points to the parent of "own", so "own/up/outside.txt" is a path below "own" that names the
    // file outside it.
    fs::create_directory_symlink(dir.path(), dir.path() / "own" / "up");
    const fs::path own = dir.path() / "own";
    auto trashed = files::move_own_to_trash(own, {a, b});
    // `a` has gone to the trash by now, yet the error has to name "missing.txt", the first of the
    // two.
    auto missing = files::move_own_to_trash(own, {own / "missing.txt", a});
    // Only entries of the own folder leave, and never through a link out.
    auto beside = files::move_own_to_trash(own, {outside});
    // The folder itself is not one of its entries, so it is refused as well.
    auto itself = files::move_own_to_trash(own, {own});
    auto through = files::move_own_to_trash(own, {own / "up" / "outside.txt"});
    // All calls are made before this point and judged after it, since a failing ASSERT leaves the
    // test at once and would skip the restoring.
    if (old_data)
        qm_test::set_env_var("XDG_DATA_HOME", *old_data);
    else
        qm_test::remove_env_var("XDG_DATA_HOME");
    ASSERT_TRUE(trashed.has_value()) << trashed.error().with_causes();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(share / "Trash" / "files" / "a.txt"));
    EXPECT_TRUE(fs::exists(share / "Trash" / "info" / "b.txt.trashinfo"));
    // A relative data path would have put the trash's "files" folder in the current one.
    EXPECT_FALSE(fs::exists(fs::current_path() / "files" / "a.txt"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message().find("missing.txt"), std::string::npos);
    ASSERT_FALSE(beside);
    EXPECT_EQ(beside.error().message(),
              outside.string() + " is not inside " + own.string() + ", so it was not moved to the trash.");
    EXPECT_FALSE(itself);
    EXPECT_FALSE(through);
    EXPECT_TRUE(fs::exists(outside));
}

// An agent's link in a held workspace: trashing an entry through it with no
// root given, or with the workspace's root left out, reaches it from the held
// root and refuses the link out, never trashing the file it points at.
TEST(FileOps, an_entry_of_a_held_workspace_is_never_trashed_by_its_path_alone) {
    qm_test::TempDir dir;
    qm_test::TempDir data;
    auto old_data = platform::env_var("XDG_DATA_HOME");
    qm_test::set_env_var("XDG_DATA_HOME", (data.path() / "share").string());
    const fs::path ws = dir.mkdir("ws");
    const fs::path outside = dir.write("outside/x.txt", "x");
    // The entry's path begins with the held workspace, but its file lies outside.
    fs::create_directory_symlink(outside.parent_path(), ws / "sub");
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(ws)));
    // The roots given hold another folder only, as when the workspace's own was left out.
    const files::Roots elsewhere = held_roots({dir.mkdir("elsewhere")});
    auto within = files::move_to_trash_within({ws / "sub" / "x.txt"}, elsewhere);
    auto own = files::move_own_to_trash(ws, {ws / "sub" / "x.txt"});
    const auto kept = dir.write("ws/kept.txt", "k");
    // The counterpart: the given roots do not cover this file either, but the held workspace does
    // and no link is in the way, so it is trashed.
    auto inside = files::move_to_trash_within({kept}, elsewhere);
    const auto unheld = dir.write("unheld/u.txt", "u");
    // Neither the given roots nor a held one covers this file.
    auto nowhere = files::move_to_trash_within({unheld}, elsewhere);
    if (old_data)
        qm_test::set_env_var("XDG_DATA_HOME", *old_data);
    else
        qm_test::remove_env_var("XDG_DATA_HOME");
    EXPECT_FALSE(within);
    EXPECT_FALSE(own);
    // An entry no root holds, given or held, is not trashed by its path.
    ASSERT_FALSE(nowhere);
    // The kind is checked as well, since any other failure would also leave the file in place.
    EXPECT_TRUE(nowhere.error().is(files::FileOpErrorKind::Refused)) << nowhere.error().message();
    EXPECT_TRUE(fs::exists(unheld));
    // A folder that does not open, or that no workspace holds, refuses the
    // operation rather than leave its entries to their paths; so do no
    // folders at all.
    EXPECT_FALSE(files::open_roots({dir.path() / "gone"}));
    EXPECT_FALSE(files::open_roots({dir.path() / "unheld"}));
    // One folder that does not open fails the whole list, although `ws` itself is held and would
    // open.
    EXPECT_FALSE(files::open_roots({ws, dir.path() / "gone"}));
    EXPECT_FALSE(files::open_roots({}));
    EXPECT_TRUE(fs::exists(outside));
    ASSERT_TRUE(inside) << inside.error().with_causes();
    EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
