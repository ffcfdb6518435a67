/*
 * Checks the words, names and files that UI test steps are turned into, without a browser or a
 * phone. The first tests build Step and TestCase values by hand and compare what they describe,
 * which kept references they hold and which look ids they use. The password tests run against an
 * in-memory credential store put in for the length of one test. The look tests write small run
 * folders to disk, accept their pictures as baselines and read the folders back. The last group
 * compares the prompts handed to an agent, some of them word for word, so a change in wording has
 * to be made here too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/shown_text.h"
#include "base/testing/hidden_text_cases.h"
#include "store/credentials.h"
#include "test_support/temp_dir.h"
#include "uitest/accept.h"
#include "uitest/describe.h"
#include "uitest/prompts.h"
#include "uitest/runner/look.h"
#include "uitest/secrets.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;

// Leaves the container, the position and the selector empty, so a description built from it can
// rest on the name and the role alone.
Element named(std::string name, std::optional<std::string> role = {}) {
    return Element{.role = std::move(role), .name = std::move(name), .within = {}, .nth = {}, .selector = {}};
}

TEST(StepWords, every_kind_is_told_in_plain_words) {
    Element save_second = named("Save", "button");
    // The position counts from zero and is told from one: nth 1 reads "no. 2".
    save_second.nth = 1;
    Element save_in_dialog = save_second;
    // The copy still has nth 1, yet its words name the container and no number: the container
    // takes the place of the position.
    save_in_dialog.within = "Dialog";
    // Click points are rounded with halves going to the even number, so 2.5, 3.5 reads "2, 4". A
    // swipe is named by its longer axis: from 500, 300 to 100, 100 it moves 400 across and 200 up,
    // so it is "left". With equal distances, as 0, 0 to 50, 50, the vertical axis wins, and no
    // movement at all is a press and hold. A typed reference is told as what it stands for, but a
    // checked text shows the braces as they are.
    const std::pair<Step, std::string> cases[] = {
        {steps::Open{"https://localhost:8000/"}, "Open localhost:8000"},
        {steps::Open{"HTTPS://a.b/"}, "Open HTTPS://a.b"},
        {steps::Open{"http://a.b//"}, "Open a.b/"},
        {steps::Click{named("Save", "button")}, "Click the “Save” button"},
        {steps::Click{save_second}, "Click the “Save” button (no. 2)"},
        {steps::Click{save_in_dialog}, "Click the “Save” button by “Dialog”"},
        {steps::Click{named("Save", "textbox")}, "Click “Save”"},
        {steps::ClickAt{10.6, 3.2}, "Click at 11, 3"},
        {steps::ClickAt{2.5, 3.5}, "Click at 2, 4"},
        {steps::Type{"{{secret:login}}", named("Password", "textbox"), true},
         "Type the saved password into “Password”, then press Enter"},
        {steps::Type{"hello", Element{.selector = "#q"}, false}, "Type “hello” into #q"},
        {steps::Type{"hello", {}, false}, "Type “hello”"},
        {steps::Press{"Enter"}, "Press Enter"},
        {steps::Scroll{-3}, "Scroll up"},
        {steps::Scroll{0}, "Scroll down"},
        {steps::Launch{"com.example"}, "Start com.example"},
        {steps::Tap{1, 2, Mark{"app:id/login_button", "", ""}, {}}, "Tap login_button"},
        {steps::Tap{1, 2, Mark{"x", "", "Menu"}, {}}, "Tap “Menu”"},
        {steps::Tap{100, 200, {}, {}}, "Tap at 100, 200"},
        {steps::Swipe{100, 500, 100, 100, {}}, "Swipe up"},
        {steps::Swipe{100, 100, 100, 500, {}}, "Swipe down"},
        {steps::Swipe{500, 300, 100, 100, {}}, "Swipe left"},
        {steps::Swipe{100, 300, 500, 100, {}}, "Swipe right"},
        {steps::Swipe{0, 0, 50, 50, {}}, "Swipe down"},
        {steps::Swipe{5, 5, 5, 5, {}}, "Press and hold"},
        {steps::TypeText{"{{env:BASE_URL}}"}, "Type the value of BASE_URL"},
        {steps::Key{"back"}, "Press back"},
        {steps::ExpectText{"Welcome"}, "Check that “Welcome” shows"},
        {steps::ExpectNoText{"{{secret:x}}"}, "Check that “{{secret:x}}” does not show"},
        {steps::ExpectUrl{"/home"}, "Check that the address has “/home”"},
        {steps::ExpectLook{"home", {{0, 0, 10, 10}}}, "Check that the screen looks as accepted"},
        {steps::Type{"pay \u202e001$", {}, false}, "Type \u201cpay \u27e8U+202E\u27e9001$\u201d"},
        {steps::ExpectText{"OK\u200b"}, "Check that \u201cOK\u27e8U+200B\u27e9\u201d shows"},
    };
    // The kind is printed on failure because the table rows carry no names of their own.
    for (const auto& [step, words] : cases) EXPECT_EQ(step.describe(), words) << step.kind_name();
}

// What a replay types is read in its step's words: each way of hiding a
// character or a tail shows there.
TEST(StepWords, every_hidden_character_and_blank_run_of_a_typed_text_is_written_out) {
    for (const auto& row : base::testing::hidden_text_cases()) {
        SCOPED_TRACE(row.name);
        // Typing into a page and typing on a device are separate step kinds, so both must write
        // the hidden parts out.
        for (const Step& step : {Step(steps::Type{row.text, {}, false}), Step(steps::TypeText{row.text})}) {
            const std::string words = step.describe();
            // The row's visible form has to be present; the next check alone would also pass if
            // the character were silently dropped.
            EXPECT_NE(words.find(row.hidden), std::string::npos) << words;
            EXPECT_EQ(base::first_hidden_character(words), std::nullopt) << words;
            // Sixteen blanks in a row are still allowed; a longer run could push the rest of a
            // text out of sight, so it must not reach the words as blanks.
            EXPECT_LE(base::longest_blank_run(words), 16u);
        }
    }
}

// A reference counts only when it fills the whole text: "say {{secret:x}}" is ordinary text to
// type. The name starts after the first colon and may hold further colons, so "{{env:A:B}}" names
// "A:B". An empty name still parses, but a missing colon or an unknown kind does not.
TEST(StepWords, kept_references_are_whole_texts_only) {
    using secrets::KeptKind;
    using secrets::KeptReference;
    const std::pair<std::string, std::optional<KeptReference>> cases[] = {
        {"{{secret:}}", KeptReference{KeptKind::Secret, ""}},
        {"{{env:A:B}}", KeptReference{KeptKind::Env, "A:B"}},
        {"{{secret}}", std::nullopt},
        {"{{other:x}}", std::nullopt},
        {"say {{secret:x}}", std::nullopt},
    };
    for (const auto& [text, reference] : cases) EXPECT_EQ(secrets::parse_kept_reference(text), reference) << text;
}

TEST(StepWords, a_tests_look_ids_secret_names_and_start) {
    // The steps are out of order on purpose: secret b comes before a and is used twice, an env
    // reference stands between them, and look-2 is left free.
    TestCase test{.name = "T",
                  .description = {},
                  .target = Target::web("http://a"),
                  .clean = {},
                  .steps = {steps::TypeText{"{{secret:b}}"}, steps::ExpectLook{"look-1", {}},
                            steps::Type{"{{secret:a}}", {}, false}, steps::TypeText{"{{env:C}}"},
                            steps::TypeText{"{{secret:b}}"}, steps::ExpectLook{"look-3", {}}}};
    // Secret names come back sorted and without duplicates, and the env reference C is not among
    // them. Look ids below keep the order of the steps.
    EXPECT_EQ(test.secret_names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(test.look_ids(), (std::vector<std::string>{"look-1", "look-3"}));
    // The new id fills the gap between look-1 and look-3, so it cannot clash with a look the test
    // already has.
    EXPECT_EQ(new_look_id(test), "look-2");
    // The target's address becomes an Open step in front of the test's own steps, which shifts
    // their positions by one in a run.
    EXPECT_EQ(test.steps_with_start().front(), Step{steps::Open{"http://a"}});
    EXPECT_EQ(new_look_id(TestCase{}), "look-1");
}

// The credential backend is shared by the whole process, so it is set before each test and taken
// out after it. Keeping the pointer here lets a test look at the raw entries behind the secrets
// functions.
class KeptPasswords : public ::testing::Test {
protected:
    void SetUp() override { store::set_credential_backend(kept); }
    void TearDown() override { store::set_credential_backend(nullptr); }
    std::shared_ptr<store::MemoryCredentials> kept = std::make_shared<store::MemoryCredentials>();
};

// A new value takes the first name "password", then "password-2" and so on. Storing "one" again
// gives back its old name and uses up no number, which is why "three" becomes "password-3". The
// first argument is the project: project 8 sees nothing that project 7 kept.
TEST_F(KeptPasswords, names_are_given_in_order_and_a_kept_value_keeps_its_name) {
    EXPECT_EQ(secrets::store_new_password(7, "one").value(), "password");
    EXPECT_EQ(secrets::store_new_password(7, "two").value(), "password-2");
    EXPECT_EQ(secrets::store_new_password(7, "one").value(), "password");
    EXPECT_EQ(secrets::store_new_password(7, "three").value(), "password-3");
    EXPECT_EQ(secrets::password_names(7), (std::vector<std::string>{"password", "password-2", "password-3"}));
    EXPECT_EQ(secrets::read_password(7, "password-2"), "two");
    EXPECT_EQ(secrets::read_password(8, "password"), std::nullopt);
}

TEST_F(KeptPasswords, removing_one_name_keeps_the_other_in_the_list) {
    ASSERT_TRUE(secrets::save_password(3, "admin", "a"));
    ASSERT_TRUE(secrets::save_password(3, "guest", "g"));
    // Saving under a known name replaces the value and must not add the name to the list a second
    // time.
    ASSERT_TRUE(secrets::save_password(3, "admin", "a2"));
    // The names live in an entry of their own, joined by line feeds, apart from the entries that
    // hold the values.
    EXPECT_EQ(kept->read(store::credential_target("tests:3:names")).value(), "admin\nguest");
    // This takes out the value's entry directly in the store, past the secrets functions. The list
    // entry is not touched, so both names are still given.
    ASSERT_TRUE(kept->remove(store::credential_target("tests:3:guest")));
    EXPECT_EQ(secrets::password_names(3), (std::vector<std::string>{"admin", "guest"}));
    EXPECT_EQ(secrets::read_password(3, "admin"), "a2");
}

TEST_F(KeptPasswords, more_than_fifty_values_are_refused) {
    // The values have to differ, since a repeated value would reuse its name and not count towards
    // the fifty.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(secrets::store_new_password(1, std::to_string(i)));
    auto refused = secrets::store_new_password(1, "51st");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "too many passwords are kept for this workspace's tests");
}

TEST_F(KeptPasswords, passwords_typed_while_recording_become_names_in_order) {
    // While recording, a typed password is held as "?" and its index in the secrets list. Here
    // index 1 is used before index 0, and index 9 has no entry.
    TestRecording recording{.project = 5,
                            .file = "t.json",
                            .steps = {steps::TypeText{"{{secret:?1}}"}, steps::Type{"{{secret:?0}}", {}, true},
                                      steps::TypeText{"{{secret:?1}}"}, steps::TypeText{"{{secret:?9}}"}},
                            .secrets = {"first", "second"}};
    // Names follow the order of the secrets list, not of the steps: "first" becomes password and
    // "second" password-2, although the step with "second" comes first. Both uses of ?1 get the
    // same name, and ?9 stays as it was.
    auto kept_recording = secrets::keep_recorded_passwords(recording);
    ASSERT_TRUE(kept_recording) << kept_recording.error().message();
    EXPECT_EQ(kept_recording->steps,
              (std::vector<Step>{steps::TypeText{"{{secret:password-2}}"}, steps::Type{"{{secret:password}}", {}, true},
                                 steps::TypeText{"{{secret:password-2}}"}, steps::TypeText{"{{secret:?9}}"}}));
    EXPECT_EQ(secrets::password_names(5), (std::vector<std::string>{"password", "password-2"}));
}

// A run folder of two variants, each with a look check that differs and one
// of a check the test no longer has.
class AcceptLooks : public ::testing::Test {
protected:
    // The variable holds for the whole process, so it is set before a test asks for a baseline
    // folder and removed afterwards.
    void SetUp() override { ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("QUILLMARCH_DATA_DIR"); }

    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be read on the next line.
    static void write(const fs::path& file, std::string_view bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Position 0 opens the page, position 1 is a look without a picture, and position 2 is a look
    // with a picture and a difference. Tests below pass these positions to accept_looks. The
    // report is both written to the folder and returned, so a test can change one without the
    // other.
    RunReport variant_run(std::string name) {
        const fs::path folder = runs.path() / name;
        write(folder / "002.png", "now-" + name);
        Report report;
        report.test = "Sign in";
        report.variant = variants::Screen{name, 100, 100, false};
        Visual differs;
        differs.pixels = 400;
        differs.diff = "002-diff.png";
        differs.accepted = "002-accepted.png";
        differs.areas = {{0, 0, 4, 4}};
        report.steps = {StepResult{.step = steps::Open{"http://a"}},
                        StepResult{.step = steps::ExpectLook{"no-shot", {}}},
                        StepResult{.step = steps::ExpectLook{"home", {}}, .screenshot = "002.png", .visual = differs}};
        // An ASSERT would not compile here, since it returns without a value from a function that
        // must return one.
        EXPECT_TRUE(write_report(folder, report));
        return {folder, report};
    }
    // Project 4 and "sign-in", made from the report's test name "Sign in", have to match what the
    // tests pass to accept_looks. Variant names are lowercase here: "Desktop" is kept under
    // "desktop".
    fs::path baseline(std::string_view variant) { return look::accepted_folder(4, "sign-in", variant); }

    qm_test::TempDir data;
    qm_test::TempDir runs;
};

TEST_F(AcceptLooks, the_pictures_become_baselines_stale_ones_go_and_the_report_shows_no_difference) {
    const std::vector<RunReport> variants = {variant_run("Desktop"), variant_run("Phone")};
    // Three leftovers for three rules: removed.png belongs to no step, no-shot.png belongs to a
    // step that took no picture this time, and notes.txt is not a picture. Only the first may go.
    for (std::string_view variant : {"desktop", "phone"}) {
        write(baseline(variant) / "removed.png", "old");
        write(baseline(variant) / "no-shot.png", "kept");
        write(baseline(variant) / "notes.txt", "kept");
    }
    std::size_t total = 0;
    // With false as the fourth argument, the position is no filter: it is 0, the Open step, yet
    // the look at position 2 is accepted.
    for (const RunReport& run : passed_reports(variants))
        total += accept_looks(4, run.folder, run.report, false, 0).value();
    // One "home" from each of the two variants; the look without a picture adds nothing to the
    // count.
    EXPECT_EQ(total, 2u);
    for (std::string_view variant : {"desktop", "phone"}) {
        EXPECT_TRUE(fs::exists(baseline(variant) / "home.png")) << variant;
        EXPECT_FALSE(fs::exists(baseline(variant) / "removed.png")) << variant;
        EXPECT_TRUE(fs::exists(baseline(variant) / "no-shot.png")) << variant;
        EXPECT_TRUE(fs::exists(baseline(variant) / "notes.txt")) << variant;
    }
    // The report is read from disk again because the one in memory still holds the old difference.
    const Report reread = read_report(variants[1].folder).value();
    // An empty Visual says compared and equal, while no Visual at all says not compared. The look
    // without a picture must stay in the second state.
    EXPECT_EQ(reread.steps[2].visual, Visual{});
    EXPECT_EQ(reread.steps[1].visual, std::nullopt);
}

TEST_F(AcceptLooks, one_look_is_only_the_one_at_its_position_and_a_report_without_variant_goes_to_default) {
    RunReport run = variant_run("Desktop");
    // Only the copy in memory loses its variant; the name in the folder's own report is not what
    // decides the baseline folder.
    run.report.variant.reset();
    // Position 1 is the look without a picture, so nothing is accepted, and the changed look at
    // position 2 must not be taken in its place.
    EXPECT_EQ(accept_looks(4, run.folder, run.report, true, 1).value(), 0u);
    EXPECT_FALSE(fs::exists(baseline("default") / "home.png"));
    EXPECT_EQ(accept_looks(4, run.folder, run.report, true, 2).value(), 1u);
    EXPECT_TRUE(fs::exists(baseline("default") / "home.png"));
}

TEST_F(AcceptLooks, a_missing_picture_stops_with_the_looks_name) {
    RunReport run = variant_run("Desktop");
    // The report still names 002.png, so accepting has to fail at the copy and not skip the look.
    fs::remove(run.folder / "002.png");
    auto failed = accept_looks(4, run.folder, run.report, false, 0);
    ASSERT_FALSE(failed);
    // Only the start is compared, because the cause after the colon comes from the failed file
    // operation.
    EXPECT_TRUE(failed.error().with_causes().starts_with("saving the look of home: ")) << failed.error().with_causes();
}

Suite cargo() {
    return Suite{
        .id = "cargo", .label = "cargo test", .command = "cargo test", .folder = "/p", .own = false, .kind = {}};
}

// With no file, line or message, a case is listed by its name alone, plus its group when one is
// given.
Case failed_case(std::string name, std::string group = {}) {
    return Case{.group = std::move(group), .name = std::move(name), .outcome = CaseOutcome::Failed};
}

TEST(SuitePrompt, names_the_command_the_folder_and_the_failed_cases) {
    SuiteResult one;
    Case api = failed_case("it_works", "tests/api.rs");
    api.file = "tests/api.rs";
    api.line = 40;
    api.message = "left: 1\nright: 2";
    // The passing case must neither be listed nor counted: the text says "1 test failed".
    one.cases = {api, Case{.group = {}, .name = "fine", .outcome = CaseOutcome::Passed}};
    const AgentPrompt prompt = suite_fix_prompt(cargo(), one, std::nullopt);
    EXPECT_EQ(prompt.title, "Fix cargo test");
    EXPECT_EQ(prompt.prompt,
              "The project's tests fail. They are run with `cargo test` in `/p`.\n\n1 test failed:\n\n- `it_works` "
              "(tests/api.rs) at tests/api.rs:40\n\n```\nleft: 1\nright: 2\n```\n\nFind out why: read the tests and "
              "the code they check before changing either. Fix the code when it is wrong, and the test only when it "
              "is the test that is wrong (say which, and why). Then run the tests again and say how they went.");

    SuiteResult many;
    for (int i = 0; i < 15; ++i) many.cases.push_back(failed_case("c" + std::to_string(i)));
    // A file without a line number adds no place, so c0 is still expected as a bare name.
    many.cases[0].file = "a.rs";
    const std::string listed = suite_fix_prompt(cargo(), many, std::nullopt).prompt;
    EXPECT_NE(listed.find("15 tests failed:\n\n- `c0`\n- `c1`\n"), std::string::npos);
    // Twelve cases are listed, c0 to c11, and the other three are told as a number.
    EXPECT_NE(listed.find("- `c11`\n…and 3 more.\n\n"), std::string::npos);
    EXPECT_EQ(listed.find("c12"), std::string::npos);
}

TEST(SuitePrompt, without_a_failed_case_it_quotes_the_end_of_the_output) {
    SuiteResult broken;
    broken.exit = 101;
    // The lines end in a carriage return and a line feed, and the quoted tail is expected with
    // line feeds alone.
    for (int i = 1; i <= 100; ++i) broken.output += "line " + std::to_string(i) + "\r\n";
    broken.cases = {failed_case("other")};
    // The asked case is not in the result, so the prompt quotes the output although another case
    // failed. The last 60 of 100 lines are kept, 41 to 100.
    const std::string tail = suite_fix_prompt(cargo(), broken, CaseKey{"", "gone"}).prompt;
    EXPECT_NE(tail.find("The end of what it printed:\n\n```\nline 41\nline 42\n"), std::string::npos);
    EXPECT_NE(tail.find("line 100\n```\n\nFind out why"), std::string::npos);
    EXPECT_EQ(tail.find("line 40\n"), std::string::npos);
    // With no output at all, the code fence is still written, around an empty line.
    EXPECT_NE(suite_fix_prompt(cargo(), SuiteResult{}, std::nullopt).prompt.find("printed:\n\n```\n\n```\n\n"),
              std::string::npos);
}

TEST(RepairPrompt, counts_the_start_step_and_lists_what_is_left) {
    const TestCase test{.name = "Sign in",
                        .description = "Signs in",
                        .target = Target::web("http://localhost:8000"),
                        .clean = {},
                        .steps = {steps::Click{named("Sign in", "link")}, steps::ExpectText{"Welcome"}}};
    const StepResult failed{.step = steps::ExpectText{"Welcome"}, .outcome = StepOutcome::Failed};
    // Position 2 counts the Open step put in front: Open is 0, the click 1 and the text check 2,
    // told as "step 3". The failed result has no error text, so nothing follows the colon, and the
    // list of what is left begins with the failed step itself.
    const AgentPrompt prompt = repair_prompt(test, 2, failed);
    EXPECT_EQ(prompt.title, "Repair test: Sign in");
    EXPECT_EQ(prompt.prompt,
              "The UI test “Sign in” broke at step 3 (“Check that “Welcome” shows”): \n\nThe steps before it still "
              "work and the browser is in the state they left. Go on with what it should check from here, as the "
              "app is now: Check that “Welcome” shows\n\nWhat it should check: Signs in\n\nUse the tools as when "
              "recording (act on the real control; test_expect for the checks). Quillmarch records what you do as a "
              "proposed fix. If the app is what is wrong, not the test, say so and change nothing. Reply with what "
              "changed in one line.");
}

}  // namespace
}  // namespace uitest
