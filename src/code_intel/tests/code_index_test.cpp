/*
 * Checks the code index from building to querying: which files it takes in, how results are
 * ranked, and how noted changes and rescans reach it. Most tests write a small tree in a temporary
 * folder, query it, change files on disk and tell the index. The later ones declare a folder to be
 * a network drive and block that drive's thread, then move the test clock to the deadline to see
 * what is answered without it. In those, the reading must be started before the clock is moved,
 * and the thread released before the last reading.
 */
#include "code_intel/code_index.h"

#include <gtest/gtest.h>

#include <semaphore>

#include "code_intel/code_intel.h"
#include "code_intel/index_where_it_lies.h"
#include "code_intel/symbol_indexes.h"
#include "lsp/paths.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "test_support/held_lane.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace {

using code_intel::CodeIndex;

// Joins path and line as "src/a.rs:1", so that one comparison checks the places and their order.
std::vector<std::string> paths_of(const std::vector<code_intel::IndexedSymbol>& symbols) {
    std::vector<std::string> out;
    for (const auto& s : symbols) out.push_back(*s.path + ":" + std::to_string(s.line));
    return out;
}

TEST(CodeIndex, a_tree_past_the_cap_reads_twenty_thousand_files_and_says_so) {
    qm_test::TempDir root;
    // Spread over 50 folders, 400 files in each.
    for (std::size_t i = 0; i < 20'000; ++i) {
        root.write("d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".py", "def f():\n");
    }
    // The extension "txt" selects no patterns, so this file does not count towards the cap: the
    // first round has exactly 20,000 files that do.
    root.write("notes.txt", "def f():\n");
    // Exactly at the cap, then one past it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) root.write("last.py", "def f():\n");
        qm_test::LogCapture log;
        // A fresh index for each round, so that both walk the tree from the start.
        CodeIndex index(root.path());
        EXPECT_EQ(index.lock_fresh().files().size(), 20'000u);
        auto warnings = log.messages("WARN", "qm_files::code_index");
        // One warning in both rounds: reaching the cap is already reported, even when no file is
        // left out.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "code index capped at 20000 files for " + root.path().string());
    }
}

TEST(CodeIndex, oversized_non_utf8_ignored_and_git_files_have_no_entry) {
    qm_test::TempDir root;
    std::string body = "def f():\n";
    // Padded with spaces to exactly 524,288 bytes, the largest size still taken; "over.py" has one
    // byte more. This bound is the index's own, twice the one symbols_of_files uses.
    root.write("exact.py", body + std::string(524'288 - body.size(), ' '));
    root.write("over.py", body + std::string(524'289 - body.size(), ' '));
    // A lone E9 byte is "é" in Latin-1 but not valid UTF-8, so the file gets no entry.
    root.write("latin.py", "def caf\xE9():\n");
    root.write(".git/x.py", body);
    root.write(".gitignore", "ignored/\n");
    std::filesystem::create_directories(root.path() / ".git" / "refs");
    root.write("ignored/y.py", body);
    // A leading dot alone does not keep a folder out; only ".git" and the ignored folder are
    // missing below.
    root.write(".hidden/z.py", body);
    CodeIndex index(root.path());
    auto access = index.lock_fresh();
    std::vector<std::string> keys;
    for (const auto& [path, symbols] : access.files()) keys.push_back(path);
    // Sorted so that the test does not depend on the order in which files() lists its entries.
    std::ranges::sort(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{".hidden/z.py", "exact.py"}));
}

TEST(CodeIndex, definitions_come_current_file_first_then_shallower_and_search_ranks_prefixes) {
    qm_test::TempDir root;
    root.write("src/x/b.rs", "fn foo() {}\n");
    root.write("src/a.rs", "fn foo() {}\n");
    root.write("here.rs", "\nfn foo() {}\nfn FooBar() {}\nfn myFoo() {}\n");
    auto index = CodeIndex::for_root(root.path());
    // The file being edited comes first although it lies deepest; "here.rs" at the root then goes
    // before "src/a.rs", one folder down.
    EXPECT_EQ(paths_of(index->definitions("foo", "src/x/b.rs")),
              (std::vector<std::string>{"src/x/b.rs:1", "here.rs:2", "src/a.rs:1"}));
    std::vector<std::string> names;
    // The query is trimmed and matched without regard to case. Whole matches come first, the
    // shallower files leading, then "FooBar", which starts with the query, then "myFoo", which
    // only contains it.
    for (const auto& s : index->search("  Foo ", 200)) names.push_back(s.name + "@" + *s.path);
    EXPECT_EQ(names, (std::vector<std::string>{"foo@here.rs", "foo@src/a.rs", "foo@src/x/b.rs", "FooBar@here.rs",
                                               "myFoo@here.rs"}));
    EXPECT_EQ(index->search("foo", 2).size(), 2u);
    // The new file is written after the index was built, so the note is what makes the next search
    // read it.
    root.write("u.py", "def \xC3\x84rger():\n");
    index->note_changed({root.path() / "u.py"});
    // Capital and small "Ä" must match as well, so case is ignored beyond ASCII.
    ASSERT_EQ(index->search("\xC3\xA4RG", 5).size(), 1u);
    EXPECT_EQ(index->search("rger", 5).front().name, "\xC3\x84rger");
}

TEST(CodeIndex, noted_changes_are_read_by_the_next_user_and_git_changes_are_not_noted) {
    qm_test::TempDir root;
    auto a = root.write("a.py", "def old():\n");
    // Left out by the first walk because of the ignore file.
    root.write("ignored/b.py", "");
    root.write(".gitignore", "ignored/\n");
    auto index = CodeIndex::for_root(root.path());
    EXPECT_EQ(index->definitions("old", {}).size(), 1u);
    root.write("a.py", "def fresh():\n");
    auto b = root.write("ignored/b.py", "def hidden():\n");
    std::filesystem::remove(root.path() / "gone.py");
    // Two of these paths are outside the index's care, one in ".git" and one in another tree; they
    // are passed along to show that they do not disturb the others.
    index->note_changed({a, b, root.path() / ".git" / "x.py", "/elsewhere/c.py"});
    EXPECT_TRUE(index->definitions("old", {}).empty());
    EXPECT_EQ(index->definitions("fresh", {}).size(), 1u);
    // A file named in a note is read even when the ignore rules kept it out of the walk.
    EXPECT_EQ(index->definitions("hidden", {}).size(), 1u);
    // Noting a file that is gone removes its symbols.
    std::filesystem::remove(a);
    index->note_changed({a});
    EXPECT_TRUE(index->definitions("fresh", {}).empty());
}

TEST(CodeIndex, one_folder_written_two_ways_shares_one_index) {
    qm_test::TempDir root;
    auto first = CodeIndex::for_root(root.path());
    auto second = CodeIndex::for_root(root.path().string() + "//");
    EXPECT_EQ(first, second);
    // existing must find the index under a path with "." parts as well, not only under the
    // spelling it was made with.
    EXPECT_EQ(CodeIndex::existing(root.path().parent_path() / "." / root.path().filename() / "."), first);
    EXPECT_EQ(CodeIndex::existing(root.path()), first);
    // With both owners gone the index is gone: the lookup by folder does not keep it alive.
    first.reset();
    second.reset();
    EXPECT_EQ(CodeIndex::existing(root.path()), nullptr);
}

TEST(CodeIndex, paths_are_keyed_as_the_language_servers_key_them) {
    struct Case {
        const char* root;
        const char* path;
        std::optional<std::string> relative;
    };
    // Doubled slashes, "." parts and a closing slash make no difference. The root itself, a path
    // that is not absolute, and "/wx", which shares only its first letters with "/w", have no
    // relative form.
    const Case cases[] = {
        {"/w", "/w/a/b.rs", "a/b.rs"},
        {"/w/", "/w//a/./b.rs", "a/b.rs"},
        {"/w/.", "/w/a/", "a"},
        // A backslash is a byte of a name, never a separator.
        {"/w", "/w/a\\b.rs", "a\\b.rs"},
        {"/w", "/w\\a.rs", std::nullopt},
        {"/w\\x", "/w/x/a.rs", std::nullopt},
        {"/", "/a.rs", "a.rs"},
        {"/w", "/w", std::nullopt},
        {"/w", "/wx/a.rs", std::nullopt},
        {"/w", "w/a.rs", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.path);
        EXPECT_EQ(code_intel::code_index::relative_text(c.root, c.path), c.relative);
        if (c.relative) {
            // Joining the root and the relative path again must give the same key as the path
            // itself, or the index and a language server would take one file for two.
            EXPECT_EQ(lsp::path_key(c.path), lsp::path_key(std::string(c.root) + "/" + *c.relative));
        }
    }
    // "a\\b.rs" and "a/b.rs" are two files of the index.
    qm_test::TempDir root;
    auto plain = root.write("a/b.rs", "fn plain() {}\n");
    root.write("a\\b.rs", "fn slashed() {}\n");
    auto index = CodeIndex::for_root(root.path());
    EXPECT_EQ(index->lock_fresh().files().size(), 2u);
    root.write("a/b.rs", "fn changed() {}\n");
    // Only "a/b.rs" is noted; finding "slashed" afterwards shows that the other file's entry was
    // not replaced.
    index->note_changed({plain});
    EXPECT_EQ(index->definitions("changed", {}).size(), 1u);
    EXPECT_EQ(index->definitions("slashed", {}).size(), 1u);
    // The backslash is no separator here either, so both functions must see one name with the
    // extension after its dot.
    EXPECT_EQ(code_intel::symbols::extension_of("a.d\\x"), lsp::path_extension("a.d\\x"));
}

TEST(SymbolIndexes, symbol_search_reads_the_folders_code_index_and_its_noted_changes) {
    qm_test::TempDir root;
    auto file = root.write("src/a.py", "class Parser:\n    def parse(self):\n");
    runtime::TestApp app;
    code_intel::install_symbol_indexes(app);
    auto index = app.global<search::SymbolIndexes>().for_root(root.path());
    ASSERT_TRUE(index);
    index->refresh();
    auto found = index->search("pars", 10);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "parse");
    EXPECT_EQ(*found[0].path, "src/a.py");
    EXPECT_EQ(found[0].line, 2u);
    EXPECT_EQ(found[1].name, "Parser");

    root.write("src/a.py", "class Lexer:\n");
    // The note goes to the folder, not to the object under test; it arrives because both use the
    // same live index.
    code_intel::note_changed(root.path(), {file});
    EXPECT_TRUE(index->search("pars", 10).empty());
    EXPECT_EQ(index->search("lex", 10).size(), 1u);
    // A folder without a live index is not built by being told of changes.
    code_intel::note_changed("/nowhere", {"/nowhere/x.py"});
    EXPECT_EQ(CodeIndex::existing("/nowhere"), nullptr);
}

TEST(SymbolIndexes, a_watcher_rescan_rebuilds_the_whole_index_in_the_background) {
    qm_test::TempDir root;
    root.write("a.py", "def kept():\n");
    runtime::TestApp app;
    auto index = CodeIndex::for_root(root.path());
    EXPECT_EQ(index->definitions("kept", {}).size(), 1u);
    // Changes the watcher never reported one by one.
    root.write("new/b.py", "def arrived():\n");
    root.write("a.py", "def renamed():\n");

    // Single changes only re-read the files they name.
    auto none = code_intel::note_files_changed(app, root.path(), files::FilesChanged{.paths = {root.path()}});
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(index->definitions("kept", {}).size(), 1u);
    EXPECT_TRUE(index->definitions("arrived", {}).empty());

    // The watcher's rescan event names the root and asks for everything.
    auto rebuild =
        code_intel::note_files_changed(app, root.path(), files::FilesChanged{.paths = {root.path()}, .rescan = true});
    ASSERT_FALSE(rebuild.is_empty());
    // The rebuild is run to its end before the index is looked at.
    app.block_on(std::move(rebuild));
    {
        // The inner block ends this access before the index is queried again.
        auto access = index->lock_fresh();
        EXPECT_TRUE(access.files().contains("new/b.py"));
    }
    EXPECT_TRUE(index->definitions("kept", {}).empty());
    EXPECT_EQ(index->definitions("renamed", {}).size(), 1u);
    EXPECT_EQ(index->definitions("arrived", {}).size(), 1u);

    // A folder without a live index is left to its first user.
    EXPECT_TRUE(
        code_intel::note_files_changed(app, "/nowhere", files::FilesChanged{.paths = {"/nowhere"}, .rescan = true})
            .is_empty());
    EXPECT_EQ(CodeIndex::existing("/nowhere"), nullptr);
}

// A workspace on this computer with a drive mounted inside it (a folder
// declared one): the drive's part of the index is read on the drive's own
// thread; held, the symbols here are found, its sentence is told, and no
// shared worker waits for it.
struct BesideADrive : ::testing::Test {
    BesideADrive() {
        dir.write("a.py", "def here_one():\n");
        dir.write("nas/b.py", "def far_one():\n");
        // The files are written before the folder is declared a drive.
        platform::set_declared_drives({{.root = (ws / "nas").string(), .name = "box:/srv", .lane = "box"}});
    }
    // Clears the declaration so that the next test starts without drives.
    ~BesideADrive() override { platform::set_declared_drives({}); }
    // Stands before ws, which is worked out from it; both are ready when the constructor's body
    // runs.
    qm_test::TempDir dir;
    const std::filesystem::path ws = std::filesystem::canonical(dir.path());
};

// The folder itself on a drive (declared one), with two shared workers.
struct OnADrive : ::testing::Test {
    OnADrive() {
        dir.write("a.py", "def far():\n");
        platform::set_declared_drives({{.root = ws.string(), .name = "box:/srv", .lane = "box"}});
    }
    // Undeclared once the application has ended.
    struct Undeclare {
        // Members are destroyed in reverse order: the application first, then the folder, and this
        // one last. The fixture's own destructor would run before all of them, while the
        // application still lived.
        ~Undeclare() { platform::set_declared_drives({}); }
    } undeclare;
    qm_test::TempDir dir;
    const std::filesystem::path ws = std::filesystem::canonical(dir.path());
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
};

// Held: its reading answers with the drive's sentence at the deadline
// rather than waiting, and reads once it answers.
TEST_F(OnADrive, a_folder_on_a_held_drive_is_read_with_its_deadline_and_sentence) {
    auto index = CodeIndex::for_root(ws);
    // Starts at 0, so the job posted next blocks the drive's thread until release is called. The
    // job shares ownership, so the semaphore lasts as long as the job needs it.
    auto held = std::make_shared<std::binary_semaphore>(0);
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    auto reading = app.spawn(code_intel::read_where_it_lies(app, index));
    // Lets the reading start and reach its wait; the clock is moved only after that.
    app.run_until_idle();
    app.advance_clock(remote::look_deadline);
    auto read = app.block_on(reading);
    held->release();
    ASSERT_TRUE(read);
    // The reading ends at the deadline without having read the drive, and its one sentence names
    // the drive.
    EXPECT_FALSE(read->read);
    ASSERT_EQ(read->unanswered.size(), 1u);
    EXPECT_NE(read->unanswered[0].find("box:/srv"), std::string::npos) << read->unanswered[0];

    auto answered = app.block_on(code_intel::read_where_it_lies(app, index));
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->unanswered.empty());
}

// Go to definition in a folder on a held drive: by the deadline the open
// file's own definition answers, any other word is told with the drive's
// sentence (never as nothing found), and once it answers it is found there.
TEST_F(OnADrive, go_to_definition_answers_from_the_open_file_or_says_why_it_cannot) {
    code_intel::CodeIntelProvider provider(ws, ws / "main.py", std::nullopt, CodeIndex::for_root(ws));
    // Exists only as this text, for no "main.py" is written to the folder. Offset 17 falls in the
    // call of "mine" on the second line, offset 24 in "far" on the third.
    const auto text = std::make_shared<const std::string>("def mine():\n    mine()\nfar()\n");
    const auto target = [](const base::Json& link) { return lsp::uri_to_path(link["targetUri"].get<std::string>()); };
    qm_test::HeldLane box(app, "box");
    auto own = app.spawn(provider.definitions(app, text, 17));
    auto far = app.spawn(provider.definitions(app, text, 24));
    app.run_until_idle();
    app.advance_clock(remote::look_deadline);
    auto mine = app.block_on(own);
    auto unanswered = app.block_on(far);
    box.let_go();
    // Two layers: the task gave a result, and that result holds links, not an error.
    ASSERT_TRUE(mine && *mine);
    ASSERT_EQ((*mine)->size(), 1u);
    EXPECT_EQ(target((**mine)[0]), ws / "main.py");
    ASSERT_TRUE(unanswered);
    // An error and not an empty list, so that an unread drive cannot be mistaken for a name
    // without a definition.
    ASSERT_FALSE(*unanswered);
    EXPECT_NE(unanswered->error().message().find("box:/srv"), std::string::npos) << unanswered->error().message();

    auto links = app.block_on(provider.definitions(app, text, 24));
    ASSERT_TRUE(links && *links);
    ASSERT_EQ((*links)->size(), 1u);
    // The same question as before now finds the file on the drive.
    EXPECT_EQ(target((**links)[0]), ws / "a.py");
}

TEST_F(BesideADrive, the_drive_s_symbols_are_read_on_its_thread_and_a_held_drive_holds_back_only_them) {
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    auto index = CodeIndex::for_root(ws);
    const auto names_here = [&](std::string query) {
        auto look = remote::look_at(app, ws, [index, query] {
            return code_intel::query_here(*index, [&](CodeIndex& i) { return i.search(query, 10); });
        });
        auto found = app.block_on(look);
        std::vector<std::string> names;
        for (const auto& s : found.value()) names.push_back(s.name + "@" + *s.path);
        // Sorted, because the test asks which symbols are known, not how they rank.
        std::ranges::sort(names);
        return names;
    };

    auto first = app.block_on(code_intel::read_where_it_lies(app, index));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->read);
    EXPECT_TRUE(first->unanswered.empty());
    EXPECT_EQ(names_here("one"), (std::vector<std::string>{"far_one@nas/b.py", "here_one@a.py"}));

    // Two searches in a row while the drive is held: each waits on the
    // drive's thread, and a job here still finishes.
    dir.write("nas/b.py", "def far_two():\n");
    dir.write("a.py", "def here_two():\n");
    // Both files have changed, one on each side, so the next answers show which side was read
    // again.
    index->note_changed({ws / "nas/b.py", ws / "a.py"});
    auto held = std::make_shared<std::binary_semaphore>(0);
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    auto once = app.spawn(code_intel::read_where_it_lies(app, index));
    auto twice = app.spawn(code_intel::read_where_it_lies(app, index));
    app.run_until_idle();
    // The drive's part as last read stays until it answers again.
    EXPECT_EQ(names_here("_"), (std::vector<std::string>{"far_one@nas/b.py", "here_two@a.py"}));
    app.advance_clock(remote::look_deadline);
    // Both readings must end with the sentence; the second may not be left waiting behind the
    // first.
    for (auto* reading : {&once, &twice}) {
        auto read = app.block_on(*reading);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->unanswered.size(), 1u);
        EXPECT_NE(read->unanswered[0].find("box:/srv"), std::string::npos) << read->unanswered[0];
        EXPECT_NE(read->unanswered[0].find("Ask again once it answers."), std::string::npos) << read->unanswered[0];
    }
    held->release();

    auto answered = app.block_on(code_intel::read_where_it_lies(app, index));
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->unanswered.empty());
    // With the thread free again, the change noted while it was held is picked up and nothing was
    // lost.
    EXPECT_EQ(names_here("_"), (std::vector<std::string>{"far_two@nas/b.py", "here_two@a.py"}));
}

// A drive mounted inside the folder after its walk, met by a changed file's
// read: the index walks again and reads the drive's part on its thread.
TEST_F(BesideADrive, a_drive_mounted_since_the_walk_becomes_a_part_of_its_own) {
    // Takes back the fixture's declaration, so that the first walk sees "nas" as an ordinary
    // folder.
    platform::set_declared_drives({});
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    auto index = CodeIndex::for_root(ws);
    // Each call is a step of the test, not just a look: the three calls below answer false, false
    // and true, in that order.
    const auto read = [&] {
        auto reading = app.block_on(code_intel::read_where_it_lies(app, index));
        return reading.value_or(search::DrivesRead{});
    };
    EXPECT_FALSE(read().read);
    platform::set_declared_drives({{.root = (ws / "nas").string(), .name = "box:/srv", .lane = "box"}});
    dir.write("nas/b.py", "def far_two():\n");
    index->note_changed({ws / "nas/b.py"});
    // This reading comes upon the new drive but does not yet read it as a part; the next one does.
    EXPECT_FALSE(read().read);
    EXPECT_TRUE(read().read);
    EXPECT_EQ(index->definitions("far_two", {}).size(), 1u);
}

TEST_F(BesideADrive, go_to_definition_finds_a_name_defined_on_the_drive_or_says_why_it_cannot) {
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    code_intel::CodeIntelProvider provider(ws, ws / "main.py", std::nullopt, CodeIndex::for_root(ws));
    auto text = std::make_shared<const std::string>("far_one()\n");

    auto held = std::make_shared<std::binary_semaphore>(0);
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    // A name defined here answers at once.
    auto here = app.block_on(provider.definitions(app, std::make_shared<const std::string>("here_one()\n"), 2));
    ASSERT_TRUE(here && *here);
    EXPECT_EQ((*here)->size(), 1u);
    auto asking = app.spawn(provider.definitions(app, text, 2));
    app.run_until_idle();
    app.advance_clock(remote::look_deadline);
    auto unanswered = app.block_on(asking);
    held->release();
    ASSERT_TRUE(unanswered);
    // By the deadline the name on the drive gives an error naming the drive, not an empty list.
    ASSERT_FALSE(*unanswered);
    EXPECT_NE(unanswered->error().message().find("box:/srv"), std::string::npos) << unanswered->error().message();

    auto links = app.block_on(provider.definitions(app, text, 2));
    ASSERT_TRUE(links && *links);
    ASSERT_EQ((*links)->size(), 1u);
    // The link leads into the mounted folder once its thread is free.
    EXPECT_EQ(lsp::uri_to_path((**links)[0]["targetUri"].get<std::string>()), ws / "nas" / "b.py");
}

// The old form: the index walked from a shared worker outside the door
// would never read the drive's part, so the checked build stops there.
TEST_F(BesideADrive, a_query_from_a_shared_worker_outside_the_door_stops_the_checked_build) {
    if (!platform::looks_stop_when_refused()) GTEST_SKIP() << "only the checked build stops";
    EXPECT_DEATH(
        {
            platform::mark_never_blocking("a shared worker");
            CodeIndex index(ws);
            (void)index.search("one", 10);
        },
        "walk_tree looked at .*nas.*box:/srv.*a shared worker");
}

}  // namespace
