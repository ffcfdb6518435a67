/*
 * Checks the parts that turn a model listing, the session options, prompt blocks and stderr lines
 * into arguments, menus and messages, without starting an agy process. Listings are parsed into
 * models whose variants carry an effort, and the argument tests then pick from those variants. The
 * prompt tests feed client blocks and a turn's outcome to the functions that word them. The last
 * tests cover the stderr tail and the line reader, the latter over a real pipe.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "agy/agy_process.h"
#include "agy/lines.h"
#include "agy/options.h"
#include "agy/prompt.h"

namespace agy {
namespace {

using base::Json;

// Shared by the first two tests. The text mixes line endings, spaces around the tab, a line
// without a tab and an empty line.
const std::vector<AgyModel> alpha_and_zeta = parse_model_listing(
    "alpha-low\tAlpha (Low)\r\n alpha-high \t Alpha (High)\n"
    "zeta\tZeta\nno tab here\n\nbeta-low\tBeta\ngemma\tG");

TEST(AgyModels, variants_of_one_model_are_told_apart_by_their_effort_suffix) {
    const std::vector<AgyModel> expected = {
        {.id = "alpha",
         .name = "Alpha",
         .variants = {{.effort = Effort::Low, .id = "alpha-low"}, {.effort = Effort::High, .id = "alpha-high"}}},
        {.id = "zeta", .name = "Zeta", .variants = {{.effort = std::nullopt, .id = "zeta"}}},
        // The name does not end in "(Low)", so the suffix is part of the id.
        {.id = "beta-low", .name = "Beta", .variants = {{.effort = std::nullopt, .id = "beta-low"}}},
        {.id = "gemma", .name = "G", .variants = {{.effort = std::nullopt, .id = "gemma"}}},
    };
    // Seven lines give four models: the two alpha lines become one, and the line without a tab and
    // the empty line are dropped. Spaces around the id and the name and the carriage return are
    // gone too.
    EXPECT_EQ(alpha_and_zeta, expected);
    EXPECT_TRUE(parse_model_listing("").empty());
    // A later line of a known id adds a variant; its name is not used.
    auto merged = parse_model_listing("m-low\tM (Low)\nm-medium\tOther (Medium)\n");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].name, "M");
    EXPECT_EQ(merged[0].variants.size(), 2u);
}

// An option model that is in the list gives --model with a variant's id and no --effort. A model
// that is not in the list, "default" included, gives --effort and no --model.
TEST(AgyModels, option_arguments_choose_a_variant_or_pass_the_effort) {
    struct Case {
        SessionOptions options;
        bool skip;
        std::vector<std::string> expected;
    };
    // Alpha has only low and high, so medium ends at alpha-low. Zeta's single variant has no
    // effort, so the chosen one is left out. Ask adds no mode argument, and the third argument,
    // when true, puts the skip flag where --mode would stand.
    const Case cases[] = {
        {{.model = "alpha", .effort = Effort::High, .mode = AgyMode::Ask}, false, {"--model=alpha-high"}},
        {{.model = "alpha", .effort = Effort::Medium, .mode = AgyMode::Ask}, false, {"--model=alpha-low"}},
        {{.model = "zeta", .effort = Effort::Low, .mode = AgyMode::Auto}, false, {"--model=zeta", "--mode=auto"}},
        {{.model = "default", .effort = Effort::Low, .mode = AgyMode::Plan}, false, {"--effort=low", "--mode=plan"}},
        {{.model = "gone", .effort = Effort::High, .mode = AgyMode::AcceptEdits},
         false,
         {"--effort=high", "--mode=accept-edits"}},
        {{.model = "default", .effort = Effort::Medium, .mode = AgyMode::FullAccess},
         true,
         {"--effort=medium", "--dangerously-skip-permissions"}},
        {{.model = "default", .effort = Effort::Medium, .mode = AgyMode::Ask},
         true,
         {"--effort=medium", "--dangerously-skip-permissions"}},
    };
    for (const auto& c : cases) EXPECT_EQ(option_args(c.options, alpha_and_zeta, c.skip), c.expected);
    // Without the list every model is unknown.
    EXPECT_EQ(option_args({.model = "alpha", .effort = Effort::High, .mode = AgyMode::Ask}, {}, false),
              std::vector<std::string>{"--effort=high"});
    // With a "medium" variant it is the one taken when the chosen effort has none.
    auto with_medium = parse_model_listing("m-low\tM (Low)\nm-medium\tM (Medium)\n");
    // High is asked for but only low and medium exist; m-medium wins although m-low comes first in
    // the listing.
    EXPECT_EQ(option_args({.model = "m", .effort = Effort::High, .mode = AgyMode::Ask}, with_medium, false),
              std::vector<std::string>{"--model=m-medium"});
}

TEST(AgyModels, config_options_list_the_models_efforts_and_modes) {
    auto makers = parse_model_listing("gemini-3\tGemini 3\nclaude-x\tClaude X\ngpt-5\tGPT\nGemini-y\tY\ng\tG\n");
    Json options = build_config_options({.model = "gpt-5", .effort = Effort::Low, .mode = AgyMode::FullAccess}, makers);
    ASSERT_EQ(options.size(), 3u);
    std::vector<std::string> described;
    for (const auto& value : options[0]["options"]) described.push_back(value["description"].get<std::string>());
    // The default entry comes first, so five models give six descriptions. The family is told by
    // the start of the id and its case counts: "Gemini-y" gets the general text, as does the bare
    // "g".
    EXPECT_EQ(described, (std::vector<std::string>{"agy's default model", "Google", "Anthropic", "OpenAI",
                                                   "In Antigravity", "In Antigravity"}));
    EXPECT_EQ(
        base::to_json_text(options[1]),
        R"({"id":"effort","name":"Effort","category":"thought_level","type":"select","currentValue":"low",)"
        R"("options":[{"value":"low","name":"Low"},{"value":"medium","name":"Medium"},{"value":"high","name":"High"}]})");
    // Comparing the serialised text also fixes the order of the members and, through index 4, the
    // place of this mode in the menu.
    EXPECT_EQ(base::to_json_text(options[2]["options"][4]),
              R"({"value":"full-access","name":"Full access","description":"Runs every action without asking"})");
    EXPECT_EQ(options[2]["currentValue"], "full-access");
    // Before the list is loaded only the default is offered, and the current model stays as chosen.
    Json early = build_config_options({.model = "gpt-5"}, {});
    EXPECT_EQ(early[0]["options"].size(), 1u);
    EXPECT_EQ(early[0]["currentValue"], "gpt-5");
}

TEST(AgyPrompt, attachments_become_text_items) {
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case uris[] = {
        {"file:///C:/work/a%20b.txt", "C:/work/a b.txt"},
        {"file:///home/me/x.rs", "/home/me/x.rs"},
        {"untitled:Note", "untitled:Note"},
        {"file:/", "file:/"},
        {"file:///a%2", "/a%2"},
        {"file:///%zz%41%e2%82%ac", "/%zzA€"},
        {"file:///bad%ff", "/bad\xEF\xBF\xBD"},
    };
    for (const auto& c : uris) EXPECT_EQ(file_uri_to_path(c.uri), c.path) << c.uri;

    Json prompt = base::parse_json(R"([{"type":"text","text":"a"},{"type":"text"},{"text":"no type"},
        {"type":"resource","resource":{"blob":"AAAA","uri":"file:///b"}},
        {"type":"resource","resource":{"text":"body"}},{"type":"resource_link","name":"x"},
        {"type":"audio","data":""},"text"])")
                      .value();
    // Of eight blocks two survive: the first text and the resource with a text body. That resource
    // has no uri, hence the empty name before the colon. Blocks without their text, type or uri,
    // the blob, the audio and the bare string are dropped without an error.
    EXPECT_EQ(base::to_json_text(prompt_items(prompt)),
              R"([{"type":"text","text":"a"},{"type":"text","text":"Attached file :\n```\nbody\n```"}])");
    // A single block that is not wrapped in an array counts as no prompt at all.
    EXPECT_EQ(prompt_items(Json{{"type", "text"}}), Json::array());
}

TEST(AgyPrompt, the_permission_question_names_the_failed_tool_or_the_actions) {
    const std::vector<std::string> none;
    EXPECT_EQ(join_actions(none), "");
    const std::vector<std::string> two = {"a", "b"};
    EXPECT_EQ(join_actions(two), "a, b");
    // Both a denied action and a failed tool are set, which shows that the tool gives the question
    // its id and title. The id has the form the translator uses when it announces a step.
    TurnOutcome outcome{.denied_actions = {"write x"},
                        .error = std::nullopt,
                        .failed_tool = FailedTool{.id = "step-3", .title = "Edit x"}};
    Json params = permission_params("s", outcome);
    EXPECT_EQ(params["toolCall"]["toolCallId"], "step-3");
    EXPECT_EQ(params["toolCall"]["title"], "Edit x (agy then runs the rest of this turn with every permission)");
}

TEST(AgyProcessPieces, the_stop_message_prefers_the_newest_error_line) {
    StderrTail tail;
    EXPECT_EQ(stop_message(tail), "agy stopped unexpectedly");
    for (int i = 1; i <= 21; ++i) tail.push(fmt::format("line {}", i));
    auto lines = tail.lines();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines.front(), "line 2");
    // With no error line in the tail the newest line is shown.
    EXPECT_EQ(stop_message(tail), "agy stopped: line 21");
    tail.push("error: no network");
    tail.push("AGY_ERRORS are here");
    tail.push("Error: not this one");
    tail.push("");
    // The match depends on case: "Error:" is newer but does not count, and neither does the empty
    // line after it. Of the lines that remain, the newer one is chosen over "error: no network".
    EXPECT_EQ(stop_message(tail), "agy stopped: AGY_ERRORS are here");
}

TEST(AgyProcessPieces, lines_end_at_line_feeds_and_the_last_one_may_lack_it) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string input = "one\r\ntwo\n\r\n\nthree\r";
    // The input is far smaller than a pipe's buffer, so this write ends before anyone reads. The
    // write end is closed next, as the reader would otherwise wait for more after the last line.
    ASSERT_TRUE(write_all_to(fds[1], input));
    ::close(fds[1]);
    LineReader reader(fds[0], 4);
    std::vector<std::string> lines;
    while (auto line = reader.next_line().value()) lines.push_back(*line);
    ::close(fds[0]);
    // A carriage return is removed only together with the line feed after it, so the unfinished
    // last line keeps its own. The two empty lines are returned as lines and do not end the loop.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "", "three\r"}));
    // The session's own options come last, after the fixed stream arguments and the conversation.
    EXPECT_EQ(agy_arguments("c", {"--effort=low"}),
              (std::vector<std::string>{"-p=", "--input-format=stream-json", "--output-format=stream-json",
                                        "--conversation=c", "--effort=low"}));
}

}  // namespace
}  // namespace agy
