// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fstream>

#include <gtest/gtest.h>

#include "remote/drives.h"
#include "terminal/terminal_hub.h"
#include "terminal_fixture.h"

namespace {

using terminal::Kept;
using terminal::TerminalHub;
using terminal::WorkspaceTerminals;
using terminal_test::Harness;
using Context = runtime::Context<WorkspaceTerminals>;

// A file that cannot be opened reads as an empty string, so a missing one shows up as a failed
// parse or search in the caller.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream closes at the end of the statement, so the text is on disk before the next
// line of a test runs.
void write_file(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

// Sets up the hub in a test application with a data folder of its own. A test may write
// <workspace>.json into `dir` first and then ask for that workspace's terminals, which is when the
// file is read.
struct HubFixture {
    Harness h;
    qm_test::TempDir data;
    // Built from `data`, so it has to be declared after it.
    std::filesystem::path dir = data.path() / "terminals";

    HubFixture() {
        terminal::init(h.app, dir);
        h.app.update_global<TerminalHub>([this](TerminalHub& hub) {
            // With /bin/cat as the shell there is no prompt and no start file, so the screen holds
            // just what a test writes and its echo. The environment is copied into the closure.
            hub.prepare = [env = h.env](WorkspaceTerminals& l) {
                l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
                l.base_env = env;
            };
        });
        std::filesystem::create_directories(dir);
    }
    // Gives 0 both for a workspace without a list and for an empty list; a test that needs to tell
    // them apart asks the hub itself.
    std::size_t count(std::int64_t workspace) {
        auto list = TerminalHub::workspace_terminals(h.app, workspace);
        return list ? list->read(h.app).terminals.size() : 0;
    }
};

// Fields that are not set are left out of the file, and `text` is the one field a record must
// have.
TEST(KeptTerminals, the_file_form_round_trips_and_refuses_records_without_text) {
    std::vector<Kept> kept{{.text = "a\nb", .folder = "/tmp/a \"b\"\\c", .label = "build"},
                           {.text = "x"},
                           {.text = "y", .group = 3, .grid = terminal::KeptGrid{.columns = 120, .rows = 40}}};
    auto text = terminal::kept_file_text(kept);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        R"([{"text":"a\nb","folder":"/tmp/a \"b\"\\c","label":"build"},{"text":"x"},{"text":"y","group":3,"columns":120,"rows":40}])");
    EXPECT_EQ(terminal::parse_kept_file(*text).value(), kept);
    // Null counts as not set, and an unknown key such as "other" is passed over.
    auto nulls = terminal::parse_kept_file(R"( [ {"text":"t","folder":null,"label":null,"other":1} ] )");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->front(), Kept{.text = "t"});
    EXPECT_FALSE(terminal::parse_kept_file(R"([{"folder":"/"}])"));
    EXPECT_FALSE(terminal::parse_kept_file(R"([{"text":"t"}] x)"));
    // A group must be a whole number that fits 32 unsigned bits, so 4294967296 is one too many.
    // Columns and rows come as a pair or not at all; one column, no rows and 65536 columns are out
    // of range. One bad field refuses the whole file.
    for (std::string_view bad :
         {R"("group":-1)", R"("group":1.5)", R"("group":"0")", R"("group":4294967296)", R"("columns":80)",
          R"("columns":1,"rows":24)", R"("columns":80,"rows":0)", R"("columns":65536,"rows":24)"})
        EXPECT_FALSE(terminal::parse_kept_file(fmt::format(R"([{{"text":"t",{}}}])", bad))) << bad;
    // The byte 0xff is not valid UTF-8, so this folder cannot be written as JSON text and no file
    // text is made.
    EXPECT_FALSE(terminal::kept_file_text({{.text = "t", .folder = std::filesystem::path("/tmp/\xff")}}));
    // Control characters are taken out, so kept text cannot drive the emulator: the tab goes, and
    // ESC[31m is left as the plain characters [31m. Each line feed becomes CR LF, and the text and
    // the closing note are both drawn dim.
    EXPECT_EQ(
        terminal::kept_display_text("a\tb\r\nc\x1b[31m\n"),
        "\x1b[2mab\r\nc[31m\r\n\x1b[0m\x1b[2m\u2500\u2500 from the last run of Quillmarch \u2500\u2500\x1b[0m\r\n");
}

TEST(KeptTerminals, three_records_come_back_at_0_40_and_80_ms_in_their_folders) {
    HubFixture f;
    qm_test::TempDir kept_folder;
    write_file(
        f.dir / "7.json",
        fmt::format(
            R"([{{"text":"first run","folder":"{}","label":"build"}},{{"text":"two","folder":"/no/such"}},{{"text":"three"}}])",
            kept_folder.path().string()));
    // This call reads the file, deletes it and starts the first record's terminal at once; the
    // later records wait for the clock.
    auto list = TerminalHub::terminals_for(f.h.app, 7, f.h.folder.path());
    EXPECT_FALSE(std::filesystem::exists(f.dir / "7.json")) << "read once, then only in memory";
    ASSERT_EQ(f.count(7), 1u);
    // A copy of the handle, because the list of terminals grows below and a reference into it
    // could be left dangling.
    const auto first = list.read(f.h.app).terminals[0];
    EXPECT_EQ(first.read(f.h.app).label, "build");
    EXPECT_EQ(first.read(f.h.app).cwd, kept_folder.path());
    EXPECT_TRUE(f.h.has_row(first, "first run")) << f.h.screen(first);
    EXPECT_TRUE(f.h.has_row(first, "\u2500\u2500 from the last run of Quillmarch \u2500\u2500"));
    EXPECT_EQ(f.h.dim_marks(first, "first run"), "ddddddddd");
    // The note is 37 cells wide: two strokes at each end and 33 characters between, blanks
    // included, since a written blank counts as a cell.
    EXPECT_EQ(f.h.dim_marks(first, "\u2500\u2500 from the last run of Quillmarch \u2500\u2500"), std::string(37, 'd'));
    // Stopping at 39 ms and then adding 1 shows that the second terminal comes at 40 ms and not
    // earlier. The loop has to run after each step for a due timer to take effect.
    f.h.app.advance_clock(std::chrono::milliseconds(39));
    f.h.app.run_until_idle();
    EXPECT_EQ(f.count(7), 1u);
    f.h.app.advance_clock(std::chrono::milliseconds(1));
    f.h.app.run_until_idle();
    EXPECT_EQ(f.count(7), 2u);
    EXPECT_EQ(list.read(f.h.app).terminals[1].read(f.h.app).cwd, f.h.folder.path()) << "a missing folder";
    f.h.app.advance_clock(std::chrono::milliseconds(40));
    f.h.app.run_until_idle();
    EXPECT_EQ(f.count(7), 3u);
    EXPECT_EQ(list.read(f.h.app).active, 0u) << "the restored ones do not take the front";
    // Asking again gives the same list, even with another folder.
    EXPECT_EQ(TerminalHub::terminals_for(f.h.app, 7, "/elsewhere").entity_id(), list.entity_id());
    // What the fresh program writes below is not. Its wait moves the clock on
    // for as long as a busy machine takes to echo, so it comes after the
    // restore steps are counted.
    first.read(f.h.app).write("fresh\r");
    ASSERT_TRUE(f.h.wait_for([&] { return f.h.has_row(first, "fresh"); })) << f.h.screen(first);
    // The dim style ends with the note, so new output is drawn normally.
    EXPECT_EQ(f.h.dim_marks(first, "fresh"), ".....");

    // Saved again at quit, labels and all; a blank terminal is left out.
    list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) { l.new_terminal({}, cx); });
    TerminalHub::save_kept(f.h.app);
    auto saved = terminal::parse_kept_file(read_file(f.dir / "7.json"));
    ASSERT_TRUE(saved) << read_file(f.dir / "7.json");
    // Four terminals are open, but the one just added holds no text.
    ASSERT_EQ(saved->size(), 3u);
    EXPECT_EQ((*saved)[0].label, "build");
    EXPECT_NE((*saved)[0].text.find("first run"), std::string::npos);
    // The third record named no folder; it is saved with the workspace folder its terminal started
    // in.
    EXPECT_EQ((*saved)[2].folder, f.h.folder.path());

    // Forgetting a workspace removes both its file and its list in memory.
    TerminalHub::forget(f.h.app, 7);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "7.json"));
    EXPECT_FALSE(TerminalHub::workspace_terminals(f.h.app, 7));
}

// A kept folder on a network drive is taken unlooked, as its server's shell
// finds it: a look would wait with the window on a mount that may not
// answer. Nothing is mounted here, so a look would have dropped the folder.
TEST(KeptTerminals, a_folder_on_a_drive_comes_back_without_a_look) {
    HubFixture f;
    remote::set_drives({remote::NetworkDrive{
        .local = "/mnt/quillmarch-no-such-drive", .resolved = {}, .host = "127.0.0.1", .port = 1, .remote = "/srv"}});
    write_file(f.dir / "8.json", R"([{"text":"kept","folder":"/mnt/quillmarch-no-such-drive/src"}])");
    auto list = TerminalHub::terminals_for(f.h.app, 8, f.h.folder.path());
    // The drives are set outside the test application and would outlast the fixture, so they are
    // cleared for later tests. This has to wait until the call above has restored the record.
    remote::set_drives({});
    ASSERT_EQ(f.count(8), 1u);
    // The folder does not exist here, yet it is kept, unlike /no/such in the test above, which
    // gave way to the workspace folder.
    EXPECT_EQ(list.read(f.h.app).terminals[0].read(f.h.app).cwd, "/mnt/quillmarch-no-such-drive/src");
}

TEST(KeptTerminals, invalid_or_empty_files_restore_nothing_and_are_gone) {
    HubFixture f;
    // The first file is cut short, the second is valid but has no records, and the third is good
    // but its workspace is not opened in this test.
    write_file(f.dir / "1.json", "[{\"text\":");
    write_file(f.dir / "2.json", "[]");
    write_file(f.dir / "3.json", "[{\"text\":\"kept\"}]");
    TerminalHub::terminals_for(f.h.app, 1, f.h.folder.path());
    TerminalHub::terminals_for(f.h.app, 2, f.h.folder.path());
    EXPECT_EQ(f.count(1), 0u);
    EXPECT_EQ(f.count(2), 0u);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "1.json"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "2.json"));
    // A workspace not opened this run keeps its file through the quit; one
    // opened whose terminals hold no text has its file deleted.
    TerminalHub::save_kept(f.h.app);
    EXPECT_TRUE(std::filesystem::exists(f.dir / "3.json"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "1.json"));
}

// Nothing here calls save_kept, so the file can come only from quitting.
TEST(KeptTerminals, the_quit_hook_writes_the_files) {
    HubFixture f;
    auto list = TerminalHub::terminals_for(f.h.app, 4, f.h.folder.path());
    auto t = list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) { return l.new_terminal({}, cx); });
    ASSERT_TRUE(t);
    t->read(f.h.app).write("hello kept\r");
    // The text must have reached the screen before the quit, because the screen and history are
    // what gets saved.
    ASSERT_TRUE(f.h.wait_for([&] { return f.h.has_row(*t, "hello kept"); })) << f.h.screen(*t);
    f.h.app.quit();
    f.h.app.run_until_idle();
    EXPECT_NE(read_file(f.dir / "4.json").find("hello kept"), std::string::npos);
}

TEST(KeptTerminals, a_split_comes_back_side_by_side_after_a_restart) {
    // Declared outside the block because the first fixture's folder is deleted with it; this
    // string is all that passes from the first run to the second.
    std::string file;
    {
        HubFixture f;
        auto list = TerminalHub::terminals_for(f.h.app, 5, f.h.folder.path());
        auto open = [&] {
            return list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) { return l.new_terminal({}, cx); });
        };
        auto split = [&] {
            return list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) { return l.split(std::nullopt, cx); });
        };
        // A tab alone, a tab split in three whose middle one holds no text,
        // and a last tab alone.
        const std::vector<std::optional<runtime::Entity<terminal::Terminal>>> made{open(), open(), split(), split(),
                                                                                   open()};
        // Matches `made` by index: braced initialisers are evaluated left to right, so the
        // terminals were opened in this order. The empty word leaves the middle of the split
        // blank, so it will not be saved.
        const std::vector<std::string> words{"alone", "left", "", "right", "last"};
        for (std::size_t i = 0; i < made.size(); ++i) {
            ASSERT_TRUE(made[i]) << i;
            if (words[i].empty()) continue;
            made[i]->read(f.h.app).write(words[i] + "\r");
            ASSERT_TRUE(f.h.wait_for([&] { return f.h.has_row(*made[i], words[i]); })) << f.h.screen(*made[i]);
        }
        // A tab on its own forms no group, so the one group here is the split.
        ASSERT_EQ(list.read(f.h.app).groups.size(), 1u);
        // An unusual size for this terminal alone, so that the second run can tell a restored grid
        // from the default.
        made[1]->update(f.h.app, [](terminal::Terminal& t) { t.resize(57, 19, 8, 16); });
        TerminalHub::save_kept(f.h.app);
        file = read_file(f.dir / "5.json");
    }

    HubFixture g;
    write_file(g.dir / "5.json", file);
    auto list = TerminalHub::terminals_for(g.h.app, 5, g.h.folder.path());
    ASSERT_EQ(g.count(5), 1u);
    // One step brings back "left", while "right", the other half of the split, is still to come.
    g.h.app.advance_clock(terminal::kept_restore_step);
    g.h.app.run_until_idle();
    ASSERT_EQ(g.count(5), 2u);
    // A tab the user opens while the kept ones still come back: the split's
    // second half still lands beside its first.
    auto fresh = list.update(g.h.app, [](WorkspaceTerminals& l, Context& cx) { return l.new_terminal({}, cx); });
    ASSERT_TRUE(fresh);
    // Four kept terminals, without the blank one, and the user's own make five.
    ASSERT_TRUE(g.h.wait_for([&] { return g.count(5) == 5; }));
    const WorkspaceTerminals& l = list.read(g.h.app);
    // "right" is put in beside "left", ahead of the user's tab, while "last" goes to the end. The
    // empty word stands for the user's tab, which has nothing written in it.
    const std::vector<std::string> words{"alone", "left", "right", "", "last"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].empty()) continue;
        EXPECT_TRUE(g.h.has_row(l.terminals[i], words[i])) << i << ": " << g.h.screen(l.terminals[i]);
    }
    EXPECT_EQ(l.terminals[3].entity_id(), fresh->entity_id());
    // It was opened at index 2, after "alone" and "left"; when "right" went in before it, the
    // active index had to move to 3 with it.
    EXPECT_EQ(l.active, 3u) << "the user's tab stays in front";
    ASSERT_EQ(l.groups.size(), 1u) << file;
    // The group closes up around the terminal that was not kept, and its order is the order of the
    // tabs.
    EXPECT_EQ(l.groups[0], (std::vector{l.terminals[1].entity_id(), l.terminals[2].entity_id()}));
    auto shown = l.group_of(l.terminals[2].entity_id());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), 2u);
    // Each shell starts at the grid it was kept with.
    const terminal::Terminal& left = l.terminals[1].read(g.h.app);
    EXPECT_EQ(std::pair(left.columns, left.rows), std::pair(57, 19));
    // "right" was not resized in the first run, so it has the default width.
    EXPECT_EQ(l.terminals[2].read(g.h.app).columns, terminal::start_columns);
}

// The view's first size while the window settles may be narrower than the
// grid the terminal was kept at: the kept rows pass through it and come back
// whole, and the next quit keeps them whole, whether or not the view widens.
TEST(KeptTerminals, kept_rows_come_back_whole_through_a_narrower_first_size_and_are_kept_whole_again) {
    // Longer than either width used below, so it wraps: 90 and 30 letters at 90 columns, 78 and 42
    // at 78.
    std::string long_line;
    for (int i = 0; i < 120; ++i) long_line.push_back(static_cast<char>('a' + i % 26));
    // Exactly fills a row at 90 columns without wrapping, and wraps into 78 and 12 at the narrower
    // size.
    const std::string row(90, 'R');
    // As a quit writes a 90-column terminal holding the two.
    const std::string kept_text = long_line + "\n" + row;
    std::string file = *terminal::kept_file_text({{.text = kept_text, .grid = terminal::KeptGrid{90, 24}}});
    // The added line feeds make the match start and end at whole lines. A wrap turned into a real
    // line break would add a line feed inside the text and fail the match.
    auto holds_kept = [&](const std::string& text) {
        return ("\n" + text + "\n").find("\n" + kept_text + "\n") != std::string::npos;
    };
    // The second run's view stays narrower; the third starts at that width.
    for (int run = 0; run < 3; ++run) {
        // Each run has a fresh application and folder; `file`, replaced at the end of each run, is
        // what links them.
        HubFixture f;
        write_file(f.dir / "6.json", file);
        auto list = TerminalHub::terminals_for(f.h.app, 6, f.h.folder.path());
        ASSERT_EQ(f.count(6), 1u) << run;
        const auto t = list.read(f.h.app).terminals[0];
        // Run 0 starts at 90, narrows to 78 and widens again. Run 1 starts at 90 and stays at 78,
        // so its file records 78. Run 2 therefore starts at 78 and is not resized.
        const int kept_columns = run == 2 ? 78 : 90;
        EXPECT_EQ(t.read(f.h.app).columns, kept_columns);
        auto rows_shown = [&] {
            return t.read(f.h.app).term->with(
                [](terminal::Emulator& e) { return e.row_text(0) + "|" + e.row_text(1) + "|" + e.row_text(2); });
        };
        if (run < 2) {
            // The view's first, narrower layout, then its own size.
            t.update(f.h.app, [](terminal::Terminal& term) { term.resize(78, 24, 8, 16); });
            EXPECT_TRUE(holds_kept(t.read(f.h.app).written_lines(100))) << run << ": at the narrower size";
            if (run == 0) t.update(f.h.app, [](terminal::Terminal& term) { term.resize(90, 24, 8, 16); });
        }
        // Run 1 is left at a width other than the one it started with; for it the text is checked
        // through written_lines and the saved file, not as drawn.
        if (run != 1) {
            EXPECT_EQ(rows_shown(), long_line.substr(0, kept_columns) + "|" + long_line.substr(kept_columns) + "|" +
                                        row.substr(0, kept_columns))
                << run << ": as drawn";
            t.read(f.h.app).term->with([](terminal::Emulator& e) { e.select_all(); });
            // Copying must join the wrapped rows again. The selection also takes in the note below
            // the kept text, so this searches for the text and does not compare the whole.
            EXPECT_TRUE(holds_kept(t.read(f.h.app).selection_text().value_or(""))) << run << ": as copied";
        }
        TerminalHub::save_kept(f.h.app);
        file = read_file(f.dir / "6.json");
        auto saved = terminal::parse_kept_file(file);
        ASSERT_TRUE(saved) << file;
        ASSERT_EQ(saved->size(), 1u);
        EXPECT_TRUE(holds_kept(saved->front().text)) << run << ": " << saved->front().text;
        // The grid saved is the one at the time of the quit, not the one the terminal was restored
        // with.
        EXPECT_EQ(saved->front().grid, (terminal::KeptGrid{static_cast<std::uint16_t>(run == 0 ? 90 : 78), 24}));
    }
}

}  // namespace

namespace {

// Builds a list directly, without the hub, so no kept files take part. `h` must come before
// `list`, whose initialiser takes the folder and environment from it.
struct SplitFixture {
    Harness h;
    runtime::Entity<WorkspaceTerminals> list = h.app.new_entity<WorkspaceTerminals>([this] {
        WorkspaceTerminals l;
        l.folder = h.folder.path();
        l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
        l.base_env = h.env;
        return l;
    });
    std::optional<runtime::Entity<terminal::Terminal>> split() {
        return list.update(h.app, [](WorkspaceTerminals& l, Context& cx) { return l.split(std::nullopt, cx); });
    }
    const WorkspaceTerminals& read() { return list.read(h.app); }
    // Ids in tab order, so a test can check where a new terminal landed.
    std::vector<runtime::EntityId> ids() {
        std::vector<runtime::EntityId> out;
        for (const auto& t : read().terminals) out.push_back(t.entity_id());
        return out;
    }
};

TEST(WorkspaceTerminalSplits, a_split_lands_after_its_group_in_the_first_ones_folder_up_to_four) {
    SplitFixture f;
    auto first = f.split();
    ASSERT_TRUE(first);
    EXPECT_TRUE(f.read().groups.empty()) << "no terminal yet: a plain first one";
    auto other = f.list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) { return l.new_terminal({}, cx); });
    qm_test::TempDir moved;
    f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        // Moving the workspace to another folder lets the check below tell the neighbour's folder
        // from the workspace's. The first terminal then has to be put in front again, because
        // opening `other` brought that one forward.
        l.set_folder(moved.path(), {{"a", moved.path()}}, cx);
        l.set_active(0, cx);
    });
    auto second = f.split();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->read(f.h.app).cwd, f.h.folder.path()) << "where the one beside it started";
    // The new half goes in right after the first and pushes `other` along; it also becomes the
    // active one.
    EXPECT_EQ(f.ids(), (std::vector{first->entity_id(), second->entity_id(), other->entity_id()}));
    EXPECT_EQ(f.read().active, 1u);
    ASSERT_TRUE(f.split());
    ASSERT_TRUE(f.split());
    EXPECT_EQ(f.read().groups.at(0).size(), 4u);
    // A refused split gives nothing back and opens no terminal: the count stays at five, four in
    // the group and `other`.
    EXPECT_FALSE(f.split()) << "a group shows at most four";
    EXPECT_EQ(f.read().terminals.size(), 5u);
    EXPECT_EQ(f.read().terminals.back().entity_id(), other->entity_id());
    auto members = f.read().group_of(first->entity_id());
    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), 4u);
    EXPECT_FALSE(f.read().group_of(other->entity_id()));

    f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        l.activate(other->entity_id(), cx);
        // The made-up id in the middle is skipped and does not stop the closing of the one after
        // it.
        l.close({second->entity_id(), runtime::EntityId{999999}, first->entity_id()}, cx);
    });
    EXPECT_EQ(f.read().terminals.size(), 3u);
    // The active index has to follow the terminal: `other` moves from 4 to 2 when two tabs before
    // it close.
    EXPECT_EQ(f.read().terminals[f.read().active].entity_id(), other->entity_id());
    // Closed terminals leave their group too, and the two that remain are still a split.
    EXPECT_EQ(f.read().groups.at(0).size(), 2u);
}

TEST(WorkspaceTerminalSplits, a_failing_shell_falls_back_to_sh_but_a_chosen_one_does_not) {
    SplitFixture f;
    f.list.update(f.h.app, [](WorkspaceTerminals& l, Context&) {
        l.shell = [] { return terminal::ChosenShell{"/no/such/zsh", {}}; };
    });
    // No shell is named in this call, so when the default cannot start, sh takes its place and the
    // user still gets a terminal.
    auto fallback = f.list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) { return l.new_terminal({}, cx); });
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->read(f.h.app).name, "sh");
    auto given = f.list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) {
        return l.new_terminal({}, env::ShellChoice{.label = "Broken", .program = "/no/such/fish"}, cx);
    });
    // A shell the user picked by name is not replaced by another: the call gives nothing back and
    // the list holds an error.
    EXPECT_FALSE(given);
    ASSERT_TRUE(f.read().error);
    auto named = f.list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) {
        return l.new_terminal({}, env::ShellChoice{.label = "Plain sh", .program = "/bin/sh"}, cx);
    });
    ASSERT_TRUE(named);
    // The tab takes the choice's label, not the program's file name.
    EXPECT_EQ(named->read(f.h.app).name, "Plain sh");
    // The successful start clears the error left by the failed one.
    EXPECT_FALSE(f.read().error);
}

}  // namespace
