#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/folders.h"
#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "platform/root.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using TempDir = ::qm_test::TempDir;

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A root with a folder inside, a decoy outside, and links of every kind.
struct Tree {
    TempDir dir;
    fs::path root = dir.path() / "root";
    fs::path outside = dir.path() / "outside";
    Tree() {
        dir.write("root/inner/file.txt", "inner");
        dir.write("outside/victim.txt", "victim");
        fs::create_symlink("inner", root / "relative-in");
        fs::create_symlink(root / "inner", root / "absolute-in");
        fs::create_symlink("../outside", root / "relative-out");
        fs::create_symlink(outside, root / "absolute-out");
        fs::create_symlink("inner/../../outside", root / "climbing-out");
        fs::create_symlink("/proc/self/cwd", root / "magic");
        fs::create_symlink(outside / "victim.txt", root / "file-out");
        fs::create_symlink("inner/file.txt", root / "file-in");
        fs::create_symlink(root / "inner/file.txt", root / "file-absolute-in");
    }
    // The root opened now, as a caller opens the folder it was given.
    platform::Root opened() const { return platform::Root::open(platform::NamedFolder::user_named(root)).value(); }
};

TEST(Beneath, links_inside_the_root_are_followed_and_every_way_out_is_refused) {
    Tree tree;
    struct Row {
        const char* path;
        bool reached;
    };
    const Row rows[] = {
        {"inner", true},         {"relative-in", true},          {"absolute-in", true},
        {"relative-out", false}, {"absolute-out", false},        {"climbing-out", false},
        {"magic", false},        {"inner/../../outside", false}, {"../outside", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        auto folder = platform::open_folder_beneath(tree.opened(), tree.root / row.path);
        EXPECT_EQ(folder.has_value(), row.reached);
        if (!row.reached && !folder) {
            EXPECT_TRUE(folder.error().is(platform::PlatformErrorKind::Refused)) << folder.error().message();
            EXPECT_NE(folder.error().message().find("leads outside"), std::string::npos);
        }
        auto written = platform::write_file_atomically(tree.opened(), tree.root / row.path / "new.txt", "x");
        EXPECT_EQ(written.has_value(), row.reached);
    }
    EXPECT_FALSE(fs::exists(tree.outside / "new.txt"));
    EXPECT_EQ(text_of(tree.root / "inner/new.txt"), "x");
    // A path given outside the root at all is refused before anything opens.
    EXPECT_FALSE(platform::open_folder_beneath(tree.opened(), tree.outside));
    EXPECT_FALSE(tree.opened().place("inner/../x"));
    EXPECT_EQ(tree.opened().place(tree.root / "inner/./file.txt").value().relative(), fs::path("inner/file.txt"));
}

TEST(Beneath, a_file_opened_follows_its_own_link_only_inside_and_a_write_replaces_the_link) {
    Tree tree;
    auto inside = platform::open_beneath(tree.opened(), tree.root / "file-in", O_RDONLY);
    ASSERT_TRUE(inside) << inside.error().message();
    char byte = 0;
    EXPECT_EQ(::read(inside->get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'i');
    // An absolute link the kernel will not take is followed by the walk,
    // also for a descriptor that only names the file.
    for (const int flags : {O_RDONLY, O_PATH}) {
        auto absolute = platform::open_beneath(tree.opened(), tree.root / "file-absolute-in", flags);
        ASSERT_TRUE(absolute) << absolute.error().message();
        struct stat st {};
        ASSERT_EQ(::fstat(absolute->get(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    auto out = platform::open_beneath(tree.opened(), tree.root / "file-out", O_WRONLY | O_TRUNC);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is(platform::PlatformErrorKind::Refused));
    auto created = platform::open_beneath(tree.opened(), tree.root / "made/deep/new.txt", O_WRONLY | O_CREAT);
    EXPECT_FALSE(created);  // folders are made only when asked
    ASSERT_TRUE(platform::open_folder_beneath(tree.opened(), tree.root / "made/deep", true));
    EXPECT_TRUE(platform::open_beneath(tree.opened(), tree.root / "made/deep/new.txt", O_WRONLY | O_CREAT));
    EXPECT_FALSE(platform::open_folder_beneath(tree.opened(), tree.root / "relative-out/made", true));
    EXPECT_FALSE(fs::exists(tree.outside / "made"));

    // The atomic write puts a file in the link's place and leaves the target.
    ASSERT_TRUE(platform::write_file_atomically(tree.opened(), tree.root / "file-out", "mine"));
    EXPECT_FALSE(fs::is_symlink(tree.root / "file-out"));
    EXPECT_EQ(text_of(tree.root / "file-out"), "mine");
    EXPECT_EQ(text_of(tree.outside / "victim.txt"), "victim");
}

TEST(Beneath, a_folder_swapped_for_a_link_out_in_a_loop_is_never_written_through) {
    Tree tree;
    const fs::path real = tree.root / "swapped-real";
    const fs::path link = tree.root / "swapped-link";
    const fs::path name = tree.root / "swapped";
    fs::create_directory(real);
    fs::create_symlink(tree.outside, link);
    std::atomic<bool> done = false;
    // Each round trades the entry at "swapped" between a real folder and a
    // link leading out, by rename, as fast as it can.
    std::thread swapper([&] {
        fs::rename(real, name);
        bool is_real = true;
        while (!done) {
            std::error_code ec;
            fs::rename(name, is_real ? real : link, ec);
            fs::rename(is_real ? link : real, name, ec);
            is_real = !is_real;
        }
    });
    for (int i = 0; i < 2000; ++i) (void)platform::write_file_atomically(tree.opened(), name / "victim.txt", "planted");
    done = true;
    swapper.join();
    EXPECT_EQ(text_of(tree.outside / "victim.txt"), "victim");
}

TEST(Beneath, removals_and_renames_go_through_the_folder_reached_beneath_the_root) {
    Tree tree;
    tree.dir.write("outside/deep/kept.txt", "kept");
    fs::create_symlink(tree.outside / "deep", tree.root / "inner/deep-out");
    using platform::RemoveEntry;
    struct Row {
        const char* path;
        RemoveEntry what;
        bool removed;
    };
    const Row rows[] = {
        {"relative-out/victim.txt", RemoveEntry::File, false},
        {"absolute-out/victim.txt", RemoveEntry::File, false},
        {"climbing-out/victim.txt", RemoveEntry::File, false},
        {"inner/../../outside/victim.txt", RemoveEntry::File, false},
        {"relative-out/deep", RemoveEntry::Tree, false},
        {"inner", RemoveEntry::File, false},        // a folder is no file
        {"missing.txt", RemoveEntry::File, false},  // nothing there
        {"file-out", RemoveEntry::File, true},      // the link itself goes
        {"relative-in/file.txt", RemoveEntry::File, true},
        {"inner", RemoveEntry::Tree, true},  // its link out goes as a link
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        auto removed = platform::remove_beneath(tree.opened(), tree.root / row.path, row.what);
        EXPECT_EQ(removed.has_value(), row.removed) << (removed ? "" : removed.error().message());
        if (!removed && std::string(row.path).find("out") != std::string::npos) {
            EXPECT_TRUE(removed.error().is(platform::PlatformErrorKind::Refused)) << removed.error().message();
        }
    }
    EXPECT_FALSE(fs::exists(tree.root / "inner"));
    EXPECT_FALSE(fs::is_symlink(tree.root / "file-out"));
    EXPECT_TRUE(
        platform::remove_beneath(tree.opened(), "missing.txt").error().is(platform::PlatformErrorKind::NotFound));
    EXPECT_FALSE(platform::remove_beneath(tree.opened(), tree.root));
    fs::create_directory(tree.root / "plain");
    EXPECT_TRUE(platform::remove_beneath(tree.opened(), "plain").error().is(platform::RemoveErrorKind::Folder));
    EXPECT_TRUE(platform::remove_beneath(tree.opened(), "plain", RemoveEntry::EmptyFolder));
    EXPECT_EQ(text_of(tree.outside / "victim.txt"), "victim");
    EXPECT_EQ(text_of(tree.outside / "deep/kept.txt"), "kept");

    // A rename moves the entry itself, a link as a link, and never out.
    fs::create_directory(tree.root / "inner");
    tree.dir.write("root/inner/file.txt", "inner");
    tree.dir.write("root/a.txt", "a");
    EXPECT_TRUE(platform::rename_beneath(tree.opened(), "a.txt", "relative-in/b.txt"));
    EXPECT_EQ(text_of(tree.root / "inner/b.txt"), "a");
    EXPECT_FALSE(platform::rename_beneath(tree.opened(), "inner/b.txt", "absolute-out/b.txt"));
    EXPECT_FALSE(platform::rename_beneath(tree.opened(), "absolute-out/victim.txt", "stolen.txt"));
    tree.dir.write("root/c.txt", "c");
    EXPECT_FALSE(platform::rename_beneath(tree.opened(), "c.txt", "inner/b.txt", platform::RenameEntry::KeepExisting));
    EXPECT_TRUE(platform::rename_beneath(tree.opened(), "file-absolute-in", "moved-link"));
    EXPECT_TRUE(fs::is_symlink(tree.root / "moved-link"));
    EXPECT_FALSE(fs::exists(tree.outside / "b.txt"));
    EXPECT_EQ(text_of(tree.outside / "victim.txt"), "victim");
}

TEST(Beneath, a_folder_swapped_for_a_link_out_in_a_loop_is_never_removed_or_renamed_through) {
    Tree tree;
    const fs::path real = tree.root / "swapped-real";
    const fs::path link = tree.root / "swapped-link";
    const fs::path name = tree.root / "swapped";
    fs::create_directory(real);
    fs::create_symlink(tree.outside, link);
    fs::rename(real, name);
    std::atomic<bool> done = false;
    // The entry at "swapped" and the link trade places in one step each round.
    std::thread swapper([&] {
        while (!done) (void)::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    for (int i = 0; i < 2000; ++i) {
        (void)platform::remove_beneath(tree.opened(), name / "victim.txt");
        (void)platform::remove_beneath(tree.opened(), name / "victim.txt", platform::RemoveEntry::Tree);
        (void)platform::rename_beneath(tree.opened(), name / "victim.txt", tree.root / "taken.txt");
    }
    done = true;
    swapper.join();
    EXPECT_EQ(text_of(tree.outside / "victim.txt"), "victim");
    EXPECT_FALSE(fs::exists(tree.root / "taken.txt"));
}

// The root renamed away and a link put at its path while a root is open:
// the contained path refuses it with the sentence and writes nothing where
// the link leads; a root opened afresh takes the path as named again.
TEST(Beneath, a_root_replaced_by_a_link_is_refused) {
    Tree tree;
    const fs::path swap = tree.dir.mkdir("rootswap");
    const platform::Root root = platform::Root::open(platform::NamedFolder::user_named(tree.root / "")).value();
    EXPECT_FALSE(root.replaced());
    ASSERT_TRUE(platform::write_file_atomically(root, tree.root / "before.txt", "x"));
    fs::rename(tree.root, tree.dir.path() / "root.old");
    fs::create_directory_symlink(swap, tree.root);
    EXPECT_TRUE(root.replaced());
    auto written = platform::write_file_atomically(root, tree.root / "after.txt", "x");
    ASSERT_FALSE(written);
    auto opened = platform::open_beneath(root, "after.txt", O_WRONLY | O_CREAT);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(platform::PlatformErrorKind::Refused));
    EXPECT_EQ(opened.error().message(), platform::root_replaced_message(tree.root));
    EXPECT_FALSE(platform::remove_beneath(root, "x"));
    EXPECT_TRUE(fs::is_empty(swap));
    EXPECT_TRUE(platform::open_beneath(tree.opened(), "after.txt", O_WRONLY | O_CREAT));
    EXPECT_TRUE(fs::exists(swap / "after.txt"));
}

// A held root is what every later open of its path finds: replaced before
// anyone used it (by a link out, or by another folder), it is refused,
// however often it is opened again; with its folder back it works again.
TEST(Beneath, a_held_root_replaced_before_its_first_use_is_refused_until_its_folder_is_back) {
    Tree tree;
    const fs::path swap = tree.dir.mkdir("rootswap");
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(tree.root)));
    const fs::path aside = tree.dir.path() / "root.old";
    struct Row {
        const char* what;
        std::function<void()> replace;
        std::function<void()> undo;
    };
    const Row rows[] = {
        {"a link out", [&] { fs::create_directory_symlink(swap, tree.root); }, [&] { fs::remove(tree.root); }},
        {"another folder", [&] { fs::create_directory(tree.root); }, [&] { fs::remove(tree.root); }},
    };
    for (const Row& row : rows) {
        fs::rename(tree.root, aside);
        row.replace();
        for (int again = 0; again < 2; ++again) {
            auto root = platform::Root::open(platform::NamedFolder::user_named(tree.root));
            ASSERT_TRUE(root) << row.what;
            EXPECT_TRUE(root->replaced()) << row.what;
            auto written = platform::write_file_atomically(*root, tree.root / "planted.txt", "x");
            ASSERT_FALSE(written) << row.what;
            EXPECT_TRUE(written.error().is(platform::PlatformErrorKind::Io)) << row.what;
            EXPECT_EQ(platform::open_folder_beneath(*root, "").error().message(),
                      platform::root_replaced_message(tree.root))
                << row.what;
            // A caller handed the held root's own path is told so at once.
            auto handed = platform::Root::held_folder(tree.root);
            ASSERT_FALSE(handed) << row.what;
            EXPECT_EQ(handed.error().message(), platform::root_replaced_message(tree.root)) << row.what;
        }
        EXPECT_TRUE(fs::is_empty(swap)) << row.what;
        row.undo();
        fs::rename(aside, tree.root);
        EXPECT_TRUE(platform::Root::held_folder(tree.root)) << row.what;
        EXPECT_TRUE(platform::write_file_atomically(
            platform::Root::open(platform::NamedFolder::user_named(tree.root)).value(), "back.txt", "x"))
            << row.what;
        EXPECT_EQ(text_of(tree.root / "back.txt"), "x") << row.what;
    }
}

// A folder missing when it was to be held was never recorded: a link put at
// its path later is refused with the sentence of what happened, however
// often it is opened or held again; the folder itself back at the path is
// taken and held from then on, so a link swapped in afterwards is refused
// as a replaced root.
TEST(Beneath, a_root_missing_when_held_is_never_taken_through_a_link) {
    Tree tree;
    const fs::path swap = tree.dir.mkdir("rootswap");
    const fs::path aside = tree.dir.path() / "root.old";
    fs::rename(tree.root, aside);
    auto missing = platform::Root::hold(platform::NamedFolder::user_named(tree.root));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(platform::PlatformErrorKind::NotFound));
    fs::create_directory_symlink(swap, tree.root);
    for (int again = 0; again < 2; ++again) {
        for (auto reach : {&platform::Root::open, &platform::Root::hold}) {
            auto root = reach(platform::NamedFolder::user_named(tree.root));
            ASSERT_FALSE(root);
            EXPECT_TRUE(root.error().is(platform::PlatformErrorKind::Refused));
            EXPECT_EQ(root.error().message(), platform::root_missing_message(tree.root));
        }
    }
    EXPECT_FALSE(platform::Root::held(tree.root));
    EXPECT_TRUE(fs::is_empty(swap));
    fs::remove(tree.root);
    fs::rename(aside, tree.root);
    const platform::Root back = platform::Root::open(platform::NamedFolder::user_named(tree.root)).value();
    ASSERT_TRUE(platform::Root::held(tree.root));
    EXPECT_TRUE(platform::write_file_atomically(back, "back.txt", "x"));
    EXPECT_EQ(text_of(tree.root / "back.txt"), "x");
    fs::rename(tree.root, aside);
    fs::create_directory_symlink(swap, tree.root);
    auto replaced = platform::Root::open(platform::NamedFolder::user_named(tree.root));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(platform::open_folder_beneath(*replaced, "").error().message(),
              platform::root_replaced_message(tree.root));
    EXPECT_TRUE(fs::is_empty(swap));
}

// A file held by a copy (a file in memory cannot be linked onto a disk) that
// the file system cannot take whole, as on a full disk: nothing is left under
// the name, and the sentence names the folder, not a descriptor's path.
TEST(Beneath, a_held_copy_that_cannot_be_finished_leaves_nothing) {
    TempDir dir;
    const fs::path folder = dir.mkdir("downloads");
    platform::UniqueFd file(::memfd_create("huge", MFD_CLOEXEC));
    ASSERT_TRUE(file);
    const std::string block(1 << 16, 'x');
    for (int i = 0; i < 4; ++i) ASSERT_EQ(::write(file.get(), block.data(), block.size()), ssize_t(block.size()));
    platform::UniqueFd opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(opened);
    // A file size limit fails the copy part-way as a full disk does.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction had {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &had), 0);
    rlimit small = before;
    small.rlim_cur = 1 << 17;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto held = platform::hold_file_in(file.get(), opened.get(), "huge.bin", folder);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_EQ(::sigaction(SIGXFSZ, &had, nullptr), 0);
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().message().starts_with((folder / "huge.bin").string())) << held.error().message();
    EXPECT_EQ(held.error().message().find("/proc/"), std::string::npos) << held.error().message();
    EXPECT_TRUE(fs::is_empty(folder));
}

// An absolute link that names the root through another link to it, with the
// root held as its real path, is taken where it really leads.
TEST(Beneath, an_absolute_link_through_another_link_to_the_root_is_followed_inside) {
    Tree tree;
    const fs::path root_link = tree.dir.path() / "root-link";
    const fs::path outside_link = tree.dir.path() / "outside-link";
    fs::create_directory_symlink(tree.root, root_link);
    fs::create_directory_symlink(tree.outside, outside_link);
    fs::create_symlink(root_link / "inner", tree.root / "through-root-link");
    fs::create_symlink(outside_link, tree.root / "through-outside-link");
    fs::create_symlink(root_link / "inner/../../outside", tree.root / "climbing-through-link");
    auto inside = platform::open_beneath(tree.opened(), "through-root-link/file.txt", O_RDONLY);
    ASSERT_TRUE(inside) << inside.error().message();
    for (const char* out : {"through-outside-link/victim.txt", "climbing-through-link/victim.txt"}) {
        SCOPED_TRACE(out);
        auto refused = platform::open_beneath(tree.opened(), out, O_RDONLY);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is(platform::PlatformErrorKind::Refused)) << refused.error().message();
    }
}

// A folder and an absolute link to a folder inside trade places in a loop:
// each open finds one or the other and succeeds, never reporting the entry's
// change as a failure.
TEST(Beneath, an_entry_that_changes_between_link_and_folder_is_looked_at_again) {
    Tree tree;
    const fs::path folder = tree.dir.mkdir("root/d");
    const fs::path link = tree.root / "dl";
    fs::create_symlink(tree.root / "inner", link);
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done) (void)::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    int failures = 0;
    std::string failure;
    for (int i = 0; i < 3000; ++i) {
        auto opened = platform::open_folder_beneath(tree.opened(), "d");
        if (!opened && failures++ == 0) failure = opened.error().message();
    }
    done = true;
    swapper.join();
    EXPECT_EQ(failures, 0) << failure;
}

}  // namespace

namespace {

// An agent's link in a held workspace: every way a caller could open a root
// below it by path reaches the folder from the held root, so a link out is
// refused and nothing lands outside.
// Whatever name leads into a held workspace (a link to it, "/proc/self/root"
// before its path), the kernel's answer of where the walk lands decides: the
// rest is reached from the held root, so a link out below it leads nowhere.
TEST(Beneath, a_held_root_reached_by_another_name_is_the_held_root) {
    Tree tree;
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(tree.root)));
    const fs::path alias = tree.dir.path() / "alias";
    fs::create_symlink(tree.root, alias);
    const fs::path proc_root = fs::path("/proc/self/root") / tree.root.relative_path();
    for (const fs::path& out : {alias / "absolute-out", alias / "climbing-out", proc_root / "absolute-out"}) {
        auto opened = platform::Root::open(platform::NamedFolder::user_named(out));
        ASSERT_FALSE(opened) << out << " opened " << opened->path();
        EXPECT_TRUE(opened.error().is(platform::PlatformErrorKind::Refused)) << opened.error().message();
    }
    for (const fs::path& same : {alias, proc_root}) {
        auto opened = platform::Root::open(platform::NamedFolder::user_named(same));
        ASSERT_TRUE(opened) << same << ": " << opened.error().message();
        EXPECT_EQ(opened->path(), tree.root) << same;
    }
    auto inner = platform::Root::open(platform::NamedFolder::user_named(alias / "inner"));
    ASSERT_TRUE(inner) << inner.error().message();
    EXPECT_EQ(inner->path(), tree.root / "inner");
    ASSERT_TRUE(platform::write_file_atomically(*inner, "via-alias.txt", "a"));
    EXPECT_EQ(text_of(tree.root / "inner/via-alias.txt"), "a");
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.outside), fs::directory_iterator()), 1);
}

TEST(Beneath, no_root_below_a_held_root_is_minted_through_a_link_out) {
    Tree tree;
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(tree.root)));
    const fs::path sub = tree.root / "absolute-out";
    struct Row {
        const char* what;
        std::function<bool()> write;
    };
    const Row rows[] = {
        {"Root::open", [&] { return platform::Root::open(platform::NamedFolder::user_named(sub)).has_value(); }},
        {"a climbing link",
         [&] {
             return platform::Root::open(platform::NamedFolder::user_named(tree.root / "climbing-out")).has_value();
         }},
        {"with_root",
         [&] {
             return platform::with_root(
                        platform::NamedFolder::user_named(sub),
                        [](const platform::Root& root) { return platform::write_file_atomically(root, "c.txt", "c"); })
                 .has_value();
         }},
        {"with_place",
         [&] {
             return platform::with_place(
                        platform::NamedFolder::user_named(sub), "d.txt",
                        [](const platform::Place& place) { return platform::write_file_atomically(place, "d"); })
                 .has_value();
         }},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(row.write()) << row.what;
        auto opened = platform::Root::open(platform::NamedFolder::user_named(sub));
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().is(platform::PlatformErrorKind::Refused)) << opened.error().message();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.outside), fs::directory_iterator()), 1);

    // A folder below, and a link that stays inside, are roots of their own
    // that write where they are.
    for (const fs::path& inside : {tree.root / "inner", tree.root / "relative-in"}) {
        auto root = platform::Root::open(platform::NamedFolder::user_named(inside));
        ASSERT_TRUE(root) << inside << ": " << root.error().message();
        EXPECT_EQ(root->path(), inside);
        ASSERT_TRUE(platform::write_file_atomically(*root, "new.txt", inside.filename().string()));
    }
    EXPECT_EQ(text_of(tree.root / "inner/new.txt"), "relative-in");
    auto held = platform::Root::open(platform::NamedFolder::user_named(tree.root)).value();
    EXPECT_EQ(held.open_folder(held.place("inner").value()).value().path(), tree.root / "inner");
    EXPECT_FALSE(held.open_folder(held.place("inner/file.txt").value()));
    // The workspace a lone file lies in, for a caller holding only the file.
    EXPECT_EQ(platform::Root::held_holding(tree.root / "inner/file.txt").value().path(), tree.root);
    EXPECT_EQ(platform::Root::held_holding(tree.root).value().path(), tree.root);
    EXPECT_FALSE(platform::Root::held_holding(tree.outside / "victim.txt"));
    // A caller handed only a path reaches it from the held root, or not at all.
    EXPECT_EQ(platform::Root::held_folder(tree.root / "inner").value().path(), tree.root / "inner");
    EXPECT_EQ(platform::Root::held_folder(tree.root).value().descriptor(), held.descriptor());
    for (const fs::path& refused : {sub, tree.root / "climbing-out", tree.outside}) {
        auto reached = platform::Root::held_folder(refused);
        ASSERT_FALSE(reached) << refused;
        EXPECT_TRUE(reached.error().is(platform::PlatformErrorKind::Refused)) << reached.error().message();
    }
    EXPECT_EQ(platform::Root::held_folder(tree.outside).error().message(),
              "The folder " + tree.outside.string() + " is in no open workspace.");
}

// A folder the program made for an agent (a lane's copy) is reached while it
// is held and refused once its maker lets it go; a workspace's is never let go.
TEST(Beneath, a_made_folder_is_reached_while_held_and_refused_once_let_go) {
    Tree tree;
    const fs::path lane = tree.dir.path() / "lane";
    tree.dir.write("lane/sub/file.txt", "lane");
    fs::create_symlink(tree.outside, lane / "out");
    ASSERT_FALSE(platform::Root::held_folder(lane));

    const platform::Root made = platform::Root::hold_made(platform::NamedFolder::user_named(lane)).value();
    EXPECT_EQ(platform::Root::held_folder(lane).value().descriptor(), made.descriptor());
    EXPECT_EQ(platform::Root::held_folder(lane / "sub").value().path(), lane / "sub");
    EXPECT_FALSE(platform::Root::held_folder(lane / "out"));
    // By its path, a folder below it is reached from the held copy too.
    EXPECT_FALSE(platform::Root::open(platform::NamedFolder::user_named(lane / "out")));

    platform::Root::let_go(lane);
    for (const fs::path& gone : {lane, lane / "sub"}) {
        auto reached = platform::Root::held_folder(gone);
        ASSERT_FALSE(reached) << gone;
        EXPECT_TRUE(reached.error().is(platform::PlatformErrorKind::Refused)) << reached.error().message();
    }

    // A workspace's folder held already is not taken over, nor let go.
    const platform::Root workspace = platform::Root::hold(platform::NamedFolder::user_named(tree.root)).value();
    EXPECT_EQ(platform::Root::hold_made(platform::NamedFolder::user_named(tree.root)).value().descriptor(),
              workspace.descriptor());
    platform::Root::let_go(tree.root);
    EXPECT_EQ(platform::Root::held_folder(tree.root).value().descriptor(), workspace.descriptor());
    // A made folder that is not there is not recorded.
    EXPECT_FALSE(platform::Root::hold_made(platform::NamedFolder::user_named(tree.dir.path() / "missing")));
    EXPECT_FALSE(platform::Root::held_folder(tree.dir.path() / "missing"));
}

}  // namespace
