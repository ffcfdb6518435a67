/*
 * Checks the text that UI tests are exported to: a Playwright script for a web test and a Maestro
 * flow for an Android test. Two sample tests are compared with their whole expected output, and
 * hostile texts are then put through node and a YAML reader to see that they stay data. The
 * ExportGuard tests write into a temporary project and cover which existing files may be replaced
 * and where accepted looks go. The last test exports a script twice, first to let Playwright take
 * a picture and then to compare against that picture as the accepted look. Tests that need outside
 * programs skip themselves when those are not installed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "env/program_lookup.h"
#include "platform/root.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"
#include "uitest/export.h"
#include "uitest/runner/look.h"
#include "uitest/test_files.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text, so a comparison with expected content fails
// instead of throwing.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces what is there and makes missing parent folders. The file is closed by the end of the
// statement, so programs started next see all of it.
void write(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// What the command printed, and whether it exited with 0.
std::pair<bool, std::string> run(const std::string& command) {
    std::string out;
    // Error output is joined in so that a failed check can print it. In "cd … && tool" the
    // redirection belongs to the tool, the last command.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {false, "could not start"};
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // The output has been read to its end before the pipe is closed, so the command cannot block
    // on a full pipe. A signal or a non-zero exit both give a status other than 0.
    return {::pclose(pipe) == 0, out};
}

Element element(std::optional<std::string> role, std::optional<std::string> name,
                std::optional<std::string> selector = {}) {
    return Element{
        .role = std::move(role), .name = std::move(name), .within = {}, .nth = {}, .selector = std::move(selector)};
}

// Each step takes another path through the export: a kept secret, an environment value, a
// selector, a container with a position, a device step a page cannot do, and a look with areas
// left out. The description has a blank line, stray spaces and a carriage return to be tidied.
TestCase sign_in() {
    Element save = element("button", "Save");
    save.within = "Settings";
    save.nth = 1;
    return TestCase{
        .name = "Sign in",
        .description = "Signs in with the kept password.\r\n\n  Then saves.  ",
        .target = Target::web("http://localhost:8000"),
        .clean = {},
        .steps = {steps::Click{element("link", "Sign in")},
                  steps::Type{"{{secret:login pw}}", element("textbox", "Password"), true},
                  steps::Type{"{{env:API_KEY}}", element({}, {}, "[data-test=key]"), false}, steps::Click{save},
                  steps::Tap{1, 2, {}, {}}, steps::ExpectText{"it's\r\nfine"}, steps::ExpectUrl{"a.b/c?d"},
                  steps::ExpectLook{"home", {{0, 0, 200, 40}, {10, 300, 80, 20}}}}};
}

TEST(PlaywrightExport, the_whole_text_of_a_web_test) {
    // The secret "login pw" becomes TEST_LOGIN_PW, while API_KEY keeps its own name. Position 1
    // stays nth(1), as Playwright counts from zero too. Typing with Enter gives two lines, fill
    // and press. The device tap is left as a comment, so a reader sees that a step is missing. The
    // areas of the look are covered by grey boxes before the picture and removed after it, so
    // later steps meet the page without them.
    const std::string expected = R"(// Exported from a UI test in Quillmarch (.quillmarch/tests/sign-in.json).
// Exporting it again replaces this file: change the test there.
// It types what is kept out of the test: set TEST_LOGIN_PW, API_KEY where it runs.
import { test, expect } from '@playwright/test';

test.use({ viewport: { width: 1280, height: 800 } });

// Signs in with the kept password.
// Then saves.
test('Sign in', async ({ page }) => {
  await page.goto('http://localhost:8000');
  await page.getByRole('link', { name: 'Sign in', exact: true }).click();
  await page.getByLabel('Password', { exact: true }).or(page.getByPlaceholder('Password', { exact: true })).fill(process.env.TEST_LOGIN_PW ?? '');
  await page.getByLabel('Password', { exact: true }).or(page.getByPlaceholder('Password', { exact: true })).press('Enter');
  await page.locator('[data-test=key]').fill(process.env.API_KEY ?? '');
  await page.locator('*').filter({ hasText: 'Settings' }).filter({ has: page.getByRole('button', { name: 'Save', exact: true }) }).last().getByRole('button', { name: 'Save', exact: true }).nth(1).click();
  // Not a step of a page: Tap at 1, 2
  await expect(page.locator('body')).toContainText('it\'s\nfine', { ignoreCase: true });
  await expect(page).toHaveURL(/a\.b\/c\?d/);
  await page.evaluate((areas) => { for (const [x, y, w, h] of areas) { const cover = document.createElement('div'); cover.className = 'test-left-out'; cover.style.cssText = `position:fixed;left:${x}px;top:${y}px;width:${w}px;height:${h}px;background:#808080;z-index:2147483647`; document.body.appendChild(cover); } }, [[0,0,200,40],[10,300,80,20]]);
  await expect(page).toHaveScreenshot('home.png');
  await page.evaluate(() => document.querySelectorAll('.test-left-out').forEach((cover) => cover.remove()));
});
)";
    // Naming "home" as accepted keeps the hint about a first run with --update-snapshots out of
    // the text; the ExportGuard tests see that hint when no look is accepted.
    const std::vector<std::string> accepted = {"home"};
    EXPECT_EQ(playwright_test_text(sign_in(), ".quillmarch/tests/sign-in.json", accepted), expected);
}

TEST(PlaywrightExport, locators_and_values) {
    // An element with nothing to find it by still gives a valid expression, with an empty
    // selector.
    EXPECT_EQ(playwright_locator(element({}, {}), false), "page.locator('')");
    // A selector that starts with [data- is preferred to the name. Any other, such as .x on the
    // next line, gives way to the name.
    EXPECT_EQ(playwright_locator(element({}, "x", "[data-id=x]"), false), "page.locator('[data-id=x]')");
    EXPECT_EQ(playwright_locator(element({}, "x", ".x"), false), "page.getByText('x', { exact: true })");
    // Letters are put in capitals and each other character becomes one underscore: the space, the
    // hyphen and é, although é is two bytes long.
    EXPECT_EQ(kept_value_variable(secrets::KeptKind::Secret, "login pw-é"), "TEST_LOGIN_PW__");
    // A carriage return and line feed become a single \n, and quotes and backslashes are escaped,
    // so the string stays on one line.
    EXPECT_EQ(js_quote("it's\r\nfine\\"), "'it\\'s\\nfine\\\\'");
    const TestCase empty{.name = "E", .description = {}, .target = Target::web("http://a"), .clean = {}, .steps = {}};
    // Without steps and a description, the body is just the visit to the target, with no comment
    // line above the test.
    EXPECT_NE(playwright_test_text(empty, "e.json")
                  .find("test('E', async ({ page }) => {\n  await page.goto('http://a');\n});\n"),
              std::string::npos);
}

// Hostile texts must stay inside their strings and comments: the written
// test parses, and the marker runs nowhere.
TEST(PlaywrightExport, hostile_texts_stay_in_their_strings_and_comments) {
    const auto node = env::find_program("node");
    if (!node) GTEST_SKIP() << "node is not installed";
    qm_test::TempDir folder;
    // A call that is easy to find in the text. It would be valid code if it ever left its string
    // or comment.
    const std::string payload = "globalThis.injected()";
    // Each case aims at one place where text is written: the test's name, the comments, the
    // address pattern and the selector or variable name. U+2028 and U+2029 are included because
    // JavaScript ends a line comment at them, as it does at a carriage return.
    const std::pair<const char*, TestCase> cases[] = {
        {"a name with a quote and a backslash", TestCase{.name = "it's \\ '); " + payload + "; ('",
                                                         .description = {},
                                                         .target = Target::web("http://a"),
                                                         .clean = {},
                                                         .steps = {}}},
        {"a description with line breaks a script knows",
         TestCase{.name = "d",
                  .description = "x\r" + payload + "\n y\u2028" + payload + "\u2029" + payload,
                  .target = Target::web("http://a"),
                  .clean = {},
                  .steps = {steps::Tap{0, 0, Mark{"", "a\r" + payload, ""}, {}}}}},
        {"an address part with a slash, a line feed and a parenthesis",
         TestCase{.name = "u",
                  .description = {},
                  .target = Target::web("http://a"),
                  .clean = {},
                  .steps = {steps::ExpectUrl{"/x\n);" + payload + "//("}, steps::ExpectUrl{""},
                            steps::ExpectUrl{"a\u2028b\rc"}}}},
        {"a selector starting [data- and a variable that is not a name",
         TestCase{.name = "s",
                  .description = {},
                  .target = Target::web("http://a"),
                  .clean = {},
                  .steps = {steps::Click{element("button", "B", "[data-x='1']\n" + payload)},
                            steps::Type{"{{env:A; " + payload + "}}", element({}, "F"), false}}}},
    };
    for (const auto& [what, test] : cases) {
        // The path of the test file goes into the header comment, so it carries the payload as
        // well.
        const std::string text = playwright_test_text(test, "t.json\n" + payload);
        // The .mjs ending makes node read the file as a module; the import at its top would not
        // parse in a plain script.
        const fs::path file = folder.path() / "exported.mjs";
        write(file, text);
        // With --check node only parses the file, so neither Playwright nor the pages are needed.
        const auto [ok, output] = run(fmt::format("'{}' --check '{}'", node->string(), file.string()));
        EXPECT_TRUE(ok) << what << "\n" << output << "\n" << text;
        // Split where a script ends a line: the payload may stand only in a comment or a string.
        std::string normalised = text;
        // A carriage return followed by a line feed turns into two line ends, which only adds an
        // empty line to the check below.
        for (std::string_view brk : {"\r", "\u2028", "\u2029"})
            for (std::size_t at; (at = normalised.find(brk)) != std::string::npos;)
                normalised.replace(at, brk.size(), "\n");
        std::istringstream lines(normalised);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(payload) == std::string::npos) continue;
            const bool comment = line.find_first_not_of(' ') != std::string::npos &&
                                 line.substr(line.find_first_not_of(' ')).starts_with("//");
            // A quote earlier on the line is taken as the start of the string. Without any quote,
            // find gives npos, which is larger than every position, so the check fails as it
            // should.
            const bool in_string = line.find("'") < line.find(payload);
            EXPECT_TRUE(comment || in_string) << what << ": " << line;
        }
    }
}

// The three taps at the same point differ in what is known about them: a screen size, an id, or
// nothing. Among the other steps are a swipe that does not move, a key a flow has no name for, and
// a click that belongs to a web page.
TestCase android_test() {
    return TestCase{
        .name = "Log in",
        .description = "Logs in.",
        .target = Target::android("com.example"),
        .clean = true,
        .steps = {steps::Tap{540, 1200, {}, ScreenSize{1080, 2400}},
                  steps::Tap{540, 1200, Mark{"com.example:id/login", "", ""}, {}}, steps::Tap{540, 1200, {}, {}},
                  steps::Swipe{5, 5, 5, 5, {}}, steps::Swipe{100, 500, 100, 100, {}},
                  steps::TypeText{"{{secret:password}}"}, steps::TypeText{"hi \"you\""}, steps::Key{"VOLUME_DOWN"},
                  steps::Key{"menu"}, steps::ExpectText{"1+1"}, steps::ExpectNoText{"Error"},
                  steps::Launch{"com.other"}, steps::Click{element("button", "Web")}, steps::ExpectLook{"home", {}}}};
}

TEST(MaestroExport, the_whole_flow_of_an_android_test) {
    // A point with a screen size becomes a share of it: 540 of 1080 and 1200 of 2400 give 50%,50%.
    // Without the size the pixels are kept, and an id loses its package part. The swipe from 5, 5
    // to 5, 5 is a long press. The clean flag clears the state of the test's own app only; the
    // other app is launched with its state kept. The checked text "1+1" has its plus escaped for
    // the pattern, and that backslash is doubled by the quoting.
    const std::string expected = R"(# Exported from a UI test in Quillmarch (.quillmarch/tests/log-in.json).
# Exporting it again replaces this file: change the test there.
# It types what is kept out of the test: run it with -e TEST_PASSWORD=….
# Logs in.
appId: "com.example"
---
- launchApp:
    clearState: true
- tapOn:
    point: "50%,50%"
- tapOn:
    id: "login"
- tapOn:
    point: "540,1200"
- longPressOn:
    point: "5,5"
- swipe:
    start: "100,500"
    end: "100,100"
- inputText: ${TEST_PASSWORD}
- inputText: "hi \"you\""
- pressKey: Volume Down
# No key of that name in a flow: menu
- assertVisible: ".*1\\+1.*"
- assertNotVisible: ".*Error.*"
- launchApp:
    appId: "com.other"
    clearState: false
# Not a step of a phone: Click the “Web” button
- takeScreenshot: "home"
)";
    EXPECT_EQ(maestro_flow(android_test(), ".quillmarch/tests/log-in.json"), expected);
}

TEST(MaestroExport, quoting_escapes_what_a_reader_refuses) {
    // Carriage returns are dropped, so "\r\r" ends up empty. A tab and a byte order mark stay as
    // they are, while other control characters and the line breaks U+0085, U+2028 and U+2029 are
    // escaped. The second row gives its length because it begins with a zero byte, which would
    // otherwise end the string at once.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a\r\nb\"\\\x01\t\u2028\u0085", R"("a\nb\"\\\x01)"
                                         "\t"
                                         R"(\u2028\x85")"},
        {std::string("\0\b\f\x1b\x7f", 5), R"("\x00\x08\x0C\x1B\x7F")"},
        {"\r\r", R"("")"},
        {"\u0080\u009f\u00a0\u2029\ufffe\uffff", R"("\x80\x9F)"
                                                 "\u00a0"
                                                 R"(\u2029\uFFFE\uFFFF")"},
        {"\ufeffBOM é </>&", "\"\ufeffBOM é </>&\""},
        // Bytes that are no UTF-8 are kept, a cut-short lead byte included.
        {"x\xc2", "\"x\xc2\""},
        {"\x85\xe2\x80", "\"\x85\xe2\x80\""},
    };
    for (const auto& [text, quoted] : rows) EXPECT_EQ(yaml_quote(text), quoted) << quoted;
    // The text is wrapped in .* so that it may be part of a longer one on the screen. The dot is
    // escaped, and the slash needs no escape.
    EXPECT_EQ(flow_text_pattern("a.b/c"), ".*a\\.b/c.*");
}

// Each hostile text must leave the flow's entries exactly the test's steps.
TEST(MaestroExport, hostile_texts_add_no_command_to_the_flow) {
    // Importing yaml is the test here, since python3 may be there without PyYAML.
    if (!run("python3 -c 'import yaml'").first) GTEST_SKIP() << "python3 with PyYAML is not installed";
    qm_test::TempDir folder;
    // Written without quoting, the second line would be read as one more command in the flow's
    // list.
    const std::string evil = "x\n- runScript: evil.js";
    // The hostile text is put in the description, the app id, a look id, typed texts, a key name
    // and a mark. One typed text starts and ends like a kept reference but has a line feed inside.
    // Besides the line feed, the description uses U+2028, U+0085 and a carriage return, which YAML
    // 1.1 also takes as line breaks.
    TestCase test{
        .name = "h",
        .description = "one\u2028- runScript: a.js\u0085- runScript: b.js\rtwo",
        .target = Target::android("com.example\n- runScript: pkg.js"),
        .clean = {},
        .steps = {steps::ExpectLook{"home\n- runScript: evil.js", {}},
                  steps::TypeText{"{{env:A}}\n- runScript: env.js}}"},
                  steps::TypeText{std::string("ctl\x01\x7f\u0085\u2029")}, steps::Key{"k\u2028- runScript: key.js"},
                  steps::Tap{0, 0, Mark{"", evil, ""}, {}}, steps::ExpectText{evil}, steps::Click{element({}, evil)}}};
    const fs::path file = folder.path() / "flow.yaml";
    write(file, maestro_flow(test, "t.json\n- runScript: path.js"));
    // The flow is two YAML documents, the header and the list of commands. The script prints the
    // header's keys and the name of each command, so an injected entry shows up in either line.
    const std::string script =
        "import sys, yaml\n"
        "docs = list(yaml.safe_load_all(open(sys.argv[1], encoding='utf-8')))\n"
        "print(sorted(docs[0].keys()))\n"
        "print([next(iter(e)) if isinstance(e, dict) else e for e in docs[1]])\n";
    write(folder.path() / "read.py", script);
    const auto [ok, output] =
        run(fmt::format("python3 '{}' '{}'", (folder.path() / "read.py").string(), file.string()));
    ASSERT_TRUE(ok) << output << read_all(file);
    // The seven steps leave five commands after launchApp: the unknown key and the web click are
    // written as comments.
    EXPECT_EQ(output,
              "['appId']\n['launchApp', 'takeScreenshot', 'inputText', 'inputText', 'tapOn', 'assertVisible']\n")
        << read_all(file);
}

// The project folder is where exports go, the data folder holds accepted looks, and the outside
// folder is a target that no export may reach.
class ExportGuard : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
        // The workspace's folder, held as the workspace model holds it.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(project.path())));
    }
    void TearDown() override { ::unsetenv("QUILLMARCH_DATA_DIR"); }
    // Project 9 is also the number under which the tests below store accepted looks.
    base::Result<fs::path> export_sign_in() {
        return export_test(project.path(), sign_in(), project.path() / ".quillmarch/tests/sign-in.json", 9);
    }
    fs::path test_file() const { return project.path() / "e2e/sign-in.spec.ts"; }
    qm_test::TempDir data;
    qm_test::TempDir project;
    qm_test::TempDir outside;
};

TEST_F(ExportGuard, replaces_only_what_it_wrote) {
    const std::string refused =
        "e2e/sign-in.spec.ts is already there and was not exported from here: move it away first.";
    ASSERT_EQ(export_sign_in().value(), test_file());
    // This first line is how a later export knows the file as its own.
    EXPECT_TRUE(read_all(test_file())
                    .starts_with("// Exported from a UI test in Quillmarch (.quillmarch/tests/sign-in.json)."));
    // No look has been accepted yet, so the file tells its reader how to take the first picture.
    EXPECT_NE(read_all(test_file()).find("// Run once with --update-snapshots"), std::string::npos);
    EXPECT_TRUE(export_sign_in());
    // An empty file has no header line either, so it counts as foreign and is refused too.
    const std::pair<const char*, std::string> foreign[] = {{"a file of the user's", "test('mine', () => {});\n"},
                                                           {"an empty file", ""}};
    for (const auto& [what, text] : foreign) {
        write(test_file(), text);
        auto result = export_sign_in();
        ASSERT_FALSE(result) << what;
        EXPECT_EQ(result.error().message(), refused) << what;
        // A refusal must come before anything is written, leaving the content as it was.
        EXPECT_EQ(read_all(test_file()), text) << what;
    }
}

TEST_F(ExportGuard, never_writes_through_a_link) {
    fs::create_directories(test_file().parent_path());
    // The target starts with the export header, so the check for it would allow replacing the
    // file. Only the check for a link can refuse here.
    write(outside.path() / "target.ts", "// Exported from a UI test in Quillmarch (x).\n");
    fs::create_symlink(outside.path() / "target.ts", test_file());
    auto linked_file = export_sign_in();
    ASSERT_FALSE(linked_file);
    EXPECT_NE(linked_file.error().message().find("is a link"), std::string::npos);
    // Removing a link leaves its target alone. The emptied e2e folder goes next, so that the
    // folder itself can be made a link to the outside.
    fs::remove(test_file());
    fs::remove(test_file().parent_path());
    fs::create_directory_symlink(outside.path(), project.path() / "e2e");
    EXPECT_FALSE(export_sign_in());
    EXPECT_EQ(read_all(outside.path() / "target.ts"), "// Exported from a UI test in Quillmarch (x).\n");
    // The file must not have been created through the linked folder, even though no file of that
    // name was there to protect.
    EXPECT_FALSE(fs::exists(outside.path() / "sign-in.spec.ts"));
}

TEST_F(ExportGuard, an_accepted_look_goes_beside_the_test_file) {
    // An export reads the looks of the "default" variant, under the name made from "Sign in".
    write(look::accepted_folder(9, "sign-in", "default") / "home.png", "picture");
    ASSERT_TRUE(export_sign_in());
    // Playwright looks for a picture in a folder named after the test file, with the platform at
    // the end of the picture's name.
    EXPECT_EQ(read_all(project.path() / "e2e/sign-in.spec.ts-snapshots/home-linux.png"), "picture");
    // With the look in place, the hint about taking a first picture is gone.
    EXPECT_EQ(read_all(test_file()).find("--update-snapshots"), std::string::npos);
    const TestCase android = android_test();
    // The target decides the folder and the format: an Android test goes to .maestro as a flow.
    const auto flow = export_test(project.path(), android, project.path() / "t.json", 9);
    ASSERT_TRUE(flow);
    EXPECT_EQ(*flow, project.path() / ".maestro/log-in.yaml");
}

// The exported test, run by Playwright itself in Debian's Chromium against a
// loopback page that Playwright's web server starts and stops: a click inside
// a container, a kept password from the environment, a text, the address and
// an accepted look on the test's first run.
TEST_F(ExportGuard, the_exported_test_passes_in_playwright_with_its_accepted_look) {
    const fs::path tool = fs::path(QM_PLAYWRIGHT_DIR) / "node_modules";
    if (!fs::exists(tool / "@playwright/test/package.json"))
        GTEST_SKIP() << "@playwright/test is not installed (scripts/deps needs Node.js 20)";
    const auto chromium = env::find_program("chromium");
    if (!chromium) GTEST_SKIP() << "Debian's chromium is not installed";
    // A port the kernel found free just now, not one guessed from the
    // process id that another test may already hold.
    const int port = qm_test::free_tcp_port();
    const fs::path root = project.path();
    // Both sections have a Save button, and the one in "Other" does nothing. The other acts only
    // when the field holds "hunter2", so the test passes only if the container is respected and
    // the password arrives from the environment.
    write(root / "site/index.html",
          "<!doctype html><html><body style=\"margin:0;font:16px sans-serif\">"
          "<section><h2>Other</h2><button>Save</button></section>"
          "<section><h2>Settings</h2><label>Password <input id=\"pw\"></label>"
          "<button onclick=\"if (document.getElementById('pw').value === 'hunter2') "
          "{ location.hash = 'saved'; document.getElementById('out').textContent = 'Saved it'; }\">Save</button>"
          "</section><p id=\"out\"></p></body></html>");
    // Playwright waits for the address to answer before it runs the test, and with
    // reuseExistingServer false it will not take a server that already listens there. The doubled
    // braces are single ones after formatting.
    write(root / "playwright.config.mjs",
          fmt::format("export default {{ testDir: 'e2e', reporter: 'line', use: {{ launchOptions: {{ executablePath: "
                      "'{}', args: ['--no-sandbox'] }} }}, webServer: {{ command: 'python3 -m http.server {} --bind "
                      "127.0.0.1 --directory site', url: 'http://127.0.0.1:{}/', reuseExistingServer: false }} }};\n",
                      chromium->string(), port, port));
    // The exported script imports @playwright/test, which node looks for in a node_modules folder
    // above the script.
    fs::create_directory_symlink(tool, root / "node_modules");
    Element save{.role = "button", .name = "Save", .within = "Settings", .nth = {}, .selector = {}};
    // "SAVED IT" against "Saved it" on the page shows that the text check ignores case. The
    // address check finds "/#saved", which is there only after the right button was clicked.
    const TestCase test{.name = "Save settings",
                        .description = "Saves the password.",
                        .target = Target::web(fmt::format("http://127.0.0.1:{}/", port)),
                        .clean = {},
                        .steps = {steps::Type{"{{secret:password}}", element("textbox", "Password"), false},
                                  steps::Click{save}, steps::ExpectText{"SAVED IT"}, steps::ExpectUrl{"/#saved"},
                                  steps::ExpectLook{"home", {{0, 0, 10, 10}}}}};
    // The configuration is found in the current folder, hence the cd. The password is set for this
    // one command and not for the test process.
    const std::string playwright =
        fmt::format("cd '{}' && TEST_PASSWORD=hunter2 '{}' test", root.string(), (tool / ".bin/playwright").string());
    // The look the program accepted: here the one Playwright itself takes of that screen.
    ASSERT_TRUE(export_test(root, test, root / "t.json", 9));
    // The first run has no picture to compare with, so it is told to write one.
    const auto [taken, taking] = run(playwright + " --update-snapshots");
    ASSERT_TRUE(taken) << taking;
    const fs::path picture = root / "e2e/save-settings.spec.ts-snapshots/home-linux.png";
    ASSERT_TRUE(fs::exists(picture)) << taking;
    write(look::accepted_folder(9, "save-settings", "default") / "home.png", read_all(picture));
    // Removing the snapshot folder makes sure that a picture found there later was put there by
    // the second export and is not left from the first run.
    fs::remove_all(picture.parent_path());

    ASSERT_TRUE(export_test(root, test, root / "t.json", 9));
    EXPECT_TRUE(fs::exists(picture)) << "the accepted look goes beside the test file";
    // This run has no --update-snapshots, so the look is compared with the accepted picture.
    const auto [passed, output] = run(playwright);
    EXPECT_TRUE(passed) << output << read_all(test_file().parent_path() / "save-settings.spec.ts");
    // Guards against a run that ends well without having found the test.
    EXPECT_NE(output.find("1 passed"), std::string::npos) << output;
}

}  // namespace
}  // namespace uitest
