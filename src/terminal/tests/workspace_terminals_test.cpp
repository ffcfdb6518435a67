// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "platform/root.h"
#include "terminal/workspace_terminals.h"
#include "terminal_fixture.h"

namespace {

using terminal::WorkspaceTerminals;
using terminal_test::Harness;
using Context = runtime::Context<WorkspaceTerminals>;

// The shell is /bin/cat with no arguments, so a terminal opened here waits for input instead of
// depending on the login shell of whoever runs the tests. `h` stands before `list` because the
// initialiser of `list` reads the folder, the environment and the app out of it.
struct ListFixture {
    Harness h;
    runtime::Entity<WorkspaceTerminals> list = h.app.new_entity<WorkspaceTerminals>([this] {
        WorkspaceTerminals l;
        l.folder = h.folder.path();
        l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
        l.base_env = h.env;
        return l;
    });
    // Opens through new_terminal rather than filling the vector by hand, so each terminal also has
    // its subscription. new_terminal appends, so ids[i] starts out at position i of the list.
    std::vector<runtime::EntityId> open(int count) {
        std::vector<runtime::EntityId> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(list.update(h.app, [](WorkspaceTerminals& l, Context& cx) { return l.new_terminal({}, cx); })
                              ->entity_id());
        return ids;
    }
    const WorkspaceTerminals& read() { return list.read(h.app); }
};

// One list is taken from four terminals down to none, so each step starts from the state the step
// before it left.
TEST(WorkspaceTerminals, removing_keeps_the_front_terminal_and_dissolves_small_splits) {
    ListFixture f;
    auto ids = f.open(4);
    f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        // The groups are written directly, since split would not put ids[1] into two of them.
        // Removing ids[0] leaves the first group with one member and does not touch the second.
        l.groups = {{ids[0], ids[1]}, {ids[1], ids[2], ids[3]}};
        l.active = 2;
        l.remove_at(0, cx);
    });
    // Position 2 was in front and position 0 went, so the index drops to 1 while still meaning
    // ids[2].
    EXPECT_EQ(f.read().active, 1u) << "the same terminal stays in front";
    EXPECT_EQ(f.read().terminals[1].entity_id(), ids[2]);
    ASSERT_EQ(f.read().groups.size(), 1u) << "a group of one goes";
    EXPECT_EQ(f.read().groups[0], (std::vector{ids[1], ids[2], ids[3]}));
    EXPECT_EQ(f.read().subscriptions.size(), 3u);
    // The list is now ids[1], ids[2], ids[3], so position 2 is ids[3]. No terminal before the
    // active one goes, so the index is not lowered but clamped from 2 to the new last position, 1.
    f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        l.active = 2;
        l.remove_at(2, cx);
    });
    EXPECT_EQ(f.read().active, 1u) << "the last one's going makes the one before it active";
    EXPECT_EQ(f.read().groups[0], (std::vector{ids[1], ids[2]}));
    f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        // A position past the end is ignored. Unsplitting any member dissolves its whole group,
        // and both terminals stay in the list.
        l.remove_at(7, cx);
        l.unsplit(ids[2], cx);
    });
    EXPECT_TRUE(f.read().groups.empty());
    EXPECT_EQ(f.read().terminals.size(), 2u);
    f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        // Position 0 twice takes both, because the second terminal moves up once the first has
        // gone.
        l.remove_at(0, cx);
        l.remove_at(0, cx);
    });
    EXPECT_EQ(f.read().active, 0u);
    EXPECT_TRUE(f.read().subscriptions.empty());
}

TEST(WorkspaceTerminals, a_command_terminal_is_labelled_and_a_failed_one_names_its_shell) {
    ListFixture f;
    auto made = f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        return l.open_command("build", "echo built-it", f.h.folder.path(), {{"EXTRA", "1"}}, {"/bin/sh", {}}, cx);
    });
    ASSERT_TRUE(made);
    EXPECT_EQ(made->read(f.h.app).label, "build");
    EXPECT_EQ(made->read(f.h.app).name, "build");
    // The output comes from another process, so the row has to be waited for; the screen's text is
    // printed if it never appears.
    EXPECT_TRUE(f.h.wait_for([&] { return f.h.has_row(*made, "built-it"); })) << f.h.screen(*made);
    auto failed = f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        return l.open_command("x", "true", f.h.folder.path(), {}, {"/no/shell", {}}, cx);
    });
    EXPECT_FALSE(failed);
    ASSERT_TRUE(f.read().error);
    // Only the end is compared: open_command appends this hint to the text adopt stored, and the
    // reason before it comes from the failed start.
    EXPECT_TRUE(
        f.read().error->ends_with(" (/no/shell runs it: another shell can be chosen in Settings \u2192 Terminal.)"))
        << *f.read().error;
    // The shell's own arguments come first and the command stays one last argument. PowerShell
    // takes -Command, while other shells take -i and -c.
    EXPECT_EQ(terminal::command_arguments({"/usr/bin/pwsh", {"-NoLogo"}}, "ls"),
              (std::vector<std::string>{"-NoLogo", "-Command", "ls"}));
    EXPECT_EQ(terminal::command_arguments({"/usr/bin/fish", {}}, "ls"), (std::vector<std::string>{"-i", "-c", "ls"}));
}

// A workspace folder renamed away and a link out put in its place: neither a
// shell nor a command starts there, and the refusal is the root's sentence;
// with the folder back, a shell starts in it again.
TEST(WorkspaceTerminals, a_replaced_workspace_folder_starts_no_shell_there) {
    ListFixture f;
    namespace fs = std::filesystem;
    const fs::path root = f.h.folder.mkdir("workspace");
    const fs::path outside = f.h.folder.mkdir("outside");
    // workspace_place asks for a held folder, so this must come before the first start. The result
    // is not kept, and the starts below still find the folder held.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(root)));
    f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context&) { l.folder = root; });
    // pwd -P prints the directory with links resolved, so a shell that had followed the link would
    // show the outside folder and not the workspace's path.
    auto where = [&](const char* label) {
        return f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
            return l.open_command(label, "pwd -P", root, {}, {"/bin/sh", {}}, cx);
        });
    };
    auto before = where("before");
    ASSERT_TRUE(before) << f.read().error.value_or("");
    EXPECT_TRUE(f.h.wait_for([&] { return f.h.has_row(*before, root.string()); })) << f.h.screen(*before);
    // Renaming keeps the held directory itself alive under another name; only the path now leads
    // elsewhere.
    fs::rename(root, root.string() + ".old");
    fs::create_directory_symlink(outside, root);
    EXPECT_FALSE(where("after"));
    ASSERT_TRUE(f.read().error);
    EXPECT_NE(f.read().error->find(platform::root_replaced_message(root)), std::string::npos) << *f.read().error;
    // The list's own shell takes the other route, through open_shell. That tries /bin/sh after
    // /bin/cat, both are refused for the same folder, and the first error is the one reported.
    EXPECT_FALSE(f.list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) { return l.new_terminal({}, cx); }));
    EXPECT_NE(f.read().error->find(platform::root_replaced_message(root)), std::string::npos) << *f.read().error;
    // fs::remove takes away the link and not the folder it points to, which frees the path for the
    // original directory.
    fs::remove(root);
    fs::rename(root.string() + ".old", root);
    auto back = where("back");
    ASSERT_TRUE(back) << f.read().error.value_or("");
    EXPECT_TRUE(f.h.wait_for([&] { return f.h.has_row(*back, root.string()); })) << f.h.screen(*back);
}

// A folder no workspace holds is refused rather than entered by its path,
// and the refused start leaves nothing behind.
TEST(WorkspaceTerminals, a_folder_no_workspace_holds_starts_no_shell) {
    ListFixture f;
    qm_test::TempDir unheld;
    // The list names this folder as its own, but nothing has held it, so being listed alone is not
    // enough to start there.
    f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context&) { l.folder = unheld.path(); });
    EXPECT_FALSE(f.list.update(f.h.app, [](WorkspaceTerminals& l, Context& cx) { return l.new_terminal({}, cx); }));
    ASSERT_TRUE(f.read().error);
    EXPECT_NE(f.read().error->find("Could not start a shell"), std::string::npos) << *f.read().error;
    EXPECT_FALSE(f.list.update(f.h.app, [&](WorkspaceTerminals& l, Context& cx) {
        return l.open_command("x", "true", unheld.path(), {}, {"/bin/sh", {}}, cx);
    }));
    // adopt returns on the error before it makes an entity, so neither attempt reaches the list.
    EXPECT_TRUE(f.read().terminals.empty());
}

TEST(WorkspaceTerminals, environment_and_title_of_a_terminal_program) {
    // The second list wins over the first, so TERM ends as "mine" and not "dumb". The lower-case
    // "clicolor" is a different variable and does not stop CLICOLOR from being set.
    auto env = terminal::terminal_environment({{"TERM", "dumb"}, {"clicolor", "0"}}, {{"TERM", "mine"}});
    EXPECT_EQ(env["TERM"], "mine");
    EXPECT_EQ(env["COLORTERM"], "truecolor");
    EXPECT_EQ(env["TERM_PROGRAM"], "Quillmarch");
    EXPECT_EQ(env["CLICOLOR"], "1");
    EXPECT_EQ(env["LANG"], "C.UTF-8");
    // A value already present is kept, and a locale given through LC_CTYPE is enough for LANG to
    // be left out.
    auto kept = terminal::terminal_environment({{"CLICOLOR", "0"}, {"LC_CTYPE", "de_DE.UTF-8"}}, {});
    EXPECT_EQ(kept["CLICOLOR"], "0");
    EXPECT_FALSE(kept.contains("LANG"));
    EXPECT_EQ(terminal::program_title("/usr/bin/pwsh.exe"), "pwsh");
    // A leading dot belongs to the name and is not taken for an extension; a path with no file
    // name falls back to "shell".
    EXPECT_EQ(terminal::program_title("/home/u/.bashrc-runner"), ".bashrc-runner");
    EXPECT_EQ(terminal::program_title("/"), "shell");
}

}  // namespace

namespace {

using terminal::StatusReport;
using terminal::TerminalEvent;

TEST(WorkspaceTerminals, status_reports_move_the_activity_and_looking_at_done_acknowledges_it) {
    ListFixture f;
    f.open(1);
    auto t = f.read().terminals[0];
    std::vector<TerminalEvent> events;
    // The subscription is held in a variable for the whole test, and `events` is declared before
    // it so that it outlives the callback that refers to it.
    auto subscription = f.h.app.subscribe<TerminalEvent>(t, [&](const TerminalEvent& e) { events.push_back(e); });
    auto apply = [&](StatusReport report) {
        t.update(f.h.app, [&](terminal::Terminal& term, runtime::Context<terminal::Terminal>& cx) {
            term.apply_status(report, cx);
        });
    };
    apply({.kind = StatusReport::Kind::Status, .status = {.state = terminal::ProgramState::Done}});
    EXPECT_EQ(t.read(f.h.app).activity, terminal::TerminalActivity::Done);
    EXPECT_EQ(events, (std::vector{TerminalEvent::Changed, TerminalEvent::StatusChanged}));
    events.clear();
    // The status moves but the activity does not, so StatusChanged comes without Changed.
    apply({.kind = StatusReport::Kind::Status, .status = {.state = terminal::ProgramState::Idle}});
    EXPECT_EQ(t.read(f.h.app).activity, terminal::TerminalActivity::Done) << "idle leaves done in place";
    EXPECT_EQ(events, (std::vector{TerminalEvent::StatusChanged}));
    events.clear();
    // The second call finds the activity already reset and returns before it emits anything.
    terminal::acknowledge_done(f.h.app, t);
    terminal::acknowledge_done(f.h.app, t);
    EXPECT_EQ(t.read(f.h.app).activity, std::nullopt);
    EXPECT_EQ(events, (std::vector{TerminalEvent::Changed})) << "once";
    events.clear();
    apply({.kind = StatusReport::Kind::Clear, .status = {}});
    EXPECT_FALSE(t.read(f.h.app).status);
    EXPECT_EQ(events, (std::vector{TerminalEvent::StatusChanged})) << "even without a status before";
}

}  // namespace

namespace {

// ssh's own last words decide what a server terminal adds after code 255.
TEST(ServerTerminal, only_sshs_words_of_a_lost_connection_or_a_changed_key_add_a_note) {
    // server_end_note needs two parts of this text together: the heading about the changed
    // identification and the closing line about the failed verification.
    const std::string key_changed =
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
        "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
        "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
        "Offending ED25519 key in /home/u/.ssh/known_hosts:3\n"
        "Host key for box has changed and you have requested strict checking.\n"
        "Host key verification failed.\n";
    const std::string lost = "The server box cannot be reached: the connection to it was lost.";
    const std::string warned =
        "box's key is not the one trusted before. This can mean someone is intercepting the connection: check with "
        "whoever runs the server before trusting it again. Only if it was reinstalled, forget the old key "
        "(ssh-keygen -R box) and connect again.";
    // An empty note means that nothing is added to the terminal.
    struct Case {
        const char* name;
        int code;
        std::string words;
        std::string note;
    };
    // In the forward's case five lines are printed and only the last three are looked at: "warning
    // 2", "warning 3" and the closing line. "Connection refused" is two lines too early to count.
    const Case cases[] = {
        {"refused", 255, "ssh: connect to host box port 22: Connection refused\r\n", lost},
        {"dropped", 255, "Timeout, server box not responding.\r\n", lost},
        {"closed by the server", 255, "Connection to box closed by remote host.\r\nConnection to box closed.\r\n",
         lost},
        {"reset", 255, "Read from remote host box: Connection reset by peer\r\n", lost},
        {"exit 255 in the server's shell", 255, "Connection to box closed.\r\n", ""},
        {"exit 255 without a word", 255, "", ""},
        {"a forward that failed long before", 255,
         "channel 3: open failed: connect failed: Connection refused\r\nwarning 1\r\nwarning 2\r\nwarning "
         "3\r\nConnection to box closed.\r\n",
         ""},
        {"a changed key", 255, key_changed, warned},
        {"another program's code", 1, "Connection refused\n", ""},
    };
    for (const Case& c : cases) {
        // The callback that makes the forget command must run for the changed key alone, which is
        // why the test records whether it was asked.
        bool asked = false;
        const std::string note = terminal::server_end_note(c.code, c.words, "box", [&] {
            asked = true;
            return std::string("ssh-keygen -R box");
        });
        EXPECT_EQ(note, c.note) << c.name;
        EXPECT_EQ(asked, c.note == warned) << c.name;
    }
}

}  // namespace
