/*
 * Checks the life of a workspace in the store: opening by folder, the special GitHub, presentation
 * and chats workspaces, extra folders, removal, and the saved state of its window. ProjectsTest
 * gives each case a fresh database in a temporary folder, and the cases then go through the public
 * functions and read the result back through them or by SQL. SQL also writes what those functions
 * would not, such as fixed times, reordered positions and values out of range. Ids and positions
 * depend on the calls made before, so the order of steps within a case matters.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "store/paths.h"
#include "store/projects.h"
#include "store/settings.h"
#include "store/tests/support.h"
#include "store/ui_state.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The store is opened inside dir and declared after it, so dir exists when the store is built, and
// the store is destroyed before the folder that holds its database.
struct ProjectsTest : ::testing::Test {
    TempDir dir;
    StoreHandle store = testing::open_store(dir.path());
    fs::path workspaces = dir.path() / "workspaces";

    // Makes the folder when it is missing and returns its canonical path, the form in which the
    // cases expect paths back from the store. Calling it again with the same name gives the same
    // path, but also brings back a folder that was moved or deleted in between.
    fs::path folder(const std::string& name) {
        fs::path p = dir.path() / "folders" / name;
        fs::create_directories(p);
        return fs::canonical(p);
    }
    // A failure is recorded without ending the test, because a helper that returns a value cannot
    // use ASSERT; the caller then goes on with an empty Project.
    Project open(const std::string& name) {
        auto p = open_project(store, folder(name));
        EXPECT_TRUE(p) << (p ? "" : p.error().with_causes());
        return p ? *p : Project{};
    }
    // Writes the row directly, so that text of any shape can be stored, and then makes the store
    // forget the setting, or a value remembered from an earlier read could be returned. The inner
    // block gives the connection back before forget_setting is called.
    void scratch_setting(const std::string& text) {
        {
            auto conn = store.lock_conn();
            ASSERT_TRUE(write_setting_row(*conn, "workspace.scratch", text));
        }
        forget_setting(store, "workspace.scratch");
    }
};

TEST_F(ProjectsTest, opening_a_folder_twice_keeps_its_row_and_moves_only_the_time) {
    Project first = open("alpha");
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.name, "alpha");
    EXPECT_EQ(first.kind, ProjectKind::Folder);
    ASSERT_TRUE(rename_project(store, first.id, "  renamed  "));
    ASSERT_TRUE(set_project_color(store, first.id, 12));
    // Set far into the past, because two opens within one clock tick could not be told apart.
    testing::exec(store, "UPDATE projects SET last_opened_at = 5");
    Project second = open("alpha");
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.name, "  renamed  ");
    EXPECT_EQ(second.color, 12);
    EXPECT_GT(second.last_opened_at, 5);
    // Opening alpha again used up no id, so the next new folder gets 2.
    EXPECT_EQ(open("beta").id, 2) << "the id taken by the second open serves nothing";
}

TEST_F(ProjectsTest, opening_refuses_files_missing_paths_and_own_folders) {
    fs::path file = folder("x") / "file.txt";
    { std::ofstream(file) << "x"; }
    auto not_folder = open_project(store, file);
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error().message(), file.string() + " is not a folder");

    auto missing = open_project(store, dir.path() / "nowhere");
    ASSERT_FALSE(missing);
    // The message names the step and the path; the reason from the system follows as a cause.
    EXPECT_EQ(missing.error().message(), "resolving " + (dir.path() / "nowhere").string());
    EXPECT_FALSE(missing.error().causes().empty());

    auto github = open_github_project(store, "GitHub", folder("gh"));
    ASSERT_TRUE(github);
    testing::exec(store, "UPDATE projects SET last_opened_at = 5");
    auto refused = open_project(store, folder("gh"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), folder("gh").string() + " is Quillmarch's own folder for the GitHub view");
    // The refusal comes with a side effect: the time on the existing row has already moved when
    // the error is returned.
    EXPECT_GT(testing::query_int(store, "SELECT last_opened_at FROM projects"), 5);

    auto again = open_github_project(store, "Other name", folder("gh"));
    ASSERT_TRUE(again);
    // A GitHub workspace keeps the name it was first given, whereas a presentation takes the new
    // name each time it is opened.
    EXPECT_EQ(again->name, "GitHub");
    Project mine = open("mine");
    // The rule holds in the other direction as well: a folder opened as an ordinary workspace
    // cannot be turned into one of the special kinds.
    auto taken = open_presentation_project(store, "Deck", folder("mine"));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), folder("mine").string() + " is a workspace's folder");
    EXPECT_EQ(mine.kind, ProjectKind::Folder);
}

TEST_F(ProjectsTest, the_root_folder_is_named_by_its_whole_path) {
    // "/" has no last component to take a name from, so the name would otherwise be empty.
    auto root = open_project(store, "/");
    ASSERT_TRUE(root) << root.error().with_causes();
    EXPECT_EQ(root->name, "/");
}

TEST_F(ProjectsTest, presentation_workspaces_take_the_name_and_follow_moves) {
    auto deck = open_presentation_project(store, "Deck", folder("deck"));
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->kind, ProjectKind::Presentation);
    auto renamed = open_presentation_project(store, "Deck 2", folder("deck"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->id, deck->id);
    EXPECT_EQ(renamed->name, "Deck 2");
    // The path is kept in a variable, because calling folder("deck") after the rename would create
    // the old folder again.
    fs::path old_path = folder("deck");
    fs::rename(old_path, dir.path() / "folders" / "moved");
    ASSERT_TRUE(move_presentation_project(store, old_path, dir.path() / "folders" / "moved"));
    auto found = find_presentation_project(store, dir.path() / "folders" / "moved");
    // The outer result tells whether the query worked, the inner one whether a row was found. A
    // folder nobody opened is therefore a success that holds nullopt, as the last check shows.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->id, deck->id);
    EXPECT_EQ(*find_presentation_project(store, dir.path() / "gone"), std::nullopt);
}

// A new id lies above both the highest row and the highest id ever removed. With rows 1 and 2 left
// and 3 removed, the next is 4; once 40 has been removed, the next is 41, although the highest row
// is then 5.
TEST_F(ProjectsTest, ids_are_never_given_twice) {
    open("a");
    open("b");
    Project c = open("c");
    ASSERT_TRUE(remove_project(store, c.id));
    EXPECT_EQ(open("d").id, 4);
    ASSERT_TRUE(remove_project(store, 4));
    EXPECT_EQ(open("e").id, 5);
    ASSERT_TRUE(remove_project(store, 40)) << "an id without a row is no failure";
    EXPECT_EQ(testing::query_text(store, "SELECT value FROM settings WHERE key = 'projects.last_removed_id'"), "40");
    // Removing a lower id must not pull the mark back from 40 to 2, or ids up to 40 could be
    // handed out a second time.
    ASSERT_TRUE(remove_project(store, 2));
    EXPECT_EQ(testing::query_text(store, "SELECT value FROM settings WHERE key = 'projects.last_removed_id'"), "40");
    EXPECT_EQ(open("f").id, 41);
}

TEST_F(ProjectsTest, removing_a_workspace_removes_what_belongs_to_it) {
    Project p = open("a");
    // The message names its session and not the workspace, so it can go only by way of the
    // session. The doubled braces are fmt's escape for a literal {}.
    testing::exec(store,
                  fmt::format("INSERT INTO sessions (id, project_id, title, agent_id, created_at, updated_at) VALUES "
                              "(1, {0}, 't', 'a', 0, 0);"
                              "INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'user', '{{}}', 0);"
                              "INSERT INTO todos (project_id, text, created_at) VALUES ({0}, 'x', 0);"
                              "INSERT INTO workspace_folders (project_id, path, position) VALUES ({0}, '/x', 1);",
                              p.id));
    ASSERT_TRUE(remove_project(store, p.id));
    for (const char* table : {"projects", "sessions", "messages", "todos", "workspace_folders"})
        EXPECT_EQ(testing::query_int(store, fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
}

// The workspace for chats is known by the id in the setting workspace.scratch, not by its name or
// a kind of its own: it is an ordinary Empty one. Its main folder is scratch space, so
// user_folders leaves it out.
TEST_F(ProjectsTest, the_chats_workspace_is_read_from_its_setting) {
    auto chats = ensure_scratch_project(store, workspaces);
    ASSERT_TRUE(chats) << chats.error().with_causes();
    EXPECT_EQ(chats->name, "Chats");
    EXPECT_EQ(chats->kind, ProjectKind::Empty);
    EXPECT_TRUE(chats->main_is_scratch);
    EXPECT_TRUE(chats->user_folders().empty());
    EXPECT_EQ(get_setting(store, "workspace.scratch"), fmt::format("{}", chats->id));
    // The second call finds the workspace through the setting and makes no other.
    EXPECT_EQ(ensure_scratch_project(store, workspaces)->id, chats->id);
    auto refused = remove_project(store, chats->id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "the workspace for chats that need no folder stays: delete its chats one by one");

    Project folder_workspace = open("plain");
    struct Case {
        std::string text;
        bool found;
    };
    // Space around the number is ignored, but a letter after it or quotes around it spoil the
    // whole value. The last case is a well-formed id of an existing row, refused because that
    // workspace is of the Folder kind.
    const Case cases[] = {
        {fmt::format("{} \n", chats->id), true},
        {fmt::format("{}x", chats->id), false},
        {"0", false},
        {"\"1\"", false},
        {"nonsense", false},
        {fmt::format("{}", folder_workspace.id), false},
    };
    for (const auto& c : cases) {
        scratch_setting(c.text);
        auto found = scratch_project(store);
        // A setting that cannot be used is no error: the call succeeds and finds nothing.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->has_value(), c.found) << c.text;
    }
    // The old workspace still has its row here, yet it is not looked up by name, so a new one with
    // another id is made.
    scratch_setting("0");
    auto fresh = ensure_scratch_project(store, workspaces);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id, chats->id);
}

TEST_F(ProjectsTest, lost_scratch_folders_are_made_again_only_under_a_workspaces_folder) {
    auto empty = create_empty_project(store, "Workspace 1", workspaces);
    ASSERT_TRUE(empty);
    fs::path kept_elsewhere = folder("elsewhere") / "123-0";
    fs::create_directories(kept_elsewhere);
    // Its parent differs from "workspaces" in one capital letter, which is enough for the row to
    // be left alone.
    auto other = create_empty_project(store, "Other", dir.path() / "folders" / "Workspaces");
    ASSERT_TRUE(other);
    fs::remove_all(empty->path);
    fs::remove_all(other->path);
    // Stands for a data folder that has moved: the lost folder is made under the new parent with
    // its old last component, and the row is pointed there.
    fs::path moved = dir.path() / "new-data" / "workspaces";
    auto made = remake_scratch_folders(store, moved);
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ(*made, 1);
    auto back = get_project(store, empty->id);
    // fs::canonical fails on a path that does not exist, so this also proves that the folder was
    // made on disk.
    EXPECT_EQ((*back)->path, fs::canonical(moved / empty->path.filename()));
    EXPECT_EQ((*get_project(store, other->id))->path, other->path) << "a folder named Workspaces is another name";
}

TEST_F(ProjectsTest, lists_are_newest_first_and_fail_on_a_bad_colour) {
    Project a = open("a");
    Project b = open("b");
    // With equal times the higher id comes first, which puts b before a.
    testing::exec(store, "UPDATE projects SET last_opened_at = 7");
    auto list = list_projects(store);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, b.id);
    EXPECT_EQ((*list)[1].id, a.id);
    ASSERT_TRUE(set_project_color(store, a.id, 255));
    EXPECT_EQ((*get_project(store, a.id))->color, 255);
    // A colour must fit 0 to 255. SQL puts the neighbours of that range into the row, and one such
    // row fails the whole list instead of being dropped from it.
    for (int bad : {256, -1}) {
        testing::exec(store, fmt::format("UPDATE projects SET color = {} WHERE id = {}", bad, a.id));
        EXPECT_FALSE(list_projects(store)) << bad;
    }
}

TEST_F(ProjectsTest, kinds_read_from_their_text) {
    Project a = open("a");
    // Kinds are matched exactly: a text that is not known, even one differing just in case such as
    // "Github", reads as Folder and gives no error.
    const std::pair<const char*, ProjectKind> cases[] = {
        {"folder", ProjectKind::Folder}, {"chats", ProjectKind::Folder}, {"Github", ProjectKind::Folder},
        {"github", ProjectKind::Github}, {"empty", ProjectKind::Empty},  {"presentation", ProjectKind::Presentation},
    };
    for (const auto& [text, kind] : cases) {
        testing::exec(store, fmt::format("UPDATE projects SET kind = '{}'", text));
        auto read = get_project(store, a.id);
        EXPECT_EQ((*read)->kind, kind) << text;
        EXPECT_EQ((*read)->main_is_scratch, kind == ProjectKind::Empty);
    }
}

TEST_F(ProjectsTest, adding_folders) {
    auto empty = create_empty_project(store, "Workspace 3", workspaces);
    ASSERT_TRUE(empty);
    // The first folder of an empty workspace becomes its main folder and turns the kind to Folder.
    // A numbered name such as "Workspace 3" gives way to the folder's name, while "Notes" stays,
    // and so does "Work", which merely begins like it.
    auto added = add_folder(store, empty->id, folder("site"));
    ASSERT_TRUE(added) << added.error().with_causes();
    EXPECT_EQ(added->kind, ProjectKind::Folder);
    EXPECT_EQ(added->name, "site");
    EXPECT_EQ(added->path, folder("site"));

    auto kept_name = create_empty_project(store, "Notes", workspaces);
    EXPECT_EQ(add_folder(store, kept_name->id, folder("n"))->name, "Notes");
    auto short_name = create_empty_project(store, "Work", workspaces);
    EXPECT_EQ(add_folder(store, short_name->id, folder("w"))->name, "Work");

    auto shares = create_empty_project(store, "Workspace 9", workspaces);
    // The folder is already the main folder of the workspace above. No two workspaces may share a
    // main folder, so here it goes among the extra ones and the kind stays Empty.
    auto shared = add_folder(store, shares->id, folder("site"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->kind, ProjectKind::Empty) << "another's primary folder comes in as an extra one";
    EXPECT_EQ(shared->folders, std::vector<fs::path>{folder("site")});

    auto first = add_folder(store, added->id, folder("x1"));
    auto second = add_folder(store, added->id, folder("x2"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(testing::query_int(
                  store, fmt::format("SELECT max(position) FROM workspace_folders WHERE project_id = {}", added->id)),
              2);
    // Adding a folder the workspace already has, as an extra or as its main one, succeeds and
    // changes nothing; folders lists the extra ones without the main one, hence 2 both times.
    auto twice = add_folder(store, added->id, folder("x2"));
    EXPECT_EQ(twice->folders.size(), 2u);
    auto primary = add_folder(store, added->id, folder("site"));
    EXPECT_EQ(primary->folders.size(), 2u);
    // x2 held position 2; once it is gone, x3 goes to the end of the list and gets 2 again.
    ASSERT_TRUE(remove_folder(store, added->id, folder("x2"), workspaces));
    EXPECT_EQ(add_folder(store, added->id, folder("x3"))->folders.back(), folder("x3"));
    EXPECT_EQ(testing::query_int(store, fmt::format("SELECT position FROM workspace_folders WHERE path = '{}'",
                                                    folder("x3").string())),
              2);

    // Three refusals follow, each with its own message: a workspace of a special kind, the one for
    // chats, which is Empty but known through its setting, and an id without a row.
    auto gh = open_github_project(store, "GitHub", folder("gh"));
    EXPECT_EQ(add_folder(store, gh->id, folder("y")).error().message(), "folders are added to workspaces only");
    auto chats = ensure_scratch_project(store, workspaces);
    EXPECT_EQ(add_folder(store, chats->id, folder("y")).error().message(),
              "Chats is for chats that need no folder: open the folder as a workspace of its own");
    EXPECT_EQ(add_folder(store, 999, folder("y")).error().message(), "no such workspace");
}

TEST_F(ProjectsTest, removing_folders) {
    Project p = open("main");
    ASSERT_TRUE(add_folder(store, p.id, folder("b")));
    ASSERT_TRUE(add_folder(store, p.id, folder("a")));
    // b was added first, so the positions are turned round to show that promotion goes by position
    // and not by the order of adding: a has 1 and becomes the main folder, b stays an extra.
    testing::exec(store,
                  fmt::format("UPDATE workspace_folders SET position = 2 WHERE path = '{}'", folder("b").string()));
    testing::exec(store,
                  fmt::format("UPDATE workspace_folders SET position = 1 WHERE path = '{}'", folder("a").string()));
    auto promoted = remove_folder(store, p.id, folder("main"), workspaces);
    ASSERT_TRUE(promoted) << promoted.error().with_causes();
    EXPECT_EQ(promoted->path, folder("a"));
    EXPECT_EQ(promoted->folders, std::vector<fs::path>{folder("b")});

    Project only = open("only");
    // With no extra folder to promote, the workspace lives on as an Empty one with a new scratch
    // folder under workspaces, and keeps its name.
    auto emptied = remove_folder(store, only.id, folder("only"), workspaces);
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->kind, ProjectKind::Empty);
    EXPECT_EQ(emptied->name, "only");
    EXPECT_EQ(emptied->path.parent_path(), fs::canonical(workspaces));

    // The first workspace gave up "main" above. The folder can therefore be an extra of this
    // workspace and afterwards be opened as the main folder of a new one, which sets up the clash.
    Project other = open("other");
    ASSERT_TRUE(add_folder(store, other.id, folder("main")));
    Project holder = open("main");
    (void)holder;
    ASSERT_TRUE(add_folder(store, other.id, folder("x")));
    // Position 0 puts "main" first in line. The removal then fails instead of going on to x, the
    // next candidate, and the removed folder must still be in its place afterwards.
    testing::exec(store,
                  fmt::format("UPDATE workspace_folders SET position = 0 WHERE path = '{}'", folder("main").string()));
    auto clash = remove_folder(store, other.id, folder("other"), workspaces);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().message(), "that folder is another workspace's main folder");
    EXPECT_EQ((*get_project(store, other.id))->path, folder("other")) << "the failed promotion rolled back";
}

TEST_F(ProjectsTest, swapping_the_primary_folder) {
    Project p = open("main");
    ASSERT_TRUE(add_folder(store, p.id, folder("x")));
    // An unusual position shows that the swap reuses the row's place: main moves into the list at
    // 5, where x was, and not at the end.
    testing::exec(store, "UPDATE workspace_folders SET position = 5");
    auto swapped = make_primary_folder(store, p.id, folder("x"));
    ASSERT_TRUE(swapped) << swapped.error().with_causes();
    EXPECT_EQ(swapped->path, folder("x"));
    EXPECT_EQ(swapped->folders, std::vector<fs::path>{folder("main")});
    EXPECT_EQ(testing::query_int(store, "SELECT position FROM workspace_folders"), 5);

    EXPECT_EQ(make_primary_folder(store, p.id, folder("nope")).error().message(),
              folder("nope").string() + " is not one of this workspace's other folders");
    auto empty = create_empty_project(store, "E", workspaces);
    // Membership is checked before the kind: an empty workspace that does not list the folder gets
    // the same message as any other.
    EXPECT_EQ(make_primary_folder(store, empty->id, folder("x")).error().message(),
              folder("x").string() + " is not one of this workspace's other folders");
    // Since the swap, x is the main folder of the first workspace. It comes in here as an extra,
    // so this workspace stays Empty and reaches the second refusal.
    ASSERT_TRUE(add_folder(store, empty->id, folder("x")));
    EXPECT_EQ(make_primary_folder(store, empty->id, folder("x")).error().message(),
              "a workspace without folders has no primary folder to swap");
    Project q = open("q");
    // q has a main folder and lists x, so both earlier checks pass and the clash with the first
    // workspace is what remains.
    ASSERT_TRUE(add_folder(store, q.id, folder("x")));
    EXPECT_EQ(make_primary_folder(store, q.id, folder("x")).error().message(),
              folder("x").string() + " is another workspace's primary folder, so it cannot be this one's too");
}

TEST_F(ProjectsTest, ui_state_round_trips_and_reads_leniently) {
    Project p = open("a");
    EXPECT_EQ(*load_ui_state(store, p.id), ProjectUiState{});
    // A workspace without saved state and an id without a row both give the default state and no
    // error.
    EXPECT_EQ(*load_ui_state(store, 999), ProjectUiState{});
    ProjectUiState state;
    state.context_tab = "terminal";
    state.context_panel_open = true;
    state.open_files = {"a.txt", "b \"q\".txt"};
    state.chat_share = 0.3f;
    state.closed_tabs = {1, 5};
    state.preview = "browser";
    ASSERT_TRUE(save_ui_state(store, p.id, state));
    // The exact text is compared because the order of keys, the escaping and the nulls for unset
    // values are all part of the stored form. The float is written in its short form, 0.3, and not
    // with the digits it would gain as a double.
    EXPECT_EQ(testing::query_text(store, "SELECT ui_state FROM projects"),
              "{\"context_tab\":\"terminal\",\"context_panel_open\":true,\"session_id\":null,\"open_files\":[\"a.txt\","
              "\"b \\\"q\\\".txt\"],"
              "\"active_file\":null,\"chat_folded\":null,\"tree_open\":null,\"chat_share\":0.3,\"preview\":\"browser\","
              "\"closed_tabs\":[1,5]}");
    EXPECT_EQ(*load_ui_state(store, p.id), state);
    // Saving for an id without a row succeeds and stores nothing.
    EXPECT_TRUE(save_ui_state(store, 999, state));
    // The files still opening come last, and only while there are some.
    ProjectUiState opening = state;
    opening.opening_files = {"b \"q\".txt"};
    const std::string text = ui_state_to_json(opening);
    EXPECT_TRUE(text.ends_with(",\"closed_tabs\":[1,5],\"opening_files\":[\"b \\\"q\\\".txt\"]}")) << text;
    EXPECT_EQ(parse_ui_state(text), opening);

    // Most unset fields are written as null, but chat_share, closed_tabs and opening_files are
    // left out altogether when they hold nothing.
    EXPECT_EQ(
        ui_state_to_json(ProjectUiState{}),
        "{\"context_tab\":null,\"context_panel_open\":null,\"session_id\":null,\"open_files\":[],\"active_file\":null,"
        "\"chat_folded\":null,\"tree_open\":null,\"preview\":null}");
    // JSON has no way to write NaN. It becomes null, which is read back as unset, so this one
    // value does not survive the round trip.
    ProjectUiState nan;
    nan.chat_share = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(ui_state_to_json(nan).find("\"chat_share\":null"), std::string::npos);
    EXPECT_EQ(parse_ui_state(ui_state_to_json(nan))->chat_share, std::nullopt);

    struct Case {
        const char* text;
        bool reads;
    };
    // An object may lack keys and hold unknown ones; an array is read by position, may stop early,
    // and fails from the thirteenth entry on. A repeated key at the top level fails even when it
    // is unknown, but inside an unknown value repeats are ignored. Null does not stand for an
    // empty list, session_id must be written as a plain integer, so 1e3 fails, and nothing may
    // follow the value.
    const Case cases[] = {
        {"{}", true},
        {"{\"chat_share\":0.5,\"extra\":{\"deep\":[{\"x\":1}]}}", true},
        {"[\"terminal\",true]", true},
        {"[null,null,null,[],null,null,null,null,null,[],[],[]]", true},
        {"[null,null,null,[],null,null,null,null,null,[],[],[],1]", false},
        {"{\"context_tab\":\"a\",\"context_tab\":\"b\"}", false},
        {"{\"extra\":{\"k\":1,\"k\":{\"k\":2,\"k\":3}},\"tree_open\":true}", true},
        {"{\"extra\":1,\"extra\":2}", false},
        {"{\"open_files\":null}", false},
        {"{\"session_id\":1.5}", false},
        {"{\"session_id\":1e3}", false},
        {"{} {}", false},
        {"\"text\"", false},
        {"null", false},
        {"{\"tree_open\":1}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ui_state(c.text).has_value(), c.reads) << c.text;
    EXPECT_EQ(parse_ui_state("{\"chat_share\":0.5,\"extra\":{\"deep\":1}}")->chat_share, 0.5f);
    // Array positions follow the order in which the object's keys are written: context_tab first,
    // then context_panel_open.
    auto array = parse_ui_state("[\"terminal\",true]");
    EXPECT_EQ(array->context_tab, "terminal");
    EXPECT_EQ(array->context_panel_open, true);
}

}  // namespace
}  // namespace store
