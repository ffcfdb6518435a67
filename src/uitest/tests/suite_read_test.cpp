/*
 * Feeds recorded runner reports, hand-written text and one real cargo run to the readers, then
 * compares the resulting cases as one-line strings. The suite's kind decides whether cases come
 * from the report path, from report folders below the suite's folder, or from the command's
 * output. Places found in failure messages are then matched against files in a temporary project,
 * which is why the tests create source files that are otherwise never used. The last tests check
 * the shared rules alone: message length, place lookup and location parsing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "test_support/temp_dir.h"
#include "uitest/suite_read.h"

namespace uitest {
namespace {

// A fixture that cannot be opened gives an empty string, so a wrong name shows up as missing rows,
// not as an error here. Binary mode keeps the recorded line endings. With the default empty root,
// each {ROOT} marker is simply removed.
std::string fixture(const std::string& name, const std::filesystem::path& root = {}) {
    std::ifstream in(std::filesystem::path(QM_TEST_SOURCE_DIR) / "tests" / "fixtures" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string out = text.str();
    // The search starts again from the front after each replacement, so it ends only because the
    // root itself does not contain {ROOT}.
    for (std::size_t at = out.find("{ROOT}"); at != std::string::npos; at = out.find("{ROOT}"))
        out.replace(at, 6, root.string());
    return out;
}

// group | name | outcome | millis | file:line | message
std::string row(const Case& c) {
    // A dash stands for an absent value, which keeps an unknown duration apart from a measured 0.
    // Only the first line of the message is shown; with no newline, find gives npos and substr
    // takes the whole text.
    return fmt::format("{} | {} | {} | {} | {}:{} | {}", c.group, c.name, case_outcome_word(c.outcome),
                       c.millis ? std::to_string(*c.millis) : "-", c.file.value_or("-"),
                       c.line ? std::to_string(*c.line) : "-",
                       c.message ? c.message->substr(0, c.message->find('\n')) : "-");
}

std::vector<std::string> rows(const std::vector<Case>& cases) {
    std::vector<std::string> out;
    for (const Case& c : cases) out.push_back(row(c));
    return out;
}

// The command matters only to tests that pass one, such as the Gradle and Maven ones; the others
// read a report or output directly, so a dummy is enough.
Suite suite_of(SuiteKind kind, const std::filesystem::path& folder, std::string command = "x") {
    return Suite{"s", "s", std::move(command), folder, false, kind};
}

TEST(SuiteReports, junit_files_of_vitest_playwright_and_pytest_become_cases_with_their_failure_places) {
    // These files exist so that places can be resolved. Playwright's message says
    // login.spec.ts:12:5, and the expected place is tests/login.spec.ts:12, which needs the folder
    // found on disk.
    qm_test::TempDir project;
    project.write("src/cart.test.ts");
    project.write("tests/login.spec.ts");
    project.write("tests/test_cart.py");
    const auto report = project.write("results", fixture("vitest4-junit.xml"));
    EXPECT_EQ(rows(read_suite_cases(suite_of(SuiteKind::Vitest, project.path()), "", report)),
              (std::vector<std::string>{
                  "src/cart.test.ts | cart > adds | passed | 2 | src/cart.test.ts:- | -",
                  "src/cart.test.ts | cart > totals | failed | 2 | src/cart.test.ts:9 | AssertionError: expected 3 "
                  "to be 4 // Object.is equality",
                  "src/cart.test.ts | cart > later | skipped | 0 | src/cart.test.ts:- | -",
              }));
    // Writing to the same name replaces the earlier report, so the path kept in report serves all
    // three formats.
    project.write("results", fixture("playwright1-junit.xml", project.path()));
    EXPECT_EQ(
        rows(read_suite_cases(suite_of(SuiteKind::Playwright, project.path()), "", report)),
        (std::vector<std::string>{
            "login.spec.ts | login › shows the form | passed | 411 | -:- | -",
            "login.spec.ts | login › signs in | failed | 1191 | tests/login.spec.ts:12 | login.spec.ts:12:5 signs in",
        }));
    project.write("results", fixture("pytest-xunit1.xml"));
    EXPECT_EQ(rows(read_suite_cases(suite_of(SuiteKind::Pytest, project.path()), "", report)),
              (std::vector<std::string>{
                  "tests.test_cart.TestTotals | test_tax | failed | 1 | tests/test_cart.py:13 | assert 3 == 4",
                  "tests.test_cart | test_adds | passed | 0 | tests/test_cart.py:3 | -",
                  "tests.test_cart | test_later | skipped | 0 | tests/test_cart.py:6 | -",
              }));
    // A missing report means no cases. The next check passes a line that looks like a cargo
    // failure to a suite of kind Other, which must not be parsed as cargo output.
    std::filesystem::remove(report);
    EXPECT_TRUE(read_suite_cases(suite_of(SuiteKind::Pytest, project.path()), "", report).empty());
    EXPECT_TRUE(read_suite_cases(suite_of(SuiteKind::Other, project.path()), "test a ... FAILED\n", report).empty());
}

// The output is empty and the report path does not exist, so the cases can come only from the
// folders. The report under app/build is written second but sorts before the one under build, so
// OrderTest comes first. The files ending in .XML and the ones below src/build must add nothing;
// each would bring two more CartTest rows.
TEST(SuiteReports, gradle_and_maven_report_folders_are_found_below_the_suite_and_read_in_path_order) {
    qm_test::TempDir project;
    project.write("app/src/test/java/com/shop/CartTest.java");
    project.write("build/test-results/test/TEST-com.shop.CartTest.xml", fixture("gradle-TEST-com.shop.CartTest.xml"));
    project.write("app/build/test-results/test/TEST-com.shop.OrderTest.xml",
                  fixture("maven-TEST-com.shop.OrderTest.xml"));
    project.write("app/build/test-results/test/TEST-upper.XML", fixture("gradle-TEST-com.shop.CartTest.xml"));
    project.write("src/build/test-results/test/TEST-hidden.xml", fixture("gradle-TEST-com.shop.CartTest.xml"));
    EXPECT_EQ(rows(read_suite_cases(suite_of(SuiteKind::Gradle, project.path(), "gradle test"), "", "/none")),
              (std::vector<std::string>{
                  "com.shop.OrderTest | places | passed | 2 | -:- | -",
                  "com.shop.OrderTest | cancels | failed | 4 | -:- | java.lang.IllegalStateException: boom",
                  "com.shop.CartTest | adds() | passed | 1 | -:- | -",
                  "com.shop.CartTest | totals() | failed | 12 | app/src/test/java/com/shop/CartTest.java:14 | "
                  "org.opentest4j.AssertionFailedError: expected: <4> but was: <3>",
              }));
    // The Gradle reports are still in the project, so a count of exactly 2 shows that a Maven
    // suite reads its own folder and not theirs.
    project.write("target/surefire-reports/TEST-com.shop.OrderTest.xml", fixture("maven-TEST-com.shop.OrderTest.xml"));
    EXPECT_EQ(read_suite_cases(suite_of(SuiteKind::Maven, project.path(), "mvn test"), "", "/none").size(), 2u);
}

TEST(SuiteReports, jest_json_names_cases_by_their_titles_within_files_relative_to_the_suite) {
    qm_test::TempDir project;
    project.write("src/cart.test.js");
    // The fixture gets the temporary folder as its root, so its file names are absolute there and
    // must come back relative to the suite. The file that could not be run has no tests to list,
    // so it becomes one failed case that carries the error text. That file is not created in the
    // project, yet its name is kept.
    const auto report = project.write("results", fixture("jest30.json", project.path()));
    EXPECT_EQ(rows(read_suite_cases(suite_of(SuiteKind::Jest, project.path()), "", report)),
              (std::vector<std::string>{
                  "src/cart.test.js | Cart > totals > adds tax | failed | 3 | src/cart.test.js:9 | Error: "
                  "expect(received).toBe(expected) // Object.is equality",
                  "src/cart.test.js | Cart > adds | passed | 1 | src/cart.test.js:4 | -",
                  "src/cart.test.js | Cart > later | skipped | - | src/cart.test.js:- | -",
                  "src/broken.test.js | The file could not be run | failed | - | src/broken.test.js:- |   ● Test suite "
                  "failed to run",
              }));
}

TEST(SuiteReports, go_json_lines_give_tests_and_packages_that_did_not_build) {
    qm_test::TempDir project;
    // Go results are read from the command's output, so the report path can point nowhere. A
    // package that fails to build has no test of its own and is shown as a single failed case
    // under the package's name.
    EXPECT_EQ(rows(read_suite_cases(suite_of(SuiteKind::Go, project.path()), fixture("go-test.jsonl"), "/none")),
              (std::vector<std::string>{
                  "example/shop | TestCart | passed | 1 | -:- | -",
                  "example/shop | TestSum | failed | 13 | sum_test.go:9 | sum_test.go:9: got 3",
                  "example/shop | TestLater | skipped | 0 | -:- | -",
                  "example/shop/broken | The package could not be tested | failed | - | -:- | "
                  "FAIL\texample/shop/broken [build failed]",
              }));
}

TEST(SuiteReports, cargo_groups_follow_the_running_programs_and_doc_tests) {
    // Each program heading sets the group for the tests after it. From
    // target\debug\deps\shop-1a2b3c.exe the folder, the hash and the extension go, leaving shop;
    // an integration test also shows its source path. The bench line gives no case, and a carriage
    // return before the newline does no harm. The panic text spans two lines, so the place
    // tests/api.rs:7 has to be found on the second one.
    const std::string output =
        "     Running unittests src/lib.rs (target\\debug\\deps\\shop-1a2b3c.exe)\n"
        "test cart::adds ... ok\n"
        "     Running tests/api.rs (target/debug/deps/api-9f8e)\n"
        "test lists ... FAILED\n"
        "test odd ... bench\n"
        "   Doc-tests shop\n"
        "test src/lib.rs - cart (line 3) ... ok\r\n"
        "stray line\n"
        "---- lists stdout ----\n"
        "thread 'lists' panicked at 'assertion failed: `(left == right)`\n"
        "  left: `1`', tests/api.rs:7:5\n"
        "failures:\n"
        "not part of it\n";
    EXPECT_EQ(rows(read_cargo_test(output)), (std::vector<std::string>{
                                                 "shop | cart::adds | passed | - | -:- | -",
                                                 "api (tests/api.rs) | lists | failed | - | tests/api.rs:7 | thread "
                                                 "'lists' panicked at 'assertion failed: `(left == right)`",
                                                 "shop (docs) | src/lib.rs - cart (line 3) | passed | - | -:- | -",
                                             }));
}

TEST(SuiteReports, a_real_cargo_crate_reads_into_cases_with_the_place_of_its_failure) {
    std::optional<std::filesystem::path> cargo;
    // Walks PATH one folder at a time and stops at the first cargo. For /a:/b the first step
    // removes three characters, leaving /b. The last entry has no colon after it, so min limits
    // the removal to 2 instead of 3, since removing more than the view holds is undefined.
    for (std::string_view dirs = std::getenv("PATH") ? std::getenv("PATH") : ""; !dirs.empty() && !cargo;) {
        const std::string_view dir = dirs.substr(0, dirs.find(':'));
        if (platform::is_executable_file(std::filesystem::path(dir) / "cargo"))
            cargo = std::filesystem::path(dir) / "cargo";
        dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
    }
    if (!cargo) GTEST_SKIP() << "cargo is not installed, so no real crate can be tested";
    qm_test::TempDir crate;
    crate.write("Cargo.toml", "[package]\nname = \"cart\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    crate.write("src/lib.rs",
                "pub fn add(a: i32, b: i32) -> i32 { a + b }\n#[cfg(test)]\nmod tests {\n    #[test] fn fails() { "
                "assert_eq!(super::add(1, 2), 4); }\n    #[test] fn adds() { assert_eq!(super::add(1, 2), 3); }\n    "
                "#[test] #[should_panic] fn panics() { panic!(\"no\"); }\n    #[test] #[ignore] fn plain() {}\n    "
                "#[test] #[ignore = \"needs network\"] fn network() {}\n}\n");
    // cargo names the programs it runs on standard error.
    platform::ProcessSpec spec{
        .program = "/bin/sh",
        .arguments = {"-c", "exec 2>&1; exec \"$0\" test --no-fail-fast --offline", cargo->string()},
        .working_dir = crate.path(),
        .environment = platform::current_environment()};
    // Colour codes would otherwise be able to sit inside the lines being parsed. The target folder
    // is set as well, so that a value inherited from the environment cannot send the build outside
    // the temporary crate.
    spec.environment["CARGO_TERM_COLOR"] = "never";
    spec.environment["CARGO_TARGET_DIR"] = (crate.path() / "target").string();
    auto child = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(child) << child.error().with_causes();
    // The output is read to its end before waiting; a child that fills the pipe while nobody reads
    // would block and never exit. The exit status is not checked, because one test fails on
    // purpose and cargo then reports failure.
    const std::string output = child->take_stdout()->read_to_end().value();
    ASSERT_TRUE(child->wait());
    std::vector<Case> cases = read_cargo_test(output);
    // read_cargo_test is given only text, so matching places against files in the crate is a
    // separate step that needs the folder.
    for (Case& c : cases) locate_from_message(c, crate.path());
    // Rust runs tests in parallel and they may finish in a different order each time, so the cases
    // are sorted before they are checked by index.
    std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
    ASSERT_EQ(cases.size(), 5u) << output;
    EXPECT_EQ(row(cases[0]), "cart | tests::adds | passed | - | -:- | -");
    EXPECT_EQ(cases[1].name, "tests::fails");
    EXPECT_EQ(cases[1].outcome, CaseOutcome::Failed);
    EXPECT_EQ(cases[1].file, "src/lib.rs");
    EXPECT_EQ(cases[1].line, 4u);
    // Only a fragment is compared, since the full panic text depends on the installed toolchain.
    EXPECT_NE(cases[1].message->find("left"), std::string::npos) << *cases[1].message;
    EXPECT_EQ(row(cases[2]), "cart | tests::network | skipped | - | -:- | needs network");
    EXPECT_EQ(row(cases[3]), "cart | tests::panics | passed | - | -:- | -");
    EXPECT_EQ(row(cases[4]), "cart | tests::plain | skipped | - | -:- | -");
}

TEST(SuiteReports, junit_edges_of_outcome_message_time_and_group) {
    // Gives a count unless there is exactly one case, so input that yields nothing can be compared
    // as text instead of indexing an empty vector.
    const auto one = [](const std::string& inner) {
        auto cases = read_junit(inner);
        return cases.size() == 1 ? row(cases[0]) : fmt::format("{} cases", cases.size());
    };
    EXPECT_EQ(one(R"(<testcase name="a"/>)"), " | a | passed | - | -:- | -");
    // A failure outweighs a skip when both are present. Times are seconds rounded to the nearest
    // millisecond: 0.0005 is half a millisecond and becomes 1, while 0.0004 becomes 0.
    EXPECT_EQ(one(R"(<testcase name="a" time="0.0005"><skipped/><failure/></testcase>)"),
              " | a | failed | 1 | -:- | -");
    EXPECT_EQ(one(R"(<testcase name="a" time="0.0004"><skipped/></testcase>)"), " | a | skipped | 0 | -:- | -");
    EXPECT_EQ(
        one(R"(<testcase name="a" time="abc" line="+7"><failure message="expected 2"> expected 2 got 3 at line 9 </failure></testcase>)"),
        " | a | failed | - | -:7 | expected 2 got 3 at line 9");
    // Here the body does not repeat the attribute, so both are kept with a blank line between
    // them.
    const auto traceback =
        read_junit(R"(<testcase name="a" line=" 7"><error message="expected 2">Traceback ...</error></testcase>)");
    EXPECT_EQ(traceback.at(0).message, "expected 2\n\nTraceback ...");
    // Vitest puts the message in the attribute and again, after the error's
    // type, in the body: it shows once.
    const auto vitest = read_junit(R"(<testcase name="a"><failure message="expected 1 to be 2 // Object.is equality" )"
                                   R"(type="AssertionError">AssertionError: expected 1 to be 2 // Object.is equality
 ❯ src/sum.test.ts:5:13</failure></testcase>)");
    EXPECT_EQ(vitest.at(0).message,
              "AssertionError: expected 1 to be 2 // Object.is equality\n ❯ src/sum.test.ts:5:13");
    // The line attribute here has a leading space, which makes it unreadable, unlike the plus sign
    // above.
    EXPECT_FALSE(traceback.at(0).line);
    // The innermost suite names the group, unless the case has a classname, which then takes its
    // place. A classname that looks like a source file also becomes the case's file.
    EXPECT_EQ(one(R"(<testsuite name="outer"><testsuite name="inner"><testcase name="a"/></testsuite></testsuite>)"),
              "inner | a | passed | - | -:- | -");
    EXPECT_EQ(one(R"(<testsuite name="s"><testcase classname="tests/login.spec.ts" name="a"/></testsuite>)"),
              "tests/login.spec.ts | a | passed | - | tests/login.spec.ts:- | -");
    // A document that declares an entity gives no cases, and neither does one with an unclosed
    // element; no half-read case is returned.
    EXPECT_EQ(one(R"(<!DOCTYPE x [<!ENTITY e "boom">]><testcase name="&e;"/>)"), "0 cases");
    EXPECT_EQ(one("<testcase name=\"a\">"), "0 cases");
}

TEST(SuiteCaseRules, long_messages_are_cut_at_a_character_and_places_must_name_a_project_source_file) {
    // The limit is 6000 bytes, and the accented letter takes two, making 6001. Cutting at 6000
    // would split it, so the cut moves back to 5999 before the newline and ellipsis are added.
    // Exactly 6000 bytes stay untouched.
    Case cut{"g", "n", CaseOutcome::Passed, {}, std::string(5999, 'a') + "\u00e9", {}, {}};
    limit_message(cut);
    EXPECT_EQ(*cut.message, std::string(5999, 'a') + "\n\u2026");
    Case whole{"g", "n", CaseOutcome::Passed, {}, std::string(6000, 'a'), {}, {}};
    limit_message(whole);
    EXPECT_EQ(whole.message->size(), 6000u);

    qm_test::TempDir project;
    project.write("src/app.test.ts");
    project.write("src/a.ts");
    project.write("cmd/tool/main.go");
    project.write("node_modules/lib/index.js");
    project.write("target/hidden.rs");
    // The first place that names a project source file wins, and a bare name may match a file
    // deeper down. Files under node_modules and target are passed over even though they exist. The
    // path tools/main.go does not match cmd/tool/main.go, because folder names must agree in full.
    // The last line number does not fit in 32 bits, so that place is ignored.
    const std::pair<const char*, const char*> places[] = {
        {"at src/app.test.ts:12:5", "src/app.test.ts:12"},
        {"node_modules/lib/index.js:3:1 then src/a.ts:9", "src/a.ts:9"},
        {"main.go:7", "cmd/tool/main.go:7"},
        {"tools/main.go:7", "report.rs:1"},
        {"notes.txt:4 README:4 hidden.rs:3", "report.rs:1"},
        {"C:\\src\\a.ts:99999999999", "report.rs:1"},
    };
    for (const auto& [message, place] : places) {
        // The case starts with a place from its report, report.rs:1, which must survive when the
        // message offers nothing usable.
        Case c{"g", "n", CaseOutcome::Failed, {}, message, "report.rs", 1};
        locate_from_message(c, project.path());
        EXPECT_EQ(fmt::format("{}:{}", c.file.value_or("-"), c.line.value_or(0)), place) << message;
    }
    // An absolute path inside the project is stored relative to it.
    Case absolute{"g", "n", CaseOutcome::Failed, {}, (project.path() / "src/a.ts").string() + ":3", {}, {}};
    locate_from_message(absolute, project.path());
    EXPECT_EQ(absolute.file, "src/a.ts");
    // A passed case gets no place, even when its message names a file that exists.
    Case passed{"g", "n", CaseOutcome::Passed, {}, "at src/a.ts:3", {}, {}};
    locate_from_message(passed, project.path());
    EXPECT_FALSE(passed.file);

    // The first number after the path is the line; a column or other text after it is dropped. The
    // colon of a drive letter must not be taken for the one before the line number.
    EXPECT_EQ(parse_location("src/lib.rs:10:5:"), (std::pair<std::string, std::uint32_t>{"src/lib.rs", 10}));
    EXPECT_EQ(parse_location("C:\\work\\a.rs:7:1"), (std::pair<std::string, std::uint32_t>{"C:\\work\\a.rs", 7}));
    EXPECT_EQ(parse_location("a_test.go:12: want 1"), (std::pair<std::string, std::uint32_t>{"a_test.go", 12}));
    EXPECT_FALSE(parse_location("no place here"));
}

}  // namespace
}  // namespace uitest
