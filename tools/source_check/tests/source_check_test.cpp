/*
 * Feeds small made-up sources to the source checker and compares what it complains of. Rule text
 * goes through read_rule, and the resulting Rule goes with pairs of file name and text to check,
 * which answers one string per finding as name:line: rule: reason. The SourceCheck tests write
 * their rules inline through rule_of and pin how the checker itself behaves; the SourceRules tests
 * load the project's own rule files through rule_file and pin what each one catches and lets be.
 * The sources are held in memory, so their names need no file behind them; the benchmark test is
 * the exception and writes a real folder for read_sources to walk.
 */
#include "source_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace source_check {
namespace {

// The rule gets its name from its text: "ifstream" if that word occurs in it, otherwise
// "strerror". The name comes back in each complaint, so a rule about something else, such as the
// one on .message() below, still reports as strerror, and the expected strings rely on it.
Rule rule_of(std::string_view text) {
    auto rule = read_rule(text.find("ifstream") != text.npos ? "ifstream" : "strerror", text);
    EXPECT_TRUE(rule) << rule.error().with_causes();
    return std::move(*rule);
}

// The rule of the project's own rules folder named `name`.
base::Result<Rule> rule_file(const std::string& name) {
    // A name with no file behind it is not noticed here: the stream yields nothing and read_rule
    // is given an empty text, which has neither a why nor a find. The refusal then shows in the
    // caller's own assertion on the result, so callers check it before using the rule.
    std::ifstream in(std::string(QM_TEST_SOURCE_DIR) + "/rules/" + name + ".rule");
    std::stringstream text;
    text << in.rdbuf();
    return read_rule(name, text.str());
}

// A comment is no call wherever it stands, and code is read wherever a
// comment stood before it: a line that begins with `*` or `/* a */`.
TEST(SourceCheck, a_call_outside_its_doors_fails_and_only_comments_are_let_be) {
    // The backslashes are doubled for C++, so the rule reads \bstrerror(_r)?\( as its pattern. The
    // boundary and the bracket keep my_strerror_table(e) out: the s follows an underscore, which
    // is a word character, and no bracket follows strerror there. The line that begins with # is a
    // remark within the rule's text.
    const Rule rule = rule_of(
        "# words of an errno\n"
        "why: an errno's words are base::errno_text.\n"
        "find: strerror\n"
        "pattern: \\bstrerror(_r)?\\(\n"
        "door: src/base/errno_text.cpp\n");
    const std::vector<SourceFile> files = {
        {"src/base/errno_text.cpp", "return strerror(code);\n"},
        {"src/new/call.cpp", "int a;\nauto t = std::strerror(errno);\n"},
        {"src/new/comment.cpp", "// never strerror(e) here\nint b; // nor strerror(e)\n/* nor\n   strerror(e) */\n"},
        {"src/new/after_comment.cpp", "/* a\n * b */\n*out = strerror(e);\n/* c */ t = strerror(e);\n"},
        {"src/new/name.cpp", "my_strerror_table(e);\n"},
        // A comment's opening in a quoted text opens none.
        {"src/new/quoted.cpp", "auto s = \"/* not one\";\nt = strerror(e);\n"},
    };
    // The whole list is compared, so one complaint too many fails as surely as one too few, and
    // the order counts as well: files as they were given, then lines within a file. The
    // errno_text.cpp call is absent because that file is the rule's door.
    EXPECT_EQ(check({rule}, files), (std::vector<std::string>{
                                        "src/new/call.cpp:2: strerror: an errno's words are base::errno_text.",
                                        "src/new/after_comment.cpp:3: strerror: an errno's words are base::errno_text.",
                                        "src/new/after_comment.cpp:4: strerror: an errno's words are base::errno_text.",
                                        "src/new/quoted.cpp:2: strerror: an errno's words are base::errno_text.",
                                    }));
}

TEST(SourceCheck, a_door_folder_holds_every_file_below_it_and_only_those) {
    // This rule has no pattern, so the find text alone decides. The two doors differ in their
    // ending: `src/platform/` with its slash covers what lies below that folder, while
    // `src/base/log.cpp` must be the whole name. A bare prefix comparison would wrongly let off
    // both src/platformx/a.cpp and src/base/log.cpp.h.
    const Rule rule = rule_of("why: w.\nfind: ifstream\ndoor: src/platform/\ndoor: src/base/log.cpp\n");
    const std::vector<SourceFile> files = {
        {"src/platform/read_file_linux.cpp", "std::ifstream in(p);\n"},
        {"src/base/log.cpp", "std::ifstream in(p);\n"},
        {"src/base/log.cpp.h", "std::ifstream in(p);\n"},
        {"src/platformx/a.cpp", "std::ifstream in(p);\n"},
    };
    EXPECT_EQ(check({rule}, files),
              (std::vector<std::string>{"src/base/log.cpp.h:1: ifstream: w.", "src/platformx/a.cpp:1: ifstream: w."}));
}

// The benchmarks' text is read as the program's is, in every file a compiler
// takes as C++ or includes; their fixtures are not, as the tests' are not.
TEST(SourceCheck, a_benchmark_is_read_in_every_cxx_file_and_its_fixtures_and_tests_are_not) {
    const std::filesystem::path top = std::filesystem::path(::testing::TempDir()) / "source-check-bench";
    // The folder has a fixed name, and an assertion that fails below returns before the removal at
    // the end. Clearing it first keeps files left by such a run out of the list of names.
    std::filesystem::remove_all(top);
    // The six files share one text, since this test is about which names are read and not about
    // what is found in them.
    for (const char* name : {"bench/planted/fixture_bench.cpp", "bench/support/scratch.h", "bench/planted/tests/t.cpp",
                             "bench/planted/support/helper.h", "bench/planted/inline.ipp", "bench/planted/notes.md"}) {
        std::filesystem::create_directories((top / name).parent_path());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before read_sources opens it.
        std::ofstream(top / name) << "std::ifstream in(p);\n";
    }
    // The folder handed over is the bench folder itself, yet the names that come back begin with
    // "bench/". They are therefore relative to its parent, which is the form that doors in a rule
    // are written in.
    auto files = read_sources(top / "bench");
    ASSERT_TRUE(files) << files.error().with_causes();
    std::vector<std::string> names;
    for (const SourceFile& file : *files) names.push_back(file.name);
    // The order is alphabetical and not the order of creation, in which helper.h came before
    // inline.ipp; a folder walk promises no order of its own, so the names have to be sorted.
    // bench/support/scratch.h is left out while bench/planted/support/helper.h is read: a support
    // folder holds fixtures only directly below bench. The file below tests and the .md file are
    // left out too.
    EXPECT_EQ(names, (std::vector<std::string>{"bench/planted/fixture_bench.cpp", "bench/planted/inline.ipp",
                                               "bench/planted/support/helper.h"}));
    std::filesystem::remove_all(top);
}

TEST(SourceCheck, a_pattern_of_declared_names_catches_the_call_on_a_variable_of_that_type_whatever_its_name) {
    // The group in `declared` collects variable names from a file, and {declared} in the pattern
    // stands for them. In a.cpp, `std::error_code made;` gives the name made, so the pattern there
    // looks for made.message(). The optional & lets the reference parameter in b.cpp be collected
    // the same way.
    const Rule rule = rule_of(
        "why: w.\n"
        "find: .message()\n"
        "declared: std::error_code&?\\s+(\\w+)\n"
        "pattern: \\b{declared}\\.message\\(\\)\n");
    const std::vector<SourceFile> files = {
        {"src/a.cpp", "std::error_code made;\nf(made.message());\n"},
        {"src/b.cpp", "void f(const std::error_code& why) {\n  g(why.message());\n}\n"},
        // The same names, of another type in a file that declares no code.
        {"src/c.cpp", "base::Error made;\nf(made.message());\n"},
        {"src/d.cpp", "std::error_code ec;\nbase::Error other;\nf(other.message());\n"},
    };
    // Names are collected file by file. `made` from a.cpp does not carry over to c.cpp, which uses
    // the same name for another type, and in d.cpp the collected name is ec, so other.message() is
    // no match.
    EXPECT_EQ(check({rule}, files),
              (std::vector<std::string>{"src/a.cpp:2: strerror: w.", "src/b.cpp:2: strerror: w."}));
    EXPECT_FALSE(read_rule("r", "why: w\nfind: x\ndeclared: (\\w+)\n"))
        << "declared names need a pattern that uses them";
    EXPECT_FALSE(read_rule("r", "why: w\nfind: x\npattern: {declared}\n")) << "and such a pattern its declared names";
}

TEST(SourceRules, json_joined_by_hand_is_caught_where_code_joins_a_value_on_and_not_in_an_example) {
    auto rule = rule_file("hand_joined_json");
    // An assertion that ends the test is needed, because the rule is dereferenced below and a
    // refused rule has no value to give. The streamed error is evaluated only when the assertion
    // fails, so error() is not asked of a rule that was read.
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // Raw strings keep each line as it would stand in a source file, escapes included. The caught
    // rows put a value into JSON text by +=, +, <<, a {} or a %1. The rows let be hold a complete
    // example inside a sentence, a fragment passed to a parsing call, and a line that is a
    // comment.
    const struct {
        const char* line;
        bool caught;
    } rows[] = {
        {R"(line += ",\"params\":";)", true},
        {R"(return "{\"name\":\"" + v + "\"}";)", true},
        {R"(out << "{\"id\":" << id;)", true},
        {R"(auto t = "{\"from\":" + who + "}";)", true},
        {R"(fmt::format("{{\"id\":{},\"m\":1}}", id))", true},
        {R"(fmt::format("\"status\":\"{}\"", name))", true},
        {R"(QString("{\"n\":%1}").arg(n))", true},
        {R"("Example: {\"add\": [{\"type\": \"arrow\"}]}.")", false},
        {R"(if (!take("{\"entry\":")) return;)", false},
        {R"(// json += "{\"title\":";)", false},
    };
    // line_makes_call judges one line without a file name, so doors play no part here. The line is
    // streamed out because the rows share this one assertion, and a failure would not otherwise
    // tell which row it was.
    for (const auto& row : rows) EXPECT_EQ(line_makes_call(*rule, row.line), row.caught) << row.line;
}

TEST(SourceRules, a_category_asked_for_its_words_is_caught_on_a_code_made_on_the_spot_too) {
    auto rule = rule_file("error_code_message");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // These are the different ways to reach a code's words: a category called directly, a code
    // made on the spot, a declared code, a declared category, and the code carried by a
    // filesystem_error. Only d.cpp is to be let be, as its message() belongs to base::Error; the
    // rule must look at where the object comes from and not just at the method's name.
    const std::vector<SourceFile> files = {
        {"src/a.cpp", "std::string t(int c) { return std::system_category().message(c); }\n"},
        {"src/b.cpp", "auto t = std::error_code(code, std::generic_category()).message();\n"},
        {"src/c.cpp", "std::error_code ec;\nf(ec.message());\n"},
        {"src/d.cpp", "base::Error e;\nf(e.message());\n"},
        {"src/e.cpp", "const std::error_category& words = std::generic_category();\nf(words.message(c));\n"},
        {"src/f.cpp", "catch (const fs::filesystem_error& e) { f(e.code().message()); }\n"},
    };
    // The reason is taken from the loaded rule and not written out here, so rewording it in the
    // rule file leaves this test valid. The rule's name and the line numbers are still pinned.
    EXPECT_EQ(check({*rule}, files), (std::vector<std::string>{
                                         "src/a.cpp:1: error_code_message: " + rule->why,
                                         "src/b.cpp:1: error_code_message: " + rule->why,
                                         "src/c.cpp:2: error_code_message: " + rule->why,
                                         "src/e.cpp:2: error_code_message: " + rule->why,
                                         "src/f.cpp:1: error_code_message: " + rule->why,
                                     }));
    // A system_error's what() is the same words by another door.
    auto thrown = rule_file("system_error_words");
    ASSERT_TRUE(thrown) << thrown.error().with_causes();
    const std::vector<SourceFile> caught = {
        {"src/e.cpp", "} catch (const std::system_error& failure) {\n    log(failure.what());\n"},
        {"src/f.cpp", "} catch (const std::system_error& e) {\n    log(base::errno_text(e.code().value()));\n"},
        {"src/g.cpp", "} catch (const std::exception& e) {\n    log(e.what());\n"},
    };
    EXPECT_EQ(check({*thrown}, caught), (std::vector<std::string>{"src/e.cpp:2: system_error_words: " + thrown->why}));
}

// A string's quote escaped by hand, by any append, is an escaper of its
// own; a search for an escaped quote is not.
TEST(SourceRules, a_quoted_string_escaped_by_hand_is_caught_outside_the_one_escaper) {
    auto rule = rule_file("string_escaper");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // Two layers of escaping meet here. Once C++ has read the literal, the source text is `out +=
    // "\\\"";`, which itself stands for a backslash followed by a quote. Dropping a backslash from
    // either layer would test another text. c.cpp holds the same literal inside a find, and
    // quoted_text.cpp holds the same append inside the escaper, so neither is reported.
    const std::vector<SourceFile> files = {
        {"src/a.cpp", "case '\"':\n    out += \"\\\\\\\"\";\n"},
        {"src/b.cpp", "out.append(\"\\\\\\\"\");\n"},
        {"src/c.cpp", "if (text.find(\"\\\\\\\"\") != npos) {}\n"},
        {"src/base/quoted_text.cpp", "out += \"\\\\\\\"\";\n"},
    };
    EXPECT_EQ(check({*rule}, files), (std::vector<std::string>{
                                         "src/a.cpp:2: string_escaper: " + rule->why,
                                         "src/b.cpp:1: string_escaper: " + rule->why,
                                     }));
}

// A second list of characters that draw as nothing, anywhere but the one
// function, fails the check.
TEST(SourceRules, a_hidden_character_list_of_its_own_fails_outside_the_one_function) {
    auto rule = rule_file("hidden_character");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // The banned names come from two libraries, ICU and Qt, and appear as a case label and as an
    // argument. shown_text.cpp shows that such a label is accepted in the one function's file, and
    // fine.cpp that naming a constant in a comment is no use of it.
    const std::vector<SourceFile> files = {
        {"src/base/shown_text.cpp", "        case U_FORMAT_CHAR:\n"},
        {"src/views/list.cpp", "int a;\n    case QChar::Other_Format:\n"},
        {"src/views/name.cpp", "if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return;\n"},
        {"src/views/fine.cpp", "// not U_FORMAT_CHAR here\nshown = base::with_hidden_shown(text, false);\n"},
    };
    const std::vector<std::string> found = check({*rule}, files);
    // The size has to hold before the two elements are indexed, so this ends the test where an
    // expectation would carry on. The lines after it compare only the start of each complaint and
    // leave the reason's wording open.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0].starts_with("src/views/list.cpp:2: hidden_character: ")) << found[0];
    EXPECT_TRUE(found[1].starts_with("src/views/name.cpp:1: hidden_character: ")) << found[1];
}

TEST(SourceRules, a_text_shaped_outside_the_one_layout_door_is_caught) {
    auto rule = rule_file("text_shaping");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // The first two files hold the same kind of declaration and differ in their place: below
    // src/gui it is accepted, below src/documents it is not. The others show that drawing,
    // eliding, measuring and a whole QTextDocument count as shaping just as a QTextLayout does,
    // while going through gui::ShapedText does not.
    const std::vector<SourceFile> files = {
        {"src/gui/text.cpp", "QTextLayout layout(text, font);\n"},
        {"src/documents/previews/cell.cpp", "QTextLayout layout(cell, font);\n"},
        {"src/agent/transcript/row.cpp", "int a;\npainter.drawText(rect, Qt::AlignLeft, reply);\n"},
        {"src/kit/label.cpp", "auto cut = metrics.elidedText(title, Qt::ElideRight, w);\n"},
        {"src/kit/width.cpp", "const qreal w = QFontMetricsF(font).horizontalAdvance(line);\n"},
        {"src/kit/doc.cpp", "QTextDocument doc;\n"},
        {"src/kit/shaped.cpp", "gui::ShapedText shaped(text, {}, style, width, rem);\n"},
        {"src/kit/comment.cpp", "// not a QTextLayout of its own\n"},
    };
    EXPECT_EQ(check({*rule}, files), (std::vector<std::string>{
                                         "src/documents/previews/cell.cpp:1: text_shaping: " + rule->why,
                                         "src/agent/transcript/row.cpp:2: text_shaping: " + rule->why,
                                         "src/kit/label.cpp:1: text_shaping: " + rule->why,
                                         "src/kit/width.cpp:1: text_shaping: " + rule->why,
                                         "src/kit/doc.cpp:1: text_shaping: " + rule->why,
                                     }));
}

TEST(SourceRules, an_agents_page_script_outside_the_browser_component_is_caught) {
    auto rule = rule_file("page_script");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // The same call is accepted below src/browser and caught below src/chrome_link, where
    // agent_script is the accepted way. The std::move among its arguments must not hide it.
    const std::vector<SourceFile> files = {
        {"src/browser/performance.cpp", "auto v = co_await evaluate_in_page(app, tab, script);\n"},
        {"src/chrome_link/page_methods.cpp", "Reply value = co_await evaluate_in_page(app, std::move(tab), e);\n"},
        {"src/chrome_link/other.cpp", "Reply value = co_await agent_script(app, std::move(tab), e);\n"},
    };
    const std::vector<std::string> found = check({*rule}, files);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].starts_with("src/chrome_link/page_methods.cpp:1: page_script:")) << found[0];
}

TEST(SourceRules, a_job_spawned_inside_its_co_await_is_caught_and_a_named_one_is_not) {
    auto rule = rule_file("awaited_spawn");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    const std::vector<SourceFile> files = {
        {"src/a/inline.cpp", "auto read = co_await app.background().spawn([path] { return read(path); });\n"},
        {"src/a/wrapped.cpp",
         "const auto found =\n    co_await a.background().spawn(\n        [kind] { return 1; });\n"},
        // Split from its co_await by a call, other arguments and lines.
        {"src/a/in_a_call.cpp",
         "int a;\nauto r = co_await with_limit(\n    a.timer(limit),\n    a.background().spawn([kind] { return 1; "
         "}));\n"},
        {"src/a/moved.cpp", "co_await std::move(\n    a.background().spawn(\n        [p] { f(p); return p; }));\n"},
        // A comment or a text between does not hide it.
        {"src/a/commented.cpp",
         "co_await /* the read; */ a.background()\n    // \"then;\"\n    .spawn([p] { return p; });\n"},
        {"src/a/named.cpp",
         "auto job = app.background().spawn([path] { return read(path); });\n"
         "auto read = co_await std::move(job);\n"},
        {"src/a/task.cpp", "auto made = co_await std::move(creating);\n"},
        // The next statement's job, and a co_await inside a named job's body.
        {"src/a/after.cpp", "co_await settled; auto job = a.background().spawn([p] { return p; });\n"},
        {"src/a/inside.cpp", "auto job = a.spawn([](App& a) -> Task<void> {\n    co_await a.timer(pause);\n});\n"},
        // A job made in the same full expression as the co_await is the same fault.
        {"src/a/beside.cpp", "const int n = f(co_await std::move(job), a.spawn([p] { return p; }));\n"},
        {"src/a/text.cpp", "const char* s = \"co_await a.spawn([p] {})\";\n// co_await a.spawn([p] {})\n"},
    };
    EXPECT_EQ(
        check({*rule}, files),
        (std::vector<std::string>{
            "src/a/inline.cpp:1: awaited_spawn: " + rule->why, "src/a/wrapped.cpp:2: awaited_spawn: " + rule->why,
            "src/a/in_a_call.cpp:2: awaited_spawn: " + rule->why, "src/a/moved.cpp:1: awaited_spawn: " + rule->why,
            "src/a/commented.cpp:1: awaited_spawn: " + rule->why, "src/a/beside.cpp:1: awaited_spawn: " + rule->why}));
}

TEST(SourceRules, a_chat_given_the_workspaces_agent_outside_its_one_door_is_caught) {
    auto rule = rule_file("chat_connection");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // lane_connection( ends in the very letters of the banned call, so the rule has to match
    // connection as a whole name. The call in chat_panel.cpp has the same form as the one in
    // lane.cpp and passes because of the file it stands in.
    const std::vector<SourceFile> files = {
        {"src/agent/panel/chat_panel.cpp", "return c.connection(app, id, account);\n"},
        {"src/workspace/screen/lane.cpp", "auto link = chats.connection(app, agent, \"\");\n"},
        {"src/workspace/screen/ok.cpp", "auto link = chats.lane_connection(app, agent, \"\", copy);\n"},
    };
    EXPECT_EQ(check({*rule}, files),
              (std::vector<std::string>{"src/workspace/screen/lane.cpp:1: chat_connection: " + rule->why}));
}

TEST(SourceRules, a_chat_panel_drawn_past_the_door_that_tells_its_window_is_caught) {
    auto rule = rule_file("chat_panel_view");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // Two ways of making the view are covered, use_state and create, and the agent:: qualifier
    // must not hide either. The first file makes the view just as own.cpp does but is accepted
    // there; other code is expected to go through render_chat_panel, as door.cpp does.
    const std::vector<SourceFile> files = {
        {"src/agent/panel_views/chat_panel_view.cpp", "auto view = window.use_state<ChatPanelView>(key, make);\n"},
        {"src/workspace/companion/own.cpp", "auto view = window.use_state<agent::ChatPanelView>(key, make);\n"},
        {"src/workspace/github/made.cpp", "view = agent::ChatPanelView::create(app, panel);\n"},
        {"src/workspace/screen/door.cpp", "row.child(agent::render_chat_panel(panel, window, app, {}));\n"},
    };
    EXPECT_EQ(check({*rule}, files), (std::vector<std::string>{
                                         "src/workspace/companion/own.cpp:1: chat_panel_view: " + rule->why,
                                         "src/workspace/github/made.cpp:1: chat_panel_view: " + rule->why,
                                     }));
}

TEST(SourceRules, a_tool_method_that_reads_its_workspaces_folders_from_the_row_is_caught) {
    auto rule = rule_file("call_folders");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // Both all_folders() and store::get_project are caught, and the place decides for the first:
    // the same method call passes below src/workspace/screen and fails below src/chrome_link,
    // src/app and src/browser. store::folders_of_call is the form that is let be.
    const std::vector<SourceFile> files = {
        {"src/chrome_link/page_methods.cpp", "folders = (*project)->all_folders();\n"},
        {"src/devices/control.cpp", "auto project = store::get_project(store, *id);\n"},
        {"src/runs/configs.cpp", "auto reached = store::folders_of_call(store, *id, params);\n"},
        {"src/workspace/screen/screen_folders.cpp", "return project.all_folders();\n"},
        {"src/app/control_handlers.cpp", "for (const auto& folder : project.all_folders()) {\n"},
        {"src/browser/local_files.cpp", "files.folders = (*project)->all_folders();\n"},
    };
    EXPECT_EQ(check({*rule}, files), (std::vector<std::string>{
                                         "src/chrome_link/page_methods.cpp:1: call_folders: " + rule->why,
                                         "src/devices/control.cpp:1: call_folders: " + rule->why,
                                         "src/app/control_handlers.cpp:1: call_folders: " + rule->why,
                                         "src/browser/local_files.cpp:1: call_folders: " + rule->why,
                                     }));
}

TEST(SourceRules, a_view_that_asks_the_declared_list_whether_a_path_is_on_a_drive_is_caught) {
    auto rule = rule_file("drive_by_text");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // map_local_path is caught in the previews and in the file tree, with or without a space
    // before its bracket and in a header as well as a .cpp. The same call passes below src/git and
    // src/remote, and landed_drive passes even among the previews.
    const std::vector<SourceFile> files = {
        {"src/documents/previews/file_preview.cpp", "auto match = remote::map_local_path(m_path);\n"},
        {"src/files_views/file_tree.h", "return remote::map_local_path (root.path).has_value();\n"},
        {"src/documents/previews/picture_preview.cpp", "if (auto landed = remote::landed_drive(*m_path)) {\n"},
        {"src/git/runner.cpp", "if (auto drive = remote::map_local_path(folder)) {\n"},
        {"src/remote/drive_state.cpp", "return match_drive(g_drives, map_local_path(p));\n"},
    };
    EXPECT_EQ(check({*rule}, files), (std::vector<std::string>{
                                         "src/documents/previews/file_preview.cpp:1: drive_by_text: " + rule->why,
                                         "src/files_views/file_tree.h:1: drive_by_text: " + rule->why,
                                     }));
}

TEST(SourceRules, the_at_menu_s_names_listed_outside_their_one_reader_are_caught) {
    auto rule = rule_file("mention_names");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // The calls to display_paths and display_paths_of and the type MentionSymbolScan are what the
    // rule looks for. files_page.cpp names display_paths in an include and in a loop with no call
    // bracket behind it, and is let be. mention_names.cpp and tool_hooks.cpp use the names
    // themselves and are let be where they stand.
    const std::vector<SourceFile> files = {
        {"src/agent/panel/chat_panel_composer.cpp",
         "auto walk = remote::look_at(app, folder, [&] { return display_paths_of(roots, i); });\n"},
        {"src/agent/panel/chat_panel.cpp", "std::vector<std::string> names = display_paths (roots);\n"},
        {"src/agent/panel_views/composer_view.cpp", "if (auto* s = app.try_global<agent::MentionSymbolScan>()) {}\n"},
        {"src/agent/panel/mention_names.cpp", "std::vector<std::string> files = display_paths_of(roots, i);\n"},
        {"src/files_views/files_page.cpp", "#include \"files/display_paths.h\"\nfor (auto& s : display_paths) {}\n"},
        {"src/app/tool_hooks.cpp", "agent::MentionSymbolScan code_symbol_scan() {\n"},
    };
    EXPECT_EQ(check({*rule}, files), (std::vector<std::string>{
                                         "src/agent/panel/chat_panel_composer.cpp:1: mention_names: " + rule->why,
                                         "src/agent/panel/chat_panel.cpp:1: mention_names: " + rule->why,
                                         "src/agent/panel_views/composer_view.cpp:1: mention_names: " + rule->why,
                                     }));
}

TEST(SourceRules, a_quit_question_built_past_its_one_door_is_caught) {
    auto rule = rule_file("quit_question");
    ASSERT_TRUE(rule) << rule.error().with_causes();
    // What marks a question about quitting is the answer inside its handler, such as quit_unasked
    // or quit_cancelled, and not the dialog as such: other.cpp has the same shape but its handler
    // calls close, so it passes. That answer may stand lines below the place where the question is
    // begun.
    const std::vector<SourceFile> files = {
        // The door, and a question through it.
        {"src/workspace/app/app_actions.cpp",
         "return kit::confirm(asking, kit::Confirmation{.on_cancel = [](gui::Window&, runtime::App& a) {\n"
         "    quit_cancelled(a); }});\n"},
        {"src/workspace/root/asked.cpp",
         "confirm_quit(app, w, QuitQuestion{.id = \"quit-x\", .on_quit = [](runtime::App& a) {\n"
         "    quit_answered(a, \"quit-x\"); }});\n"},
        // A dialog that answers nothing of the quit.
        {"src/workspace/root/other.cpp",
         "kit::confirm(w, kit::Confirmation{.id = \"x\", .on_confirm = [](gui::Window&, runtime::App& a) {\n"
         "    close(a); }});\n"},
        // Built past it: asked at once, held in a variable, its answer set later.
        {"src/workspace/root/bypass.cpp",
         "kit::confirm(*main, {.id = \"quit-y\", .on_confirm = [](gui::Window&, runtime::App& a) {\n"
         "    quit_unasked(a); }});\n"},
        {"src/workspace/root/held.cpp",
         "int a;\nkit::Confirmation question{.id = \"quit-z\",\n    .on_cancel = [](gui::Window&, runtime::App& a) { "
         "answered(a); quit_cancelled(a); }};\n"},
        {"src/workspace/root/later.cpp",
         "question.on_confirm = [](gui::Window&, runtime::App& a) {\n    mark_quit_answered(a, id);\n    "
         "end_program(a, "
         "Ending::Asked);\n};\n"},
    };
    EXPECT_EQ(check({*rule}, files), (std::vector<std::string>{
                                         "src/workspace/root/bypass.cpp:1: quit_question: " + rule->why,
                                         "src/workspace/root/held.cpp:2: quit_question: " + rule->why,
                                         "src/workspace/root/held.cpp:3: quit_question: " + rule->why,
                                         "src/workspace/root/later.cpp:1: quit_question: " + rule->why,
                                     }));
}

TEST(SourceRules, a_named_folder_a_hand_made_containment_a_write_cast_away_and_an_eintr_loop_are_caught) {
    // Each row names its rule file, a text and the verdict. The rows that are let be sit close to
    // the caught ones, to hold a pattern from both sides: canonical_path( beside canonical(, fstat
    // on a held descriptor beside fstatat by name, a prefix test against a literal beside one
    // against another path. Some caught rows go through an alias, take a pointer or break across a
    // line, so a pattern tied to one spelling would fail here.
    const struct {
        const char* rule;
        const char* text;
        bool caught;
    } planted[] = {
        {"named_folder", "auto named = platform::NamedFolder::user_named(p);\n", true},
        {"named_folder", "using NF = platform::NamedFolder;\nauto named = NF::user_named(p);\n", true},
        {"named_folder", "auto make = &platform::NamedFolder::user_named;\n", true},
        {"named_folder", "auto root = platform::Root::held_folder(p);\n", false},
        {"document_folder", "auto held = platform::DocumentFolder::hold(p);\n", true},
        {"document_folder", "using platform::DocumentFolder;\nauto held = DocumentFolder::hold(p);\n", true},
        {"document_folder", "auto root = platform::document_root(p);\n", false},
        {"lexically_relative", "const fs::path rest = path.lexically_relative(base);\n", true},
        {"lexically_relative", "const auto rest = platform::lexically_below(base, path);\n", false},
        {"canonical", "fs::path real = fs::canonical(p, ec);\n", true},
        {"canonical", "fs::path real = std::filesystem::weakly_canonical (p);\n", true},
        {"canonical", "namespace stdfs = std::filesystem;\nauto real = stdfs::canonical(p);\n", true},
        {"canonical", "auto real = platform::canonical_path(p);\n", false},
        {"canonical", "auto real = platform::weakly_canonical_path(p);\n", false},
        {"eintr_loop", "if (n < 0 && errno == EINTR) continue;\n", true},
        {"eintr_loop", "while (::poll(fds, 1, -1) < 0 && errno != EINTR) {}\n", true},
        {"eintr_loop", "if (EINTR == errno) continue;\n", true},
        {"eintr_loop", "const ssize_t n = platform::retry_on_eintr([&] { return ::read(fd, b, s); });\n", false},
        {"mount_by_text", "if (auto d = platform::drive_by_text(folder / name)) {}\n", true},
        {"mount_by_text", "return platform::drive_among(declared, mounts, p).has_value();\n", true},
        {"mount_by_text", "auto inside = mount_points_inside_from_mountinfo (table, folder);\n", true},
        {"mount_by_text", "if (platform::entry_or_drive(at, name).drive) {}\n", false},
        {"mount_by_text", "if (platform::drive_at(child)) {}\n", false},
        {"path_prefix", "if (p.string().starts_with(root.string())) {}\n", true},
        {"path_prefix", "return p.native().rfind(w.root.native(), 0) == 0;\n", true},
        {"path_prefix", "if (name.string().starts_with(\"qm-\")) {}\n", false},
        {"store_write_result", "std::ignore = store::set_setting(s, key, value);\n", true},
        {"store_write_result", "(void)\n    store::set_setting(s, key, value);\n", true},
        {"store_write_result", "static_cast<void>(save_setting_text(s, key, text));\n", true},
        {"store_write_result", "if (!store::set_setting(s, key, value)) tell();\n", false},
        {"entry_look", "if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;\n", true},
        {"entry_look", "const int r = statx (fd, name, AT_SYMLINK_NOFOLLOW, STATX_MODE, &sx);\n", true},
        {"entry_look", "return fstatat64(at, part.c_str(), &st, 0);\n", true},
        {"entry_look", "const auto facts = platform::entry_facts(fd, entry->d_name);\n", false},
        {"entry_look", "if (::fstat(held.get(), &st) != 0) return errno;\n", false},
    };
    for (const auto& row : planted) {
        auto read = rule_file(row.rule);
        ASSERT_TRUE(read) << read.error().with_causes();
        // The made-up name lies below src/planted, so a row that expects to be caught also shows
        // that this place is no door of its rule.
        const std::vector<std::string> complaints = check({*read}, {{"src/planted/a.cpp", row.text}});
        // Only a complaint that begins with the planted file's name counts as a catch; one about
        // anything else would leave the row uncaught.
        const bool caught = std::ranges::any_of(
            complaints, [](const std::string& complaint) { return complaint.starts_with("src/planted/a.cpp:"); });
        EXPECT_EQ(caught, row.caught) << row.rule << ": " << row.text;
    }
    // The platform's own walks look at their entries through the one door too.
    auto entry_look = rule_file("entry_look");
    ASSERT_TRUE(entry_look) << entry_look.error().with_causes();
    const std::string bare = "::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);\n";
    EXPECT_FALSE(check({*entry_look}, {{"src/platform/copy_tree_linux.cpp", bare}}).empty());
    EXPECT_TRUE(check({*entry_look}, {{"src/platform/at_folder_linux.cpp", bare}}).empty());
}

TEST(SourceRules, every_form_of_a_file_system_question_outside_platform_is_caught) {
    auto read = rule_file("filesystem_query");
    ASSERT_TRUE(read) << read.error().with_causes();
    Rule query = *read;
    // create_directory_symlink begins with the whole of create_directory and is let be, so the
    // pattern must require the name to end there. Joining paths and lexically_normal work on text
    // alone and ask nothing of the disk. Both the fs:: alias and the full std::filesystem:: are to
    // be caught.
    const struct {
        const char* text;
        bool caught;
    } planted[] = {
        {"if (fs::is_directory(p, ec)) {}\n", true},
        {"auto size = std::filesystem::file_size(p);\n", true},
        {"for (const auto& e : fs::directory_iterator(p)) {}\n", true},
        {"std::filesystem::recursive_directory_iterator it(p, ec);\n", true},
        {"auto target = fs::read_symlink(p, ec);\n", true},
        {"bool same = fs::equivalent(a, b, ec);\n", true},
        {"auto room = fs::space(p, ec);\n", true},
        {"std::filesystem::create_directories(p / \"logs\", ec);\n", true},
        {"fs::create_directories(folder);\n", true},
        {"if (fs::create_directory(set, ec)) break;\n", true},
        {"fs::create_directory_symlink(target, link, ec);\n", false},
        {"fs::path joined = a / b;\n", false},
        {"auto normal = p.lexically_normal();\n", false},
    };
    for (const auto& row : planted) {
        const std::vector<std::string> complaints = check({query}, {{"src/planted/a.cpp", row.text}});
        EXPECT_EQ(!complaints.empty(), row.caught) << row.text;
    }
    // An iterator made below src/platform passes, although the table above expects iterators to be
    // caught elsewhere. This shows that the folder is a door and not that the pattern overlooks
    // this form.
    EXPECT_TRUE(check({query}, {{"src/platform/paths_linux.cpp", "fs::directory_iterator it(p);\n"}}).empty());
}

TEST(SourceRules, libcurl_reached_around_its_table_is_caught_and_its_types_are_not) {
    auto read = rule_file("curl_call");
    ASSERT_TRUE(read) << read.error().with_causes();
    // The types share the curl_ prefix with the functions, so the prefix alone cannot decide:
    // curl_slist_append( is caught while `curl_slist* list` is let be. Taking an address counts as
    // well, as in &curl_easy_cleanup, where no bracket of a call follows. curl.easy_setopt goes
    // through the table and has a dot where the library's own name has an underscore.
    const struct {
        const char* text;
        bool caught;
    } planted[] = {
        {"CURL* h = curl_easy_init();\n", true},
        {"curl_easy_setopt (h, CURLOPT_URL, url);\n", true},
        {"std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(nullptr, &curl_easy_cleanup);\n", true},
        {"list = curl_slist_append(list, line);\n", true},
        {"curl_global_init(CURL_GLOBAL_DEFAULT);\n", true},
        {"auto* version = curl_version_info(CURLVERSION_NOW);\n", true},
        {"curl.easy_setopt(h, CURLOPT_URL, url);\n", false},
        {"curl_slist* list = nullptr; curl_off_t size = 0;\n", false},
        {"curl_socket_t open_one(void*, curlsocktype, curl_sockaddr* address);\n", false},
        {"// curl_easy_perform(h) answers once the transfer ends\n", false},
    };
    for (const auto& row : planted) {
        const std::vector<std::string> complaints = check({*read}, {{"src/planted/a.cpp", row.text}});
        EXPECT_EQ(!complaints.empty(), row.caught) << row.text;
    }
    // curl_global_init is caught in the table above and passes in this file, the one that stands
    // as the rule's door here.
    EXPECT_TRUE(check({*read}, {{"src/platform/curl_library_linux.cpp", "curl_global_init(0);\n"}}).empty());
}

TEST(SourceRules, libgsf_reached_around_its_table_is_caught_and_its_types_are_not) {
    auto read = rule_file("gsf_call");
    ASSERT_TRUE(read) << read.error().with_causes();
    // gsf_library() starts with the library's prefix and is called like its functions, yet it is
    // how the table is reached, so the rule must leave that name out. gsf_off_t is a type and is
    // let be too, even on a line whose call goes through the table; the same line with
    // gsf_input_size is caught for the function.
    const struct {
        const char* text;
        bool caught;
    } planted[] = {
        {"GsfInput* in = gsf_input_memory_new(data, size, FALSE);\n", true},
        {"auto* file = gsf_infile_msole_new (in, &error);\n", true},
        {"const gsf_off_t n = gsf_input_size(stream);\n", true},
        {"auto read = &gsf_input_read;\n", true},
        {"const gsf_off_t n = gsf.input_size(stream);\n", false},
        {"const GsfLibrary& gsf = *QM_TRY(gsf_library());\n", false},
        {"GsfInfile* file = nullptr; gsf_off_t at = 0;\n", false},
    };
    for (const auto& row : planted) {
        const std::vector<std::string> complaints = check({*read}, {{"src/planted/a.cpp", row.text}});
        EXPECT_EQ(!complaints.empty(), row.caught) << row.text;
    }
}

TEST(SourceRules, libsecret_reached_around_its_table_is_caught_and_its_types_are_not) {
    auto read = rule_file("secret_call");
    ASSERT_TRUE(read) << read.error().with_causes();
    // The last row holds secret_ at the start of a variable's name and in the middle of two
    // function names, read_secret_value and no_secret_store. A search for the bare prefix would
    // report them, so the pattern has to know where a name begins and which names are the
    // library's. secret_library() is let be in the same way as the other tables' openers.
    const struct {
        const char* text;
        bool caught;
    } planted[] = {
        {"SecretValue* v = secret_password_lookup_binary_sync(schema(), nullptr, &error, nullptr);\n", true},
        {"secret_value_unref (value);\n", true},
        {"auto clear = &secret_password_clear_sync;\n", true},
        {"SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);\n", true},
        {"lib.value_unref(value);\n", false},
        {"const SecretLibrary& lib = **QM_TRY(secret_library());\n", false},
        {"const std::string secret_text = read_secret_value(x); bool no_secret_store(e);\n", false},
    };
    for (const auto& row : planted) {
        const std::vector<std::string> complaints = check({*read}, {{"src/planted/a.cpp", row.text}});
        EXPECT_EQ(!complaints.empty(), row.caught) << row.text;
    }
    EXPECT_TRUE(check({*read}, {{"src/store/secret_library.cpp", "secret_value_new(a, 1, \"t\");\n"}}).empty());
}

TEST(SourceRules, a_try_inside_a_braced_initialiser_is_caught_and_one_in_a_call_or_a_local_is_not) {
    auto read = rule_file("braced_try");
    ASSERT_TRUE(read) << read.error().with_causes();
    // What decides is whether something stands before the QM_TRY within the same braces. `T{x,
    // QM_TRY(f())}` is caught and `T{QM_TRY(f()), std::nullopt}` is not, since nothing was made
    // before the try there. With two tries, the second is enough. Braces that are a lambda's body,
    // or that close before the try as in `call(T{a}, QM_TRY(f()))`, do not count, and a member may
    // stand on an earlier line.
    const struct {
        const char* text;
        bool caught;
    } planted[] = {
        {"return T{.a = x, .b = QM_TRY(f())};\n", true},
        {"return T{.a = QM_TRY(f()),\n         .b = QM_TRY_CONTEXT(g(), \"reading\")};\n", true},
        {"T t{\n    .a = x,\n    .b = QM_TRY(f())};\n", true},
        {"return T{x, QM_TRY(f())};\n", true},
        {"Tree tree{QM_TRY(r.text_at(0)), QM_TRY(r.text_at(1)), true};\n", true},
        {"rows{Row{\"agent\", QM_TRY(n.to_json())}};\n", true},
        {"return T{QM_TRY(f()), std::nullopt};\n", false},
        {"out.files = QM_TRY(f());\n", false},
        {"auto b = QM_TRY(f());\nreturn T{.a = x, .b = std::move(b)};\n", false},
        {"return place(root, QM_TRY(f(a, b)));\n", false},
        {"run([&] { return move(paths, QM_TRY(open(t))); });\n", false},
        {"call(T{a}, QM_TRY(f()));\n", false},
        {"// T{.a = x, .b = QM_TRY(f())} leaks a\n", false},
    };
    for (const auto& row : planted) {
        const std::vector<std::string> complaints = check({*read}, {{"src/planted/a.cpp", row.text}});
        EXPECT_EQ(!complaints.empty(), row.caught) << row.text;
    }
}

TEST(SourceRules, a_library_opened_by_hand_outside_its_doors_is_caught) {
    auto read = rule_file("library_open");
    ASSERT_TRUE(read) << read.error().with_causes();
    // The C calls and Qt's two loader classes are covered, and the forms vary on purpose: a
    // leading ::, a space before the bracket, a declared variable and a new expression. Asking
    // platform::program_module_entry for an entry is let be.
    const struct {
        const char* text;
        bool caught;
    } planted[] = {
        {"void* h = ::dlopen(\"libsecret-1.so.0\", RTLD_NOW);\n", true},
        {"void* h = dlmopen (LM_ID_NEWLM, name, RTLD_LAZY);\n", true},
        {"QLibrary library(path);\n", true},
        {"auto* loader = new QPluginLoader(path);\n", true},
        {"auto entry = platform::program_module_entry(file, built_at, name);\n", false},
        {"// not dlopen(name) here\n", false},
    };
    for (const auto& row : planted) {
        const std::vector<std::string> complaints = check({*read}, {{"src/planted/a.cpp", row.text}});
        EXPECT_EQ(!complaints.empty(), row.caught) << row.text;
    }
}

TEST(SourceCheck, a_rule_without_its_reason_or_with_an_unknown_key_a_broken_pattern_or_a_file_let_off_is_refused) {
    // Each text breaks one thing: no why, no find, an unknown key, a pattern with an unclosed
    // bracket, a line without its colon, a reach of `line`, a reach of `statement` with no pattern
    // beside it, and an `allow` key. Refusing the last means that a rule cannot excuse a single
    // file under that key; a place is let through by naming it as a door. A key skipped in silence
    // would leave a rule weaker than it reads.
    for (const char* text : {"find: x\n", "why: w\n", "why: w\nfind: x\nwhere: y\n", "why: w\nfind: x\npattern: (\n",
                             "why: w\nfind x\n", "why: w\nfind: x\nreach: line\npattern: x\n",
                             "why: w\nfind: x\nreach: statement\n", "why: w\nfind: x\nallow: src/new.cpp\n"})
        EXPECT_FALSE(read_rule("r", text)) << text;
}

}  // namespace
}  // namespace source_check
