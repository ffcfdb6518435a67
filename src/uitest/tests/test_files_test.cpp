/*
 * Checks how UI tests are kept as JSON files in a project: made under a slug of their name, read
 * back, listed, and built from the new-test form. Writing works only in a folder held through
 * platform::Root, which HeldProject sets up, while the reading test needs no hold. Two tests put
 * symbolic links in place of folders to show that writes do not leave the project. Messages are
 * compared word for word where the user is meant to read them. The slug, title, duration and
 * password tests work on plain text alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/root.h"
#include "test_support/temp_dir.h"
#include "uitest/new_test.h"
#include "uitest/status.h"
#include "uitest/test_files.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;

// Everything but the name is fixed, so two results with the same name compare equal, as the
// read-back check in the create test needs.
TestCase web_test(std::string name) { return TestCase{std::move(name), "", Target::web("http://localhost"), {}, {}}; }

// A workspace's folder, held as the workspace model holds it.
struct HeldProject : qm_test::TempDir {
    // The TempDir base is built first, so the folder exists when it is held. EXPECT is used
    // because GoogleTest's ASSERT macros return from the function, which a constructor does not
    // allow.
    HeldProject() { EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(path()))); }
};

TEST(TestSlugs, lower_case_letters_and_digits_joined_by_single_dashes) {
    // The run " & " gives one dash, not three.
    EXPECT_EQ(test_slug("Sign in & out"), "sign-in-out");
    // Letters outside ASCII are lowered and kept, not replaced by dashes.
    EXPECT_EQ(test_slug("\u00dcber Gr\u00f6\u00dfe"), "\u00fcber-gr\u00f6\u00dfe");
    EXPECT_EQ(test_slug("  --Cart 2 \u2014 totals--"), "cart-2-totals");
    // A name made only of signs leaves no letters, so the slug is "test-" and a hash. A blank name
    // gives an empty slug instead, and create_test refuses it.
    EXPECT_EQ(test_slug("!!!"), "test-2d53a722");
    EXPECT_EQ(test_slug(""), "");
    EXPECT_EQ(test_slug("   "), "");
}

TEST(TestFiles, create_writes_the_file_under_its_slug_and_refuses_a_taken_slug_or_a_blank_name) {
    qm_test::TempDir unheld;
    const auto refused = create_test(unheld.path(), web_test("Sign in"));
    ASSERT_FALSE(refused) << "a folder no workspace holds takes no test";
    EXPECT_NE(refused.error().with_causes().find("is in no open workspace"), std::string::npos)
        << refused.error().with_causes();
    // The lower-level write refuses too, so going round create_test does not get past the check.
    EXPECT_FALSE(write_test_file(tests_folder(unheld.path()) / "a.json", web_test("a")));
    // Not even the .quillmarch folder may be left behind by a refused write.
    EXPECT_TRUE(fs::is_empty(unheld.path()));

    HeldProject project;
    const auto made = create_test(project.path(), web_test("Sign in"));
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ(*made, project.path() / ".quillmarch" / "tests" / "sign-in.json");
    EXPECT_EQ(read_test_file(*made).value(), web_test("Sign in"));

    // "sign-in" and "Sign in" are different names with the same slug, and the slug decides the
    // file, so the second is refused.
    const auto taken = create_test(project.path(), web_test("sign-in"));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().with_causes(), "There is already a test named \u201csign-in\u201d.");
    EXPECT_EQ(create_test(project.path(), web_test(" ")).error().with_causes(), "Give the test a name.");
    EXPECT_TRUE(create_test(project.path(), web_test("!!!")));
}

// An agent links the tests folder out of the project, or swaps the link
// between a folder inside and one outside while tests are made: nothing is
// ever written outside, and a refusal says why.
TEST(TestFiles, writes_stay_inside_the_project_whatever_the_tests_folder_links_to) {
    qm_test::TempDir dir;
    const fs::path project = dir.mkdir("P");
    const fs::path outside = dir.mkdir("O");
    // Stands where a test named "settings" would land if the write followed the link, so both a
    // new file and an overwrite can be noticed.
    const fs::path victim = dir.write("O/settings.json", "outside");
    const fs::path inside = dir.mkdir("P/e");
    dir.mkdir("P/.quillmarch");
    const fs::path tests = tests_folder(project);
    fs::create_directory_symlink(outside, tests);
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(project)));

    const auto made = create_test(project, web_test("evil"));
    ASSERT_FALSE(made);
    // The message names the link inside the project, not the folder it leads to.
    EXPECT_EQ(made.error().with_causes(), "writing " + (tests / "evil.json").string() + ": The path " + tests.string() +
                                              " leads outside " + project.string() + ".");
    EXPECT_FALSE(write_test_file(tests / "settings.json", web_test("evil")));

    std::atomic<bool> done = false;
    // Each turn builds the new link under another name and renames it over the tests folder's
    // path. The rename replaces the old link in one step, so the writer meets one link or the
    // other and not a gap.
    std::thread swapper([&] {
        const fs::path next = project / ".quillmarch" / "next";
        for (bool out = false; !done; out = !out) {
            // Errors are collected and dropped, since an exception leaving the thread's function
            // would end the whole program.
            std::error_code ec;
            fs::remove(next, ec);
            fs::create_directory_symlink(out ? outside : inside, next, ec);
            fs::rename(next, tests, ec);
        }
    });
    // A round may succeed or be refused, depending on where the link points at that moment, so its
    // result is not looked at. What counts is the state of the outside folder afterwards.
    for (int round = 0; round < 300; ++round) {
        (void)create_test(project, web_test("settings"));
        std::error_code ec;
        // Without this the first success would take the slug, and each later round could be
        // refused for that before it tried a write.
        fs::remove(inside / "settings.json", ec);
    }
    done = true;
    // The swapper must have stopped before the folders are looked at. A std::thread destroyed
    // while still joinable ends the program, so no ASSERT stands between its start and this join.
    swapper.join();
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    // The one entry allowed is settings.json itself. A temporary file left over from a write would
    // raise the count too.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside)) ++entries;
    EXPECT_EQ(entries, 1u);
}

// The workspace's folder renamed away and a link to an outside folder put
// at its path while the workspace is open: a test made then is refused with
// the sentence and nothing lands outside.
TEST(TestFiles, a_workspace_folder_replaced_by_a_link_while_open_takes_no_test) {
    qm_test::TempDir dir;
    const fs::path project = dir.mkdir("P");
    const fs::path outside = dir.mkdir("O/rootswap");
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(project)));
    // A first write that works shows that the later refusal comes from the swap and not from the
    // setup.
    ASSERT_TRUE(create_test(project, web_test("before")));
    fs::rename(project, dir.path() / "P.old");
    // The same path now resolves to the outside folder, while the hold was taken on the folder
    // that has become P.old.
    fs::create_directory_symlink(outside, project);
    const auto made = create_test(project, web_test("after swap"));
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().with_causes().find(platform::root_replaced_message(project)), std::string::npos)
        << made.error().with_causes();
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(TestFiles, reading_names_the_file_and_the_readers_message) {
    qm_test::TempDir project;
    const auto missing = read_test_file(project.path() / "none.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().with_causes(),
              "reading " + (project.path() / "none.json").string() + ": No such file or directory");
    // The name is there, so the reader's complaint is about the first field that is absent.
    const auto bad = project.write("t.json", R"({"name":"a"})");
    EXPECT_EQ(read_test_file(bad).error().with_causes(), bad.string() + " is not a test: missing field `description`");
    // A lone 0xE9 byte followed by a quote is not valid UTF-8, so the file is refused as text
    // before it is judged as a test.
    const auto latin1 = project.write("l.json", "{\"name\":\"\xe9\"}");
    EXPECT_EQ(read_test_file(latin1).error().with_causes(), "reading " + latin1.string() + ": it is not UTF-8 text");
}

TEST(TestFiles, the_list_skips_what_does_not_read_and_orders_by_lowered_name_keeping_ties_in_found_order) {
    HeldProject project;
    const auto tests = tests_folder(project.path());
    EXPECT_TRUE(list_tests(project.path()).empty());
    // Written directly with chosen file names, because create_test would refuse "alpha" after
    // "Alpha" for having the same slug.
    for (const char* name : {"beta", "Alpha", "alpha", "\u00c4rger", "\u039f\u0394\u039f\u03a3", "b", "B"})
        ASSERT_TRUE(write_test_file(tests / (std::string("f-") + name + ".json"), web_test(name)));
    project.write(".quillmarch/tests/notes.txt", "{}");
    // The ending is matched by case, so a.JSON is passed over, and so is a file that has nothing
    // before its ending.
    project.write(".quillmarch/tests/a.JSON", test_case_text(web_test("upper")));
    project.write(".quillmarch/tests/.json", test_case_text(web_test("hidden")));
    project.write(".quillmarch/tests/broken.json", "{");
    project.write(".quillmarch/tests/locked.json", test_case_text(web_test("locked")), 0000);

    const std::vector<ListedTest> listed = list_tests(project.path());
    std::vector<std::string> names;
    for (const ListedTest& t : listed) names.push_back(t.test.name);
    // The folder's own order decides between equal lowered names.
    const auto found_before = [&](const char* a, const char* b) {
        // A name that is not in the list counts as standing at the end, so a missing first name
        // makes this false.
        return std::ranges::find(names, a) < std::ranges::find(names, b);
    };
    // Root reads files whatever their mode, so locked.json is listed as an eighth test for root
    // and skipped for other users.
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(names.size(), root ? 8u : 7u);
    EXPECT_TRUE(names[0] == "Alpha" || names[0] == "alpha");
    EXPECT_TRUE(found_before("alpha", "b") && found_before("b", "beta") && found_before("B", "beta"));
    // Full Unicode lowering: "ΟΔΟΣ" becomes "οδος", after every ASCII name.
    EXPECT_EQ(names.back(), "\u039f\u0394\u039f\u03a3");
    EXPECT_TRUE(found_before("beta", "\u00c4rger"));
    // The final sigma is the hard case: lowering letter by letter would give a different last
    // letter and make these two unequal. Equal names must answer false in both directions, or
    // sorting with this order would be undefined.
    EXPECT_FALSE(
        test_name_order({{}, web_test("\u03bf\u03b4\u03bf\u03c2")}, {{}, web_test("\u039f\u0394\u039f\u03a3")}));
    EXPECT_FALSE(
        test_name_order({{}, web_test("\u039f\u0394\u039f\u03a3")}, {{}, web_test("\u03bf\u03b4\u03bf\u03c2")}));
    EXPECT_FALSE(test_name_order({{}, web_test("B")}, {{}, web_test("b")}));
    EXPECT_FALSE(test_name_order({{}, web_test("b")}, {{}, web_test("B")}));
}

TEST(TestFiles, saved_passwords_are_hidden_wherever_they_stand) {
    // The empty password must be passed over, since an empty text is found at every position.
    EXPECT_EQ(hide_saved_passwords("log in with hunter2, then hunter2 again", {"", "hunter2", "absent"}),
              "log in with (the saved password), then (the saved password) again");
}

TEST(TestTexts, short_titles_and_durations) {
    EXPECT_EQ(short_title("Sign in as Ada, add a coffee to the cart; the cart should say Coffee."), "Sign in as Ada");
    EXPECT_EQ(short_title("  . Checkout works: pay with a card"), "Checkout works");
    EXPECT_EQ(short_title("..."), "");
    EXPECT_EQ(short_title("one two three four five six seven eight nine ten"), "one two three four five six seven");
    // A single word of 49 characters is not cut in the middle; the title is empty instead.
    EXPECT_EQ(short_title(std::string(49, 'x')), "");
    // Counted without spaces, 45 + 3 = 48 is kept, and another three letters would make 51.
    EXPECT_EQ(short_title(std::string(45, 'x') + " abc def"), std::string(45, 'x') + " abc");
    // Halves go to the even digit: 1250 gives 1.2 and 10500 gives 10. The unit is chosen after
    // rounding, so 9950 is already "10 s" and not "10.0 s", and 59500 is "1 min 0 s" and not "60
    // s".
    const std::pair<std::uint64_t, const char*> durations[] = {
        {0, "0.0 s"},    {1234, "1.2 s"}, {1250, "1.2 s"},      {9949, "9.9 s"},       {9950, "10 s"},
        {10500, "10 s"}, {59499, "59 s"}, {59500, "1 min 0 s"}, {125000, "2 min 5 s"},
    };
    for (const auto& [ms, text] : durations) EXPECT_EQ(duration_text(ms), text) << ms;
}

TEST(NewTestForm, checks_the_fields_in_order_and_keeps_what_was_typed_on_failure) {
    struct Row {
        const char* checks;
        const char* name;
        const char* start;
        NewTestKind kind;
        const char* message;
    };
    // The first complaint wins, in the order checks, name, start. "..." is not blank but yields no
    // title, so with the name empty it asks for a name although the start "x" has yet to be
    // judged.
    const Row rows[] = {
        {" ", "", "", NewTestKind::Browser, "Say what it should check."},
        {"...", "", "x", NewTestKind::Browser, "Give it a name."},
        {"Log in", "", "local host", NewTestKind::Browser,
         "Say where it starts: an address, like http://localhost:3000."},
        {"Log in", "", "  ", NewTestKind::Browser, "Say where it starts: an address, like http://localhost:3000."},
        {"Log in", "", "comexample", NewTestKind::Phone, "Say which app: its package, like com.example.app."},
        {"Log in", "", "com.ex-ample", NewTestKind::Phone, "Say which app: its package, like com.example.app."},
        {"Log in", "", "com.ex:a", NewTestKind::Phone, "Say which app: its package, like com.example.app."},
    };
    for (const Row& r : rows) {
        // The form takes the start before the name, the other way round from Row.
        const auto made = new_test_from_form(NewTestForm{r.checks, r.start, r.name, r.kind});
        // A row that is accepted by mistake turns into "(made)" and fails the comparison, instead
        // of asking a good result for its error.
        EXPECT_EQ(made ? std::string("(made)") : made.error().message(), r.message) << r.checks << r.start;
    }
    EXPECT_EQ(new_test_from_form(NewTestForm{"Log in", "localhost:3000", "", NewTestKind::Browser}).value(),
              (TestCase{"Log in", "Log in", Target::web("http://localhost:3000"), {}, {}}));
    EXPECT_EQ(new_test_from_form(NewTestForm{"Log in", "Com.Example_2.app", "", NewTestKind::Phone})->target,
              Target::android("Com.Example_2.app"));

    HeldProject project;
    ASSERT_TRUE(create_test(project.path(), web_test("Sign in")));
    NewTestForm form{"checks", "localhost", "sign-in", NewTestKind::Browser};
    EXPECT_FALSE(create_from_form(form, project.path()));
    // The failure is left in the form itself, and a later success clears it, as the second try
    // below shows.
    EXPECT_EQ(form.message, "There is already a test named \u201csign-in\u201d.");
    EXPECT_EQ(form.name, "sign-in");
    form.name = "Other";
    EXPECT_EQ(create_from_form(form, project.path()), tests_folder(project.path()) / "other.json");
    EXPECT_FALSE(form.message);

    EXPECT_EQ(name_placeholder("Sign in as Ada, add a coffee to the cart; the cart should say Coffee."),
              "Sign in as Ada");
    EXPECT_EQ(name_placeholder(""), "Name (from what it checks, when left empty)");
}

TEST(NewTestForm, a_suggested_start_fills_the_field_until_the_user_types_another) {
    NewTestForm form;
    apply_suggested_start(form, "http://localhost:5173", NewTestKind::Browser);
    EXPECT_EQ(form.start, "http://localhost:5173");
    // The field still holds the earlier suggestion, so the new one may take its place.
    apply_suggested_start(form, "http://localhost:3000", NewTestKind::Browser);
    EXPECT_EQ(form.start, "http://localhost:3000");
    form.start = "localhost:8080";
    apply_suggested_start(form, "http://localhost:4000", NewTestKind::Browser);
    EXPECT_EQ(form.start, "localhost:8080");
    // Changing the kind does not make typed text replaceable either, even though an address is no
    // package name.
    apply_suggested_start(form, "com.example.app", NewTestKind::Phone);
    EXPECT_EQ(form.start, "localhost:8080");
}

}  // namespace
}  // namespace uitest
