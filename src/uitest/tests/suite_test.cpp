/*
 * Checks how test suites are found in a project folder, how the command for a run is built, and
 * how result keys are formed. The detection tests lay marker files out in a temporary folder and
 * compare the found suites, in order, as flattened lines of id, label and command. The command
 * tests build a Suite by hand and compare the whole command text, for a full run and for a rerun
 * of failed cases. The last test passes quoted arguments through a real /bin/sh, so it needs a
 * POSIX system.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "test_support/temp_dir.h"
#include "uitest/suite.h"
#include "uitest/suite_command.h"
#include "uitest/suite_result.h"

namespace uitest {
namespace {

// Joins three fields into one line, so a single vector comparison covers id, label, command and
// order. Folder and kind are left out and are checked apart for a few suites.
std::vector<std::string> ids(const std::vector<Suite>& suites) {
    std::vector<std::string> out;
    for (const Suite& s : suites) out.push_back(s.id + " | " + s.label + " | " + s.command);
    return out;
}

TEST(SuiteDetection, finds_each_tool_by_its_markers_top_first_then_sub_folders) {
    qm_test::TempDir p;
    EXPECT_TRUE(find_suites(p.path() / "missing").empty());
    EXPECT_TRUE(find_suites(p.path()).empty());
    p.mkdir("Cargo.toml");  // a folder counts as the marker
    // Expected to add nothing: the list below has no server entry while the top folder carries the
    // Cargo marker itself.
    p.write("server/Cargo.toml");
    p.write("package.json", R"({"devDependencies":{"vitest":"1"},"scripts":{"test":"vitest"}})");
    // With both lock files present pnpm is chosen: the expected command is "pnpm exec vitest run".
    p.write("pnpm-lock.yaml");
    p.write("yarn.lock");
    // The array under "dependencies" has the wrong type and must not stop the reading of
    // "devDependencies".
    p.write("web/package.json", R"({"dependencies":[],"devDependencies":{"vitest":"1","jest":"2"}})");
    p.write("pytest.ini");
    p.write("api/conftest.py");
    p.write("api/uv.lock");
    // The Android plugin id turns the Gradle task into testDebugUnitTest, and without a gradlew
    // beside it the plain gradle program is called. The pom.xml next to it adds no second suite.
    p.write("app/build.gradle.kts", "plugins { id(\"com.android.application\") }");
    p.write("app/pom.xml");
    p.write("svc/go.mod");
    p.write("svc/gradlew", "", 0755);
    p.write("svc/settings.gradle");
    // This is the script npm init writes when there are no tests, so site must give no suite.
    p.write("site/package.json", R"({"scripts":{"test":"echo \"Error: no test specified\""}})");
    p.write("tools/package.json", R"({"scripts":{"test":"node t.js"}})");
    // Skipped folder names are matched by case: Build is searched, while build in the loop below
    // is passed over.
    p.write("Build/mix.exs");
    for (const char* hidden : {".github/go.mod", "node_modules/go.mod", "target/go.mod", "build/go.mod"})
        p.write(hidden);
    p.write("rb/Gemfile");
    p.mkdir("rb/spec");
    p.mkdir("rb/test");
    // A Gemfile with neither spec nor test beside it gives no suite. In rb, which has both
    // folders, only rspec is expected.
    p.write("gem/Gemfile");
    p.mkdir("net/App.sln");
    p.write("net2/App.SLN");
    p.write("dart/pubspec.yaml", "dependencies:\n  flutter:\n");
    p.mkdir("dart/test");

    // Top suites come first, then folders in byte order, which puts "Build" before "api". Within
    // one folder the order is not alphabetical: svc lists gradle before go.
    EXPECT_EQ(ids(find_suites(p.path())), (std::vector<std::string>{
                                              "cargo | cargo test | cargo test --workspace --no-fail-fast",
                                              "vitest | Vitest | pnpm exec vitest run",
                                              "pytest | pytest | python3 -m pytest",
                                              "Build/mix | Build \u00b7 mix test | mix test",
                                              "api/pytest | api \u00b7 pytest | uv run python -m pytest",
                                              "app/gradle | app \u00b7 Gradle tests | gradle testDebugUnitTest",
                                              "dart/dart | dart \u00b7 flutter test | flutter test",
                                              "net/dotnet | net \u00b7 dotnet test | dotnet test",
                                              "rb/ruby | rb \u00b7 bundle exec rspec | bundle exec rspec",
                                              "svc/gradle | svc \u00b7 Gradle tests | ./gradlew test",
                                              "svc/go | svc \u00b7 go test | go test",
                                              "tools/npm | tools \u00b7 npm test | npm test",
                                              "web/jest | web \u00b7 Jest | npx jest",
                                          }));
    const std::vector<Suite> found = find_suites(p.path());
    EXPECT_EQ(found.front().folder, p.path());
    EXPECT_EQ(found[4].folder, p.path() / "api");
    EXPECT_EQ(found[5].kind, SuiteKind::Gradle);
}

TEST(SuiteDetection, looks_at_no_more_than_24_sub_folders) {
    qm_test::TempDir p;
    // Two-digit names make name order equal number order, so the 24 folders kept are m00 to m23
    // and the last id is known.
    for (int i = 0; i < 30; ++i) p.write(fmt::format("m{:02}/go.mod", i));
    const auto found = find_suites(p.path());
    ASSERT_EQ(found.size(), 24u);
    EXPECT_EQ(found.back().id, "m23/go");
}

TEST(SuiteResults, keys_keep_letters_and_hash_the_whole_key) {
    EXPECT_EQ(suite_key("cargo test"), "cargo-test-b2b09a25");
    EXPECT_EQ(suite_key("web/npm test"), "web-npm-test-7a3cfa09");
    // The readable part is cut to 40 characters: 45 letters become 40, then a dash and the hash.
    EXPECT_EQ(suite_key(std::string(45, 'a')), std::string(40, 'a') + "-e3e5c520");
    // Both keys read "a-b" once the space has become a dash, so only the hash tells them apart.
    // The next pair differs only past the cut.
    EXPECT_NE(suite_key("a b"), suite_key("a-b"));
    EXPECT_NE(suite_key(std::string(40, 'a') + "x"), suite_key(std::string(40, 'a') + "y"));
}

Case failed(std::string group, std::string name, std::optional<std::string> file = {}) {
    return Case{std::move(group), std::move(name), CaseOutcome::Failed, {}, {}, std::move(file), {}};
}

TEST(SuiteCommands, add_report_options_and_filters_per_tool) {
    const auto command = [](SuiteKind kind, std::string base, std::vector<Case> again) {
        return suite_command(Suite{"s", "s", std::move(base), "/p", false, kind}, again, "/r/results");
    };
    EXPECT_EQ(command(SuiteKind::Go, "go test", {}), "go test -json ./...");
    // Subtests are cut back to their top test, so small and big become one TestSum, and the names
    // are sorted. The anchors keep TestCart from also matching a longer name that contains it.
    EXPECT_EQ(command(SuiteKind::Go, "go test",
                      {failed("p", "TestSum/small"), failed("p", "TestSum/big"), failed("p", "TestCart")}),
              "go test -json -run '^(TestCart|TestSum)$' ./...");
    EXPECT_EQ(command(SuiteKind::Cargo, "cargo test", {}), "cargo test");
    // The documentation test's name is left out of the filter, so only cart::adds is run again.
    EXPECT_EQ(
        command(SuiteKind::Cargo, "cargo test", {failed("c", "cart::adds"), failed("c", "src/lib.rs - cart (line 3)")}),
        "cargo test -- --exact cart::adds");
    // A plain method is named after its class with "#". The parametrised case totals(int)[1] falls
    // back to the whole class.
    EXPECT_EQ(command(SuiteKind::Maven, "mvn test",
                      {failed("com.shop.CartTest", "adds()"), failed("com.shop.CartTest", "totals(int)[1]")}),
              "mvn test -Dtest='com.shop.CartTest#adds+com.shop.CartTest'");
    EXPECT_EQ(command(SuiteKind::Gradle, "gradle test", {failed("com.shop.CartTest", "adds()")}),
              "gradle test --tests com.shop.CartTest.adds");
    // Three failures in two files give each file once, in sorted order.
    EXPECT_EQ(command(SuiteKind::Vitest, "npx vitest run",
                      {failed("a", "x", "src/b.test.ts"), failed("a", "y", "src/a.test.ts"),
                       failed("a", "z", "src/b.test.ts")}),
              "npx vitest run src/a.test.ts src/b.test.ts --reporter=default --reporter=junit "
              "--outputFile.junit=/r/results");
    // The group's leading part tests.test_cart repeats the file path, so only what follows it,
    // TestTotals, becomes a "::" step. The second case has no such rest and follows the file
    // directly.
    EXPECT_EQ(command(SuiteKind::Pytest, "python3 -m pytest",
                      {failed("tests.test_cart.TestTotals", "test_tax", "tests/test_cart.py"),
                       failed("tests.test_cart", "test_tax", "tests/test_cart.py")}),
              "python3 -m pytest tests/test_cart.py::TestTotals::test_tax tests/test_cart.py::test_tax -o "
              "junit_family=xunit1 --junitxml=/r/results");
    EXPECT_EQ(command(SuiteKind::Jest, "npx jest", {}), "npx jest --json --outputFile=/r/results");
    EXPECT_EQ(command(SuiteKind::Playwright, "npx playwright test", {}), "npx playwright test --reporter=list,junit");
    EXPECT_EQ(command(SuiteKind::Other, "npm test", {failed("a", "b")}), "npm test");
    // The results path goes in as an environment value, so its space needs no quoting.
    const auto env = suite_env(Suite{"s", "s", "x", "/p", false, SuiteKind::Playwright}, "/r/my results");
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"PLAYWRIGHT_JUNIT_OUTPUT_FILE", "/r/my results"}));
    // Percent sign, exclamation mark and double quote are dropped rather than escaped, so such an
    // argument arrives changed.
    EXPECT_EQ(quote_arg("a%b!c\"d"), "'abcd'");
    EXPECT_EQ(quote_arg(""), "''");
}

TEST(SuiteCommands, quoted_arguments_reach_a_real_shell_unchanged) {
    const std::vector<std::string> args = {"test_price[$5]", "t::x[`echo INJECTED`]", "it's", "a b",
                                           "caf\u00e9",      "plain/x.rs:3"};
    // printf repeats its format for each argument, so an argument the shell had split would show
    // up as extra lines.
    std::string script = "printf '%s\\n'";
    std::string expected;
    for (const std::string& a : args) {
        script += " " + quote_arg(a);
        expected += a + "\n";
    }
    platform::ProcessSpec spec{.program = "/bin/sh", .arguments = {"-c", script}};
    spec.environment = platform::current_environment();
    auto child = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(child) << child.error().with_causes();
    // Output is read to its end before the wait, since a child blocked on a full pipe would never
    // exit.
    auto out = child->take_stdout()->read_to_end();
    ASSERT_TRUE(child->wait());
    EXPECT_EQ(out.value(), expected);
}

}  // namespace
}  // namespace uitest
