/*
 * Pins how free-form agent replies are turned into review data: answers with findings and checks,
 * claim answers, impact and likelihood classes, word likeness, and marked sections and links in
 * Markdown. Most inputs are small replies written in place, with the JSON wrapped by the fenced
 * helper, and the expected values show which spellings are tolerated and which are dropped. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "review/answer.h"
#include "review/classes.h"
#include "review/likeness.h"
#include "review/markers.h"

namespace review {
namespace {

// The JSON goes in as written, so a test can pass malformed text. The closing line feed lets
// blocks be joined with + and still start on their own lines.
std::string fenced(std::string_view tag, std::string_view json) {
    return "```" + std::string(tag) + "\n" + std::string(json) + "\n```\n";
}

// One row per way an agent writes its answer: which summary is read, or none.
TEST(Answer, the_reader_finds_the_block_an_agent_meant) {
    // The two summaries differ so that the one read back tells which block was chosen.
    const std::string later = R"({"summary": "later", "findings": []})";
    const std::string earlier = R"({"summary": "earlier"})";
    struct Row {
        std::string name;
        std::string reply;
        std::optional<std::string> summary;
    };
    // A later block wins only if it can be used: one with just a verdict, with text after its
    // value, or never closed gives way to the earlier. The depth rows count the outer object as
    // one level, so 126 nested arrays make 127 levels and are read, while 127 make 128 and are
    // refused. A blank summary counts as present and comes back trimmed to nothing.
    const std::vector<Row> rows{
        {"fenced", "Done.\n" + fenced("json quillmarch-review", later), "later"},
        {"tag in capitals with spaces", fenced("  JSON Quillmarch-Review ", later), "later"},
        {"only quillmarch", fenced("quillmarch", later), "later"},
        {"no tag", fenced("", later), "later"},
        {"unfenced", "\n\n  " + later + "\n", "later"},
        {"unfenced after a sentence", "Here: " + later, std::nullopt},
        {"other tag only", fenced("python", later), std::nullopt},
        {"none", "Nothing to say.", std::nullopt},
        {"two blocks: the later", fenced("json", earlier) + fenced("json", later), "later"},
        {"later holds only a verdict", fenced("json", earlier) + fenced("json", R"({"verdict": "approve"})"),
         "earlier"},
        {"json then code", fenced("json", later) + fenced("rust", earlier), "later"},
        {"unclosed last block", fenced("json", earlier) + "```json\n" + later, "earlier"},
        {"trailing commas", fenced("json", "{\"summary\": \"a,]\", \"findings\": [1,\n ],\n}"), "a,]"},
        {"text after the value", fenced("json", earlier) + fenced("json", later + " and more"), "earlier"},
        {"null summary", fenced("json", R"({"summary": null, "checks": [1]})"), std::nullopt},
        {"repeated top key", fenced("json", R"({"summary": "a", "summary": "b"})"), std::nullopt},
        {"array form", fenced("json", R"(["arr", "lgtm", []])"), "arr"},
        {"array of six", fenced("json", R"(["arr", "", [], [], [], 1])"), std::nullopt},
        {"blank summary counts", fenced("json", R"({"summary": "  "})"), ""},
        {"block inside a longer fence", "````markdown\n" + fenced("json quillmarch-review", later) + "````\n",
         std::nullopt},
        {"127 levels",
         fenced("json", R"({"summary": "deep", "x": )" + std::string(126, '[') + std::string(126, ']') + "}"), "deep"},
        {"128 levels",
         fenced("json", R"({"summary": "deep", "x": )" + std::string(127, '[') + std::string(127, ']') + "}"),
         std::nullopt},
    };
    for (const Row& row : rows) {
        auto answer = parse_answer(row.reply);
        // A mismatch here ends the test, so later rows are not tried; the row name in the message
        // tells which one failed.
        ASSERT_EQ(answer.has_value(), row.summary.has_value()) << row.name;
        if (answer) {
            EXPECT_EQ(answer->summary, *row.summary) << row.name;
        }
    }
}

TEST(Answer, findings_take_synonyms_derived_titles_keys_and_severities) {
    // Of the nine findings six survive: the entry with a null severity, the one whose title is a
    // number and the one that is no object are dropped. Wrong types elsewhere cost only the field,
    // as with the numeric description and the line of 4.5 in "t2".
    const std::string reply = fenced("json quillmarch-review", R"({
  "summary": " s ", "verdict": "Request changes", "resolved": ["k1", 3, " k2"],
  "findings": [
    {"path": " ././src/a.rs ", "title": "A shopper whose cart was saved before the last update cannot check out",
     "line": "42 – 44", "severity": "minor", "what": " it fails ", "why": "orders lost",},
    {"title": "t2", "details": "", "body": "from body", "description": 5, "severity": "High", "line": 4.5},
    {"details": "First line\r\nmore", "impact": "Data loss", "likelihood": "rarely seen", "line": "42", "end_line": "44-50"},
    {"title": "t4", "severity": null},
    {"title": 7},
    {"details": " "},
    {"path": "x", "key": "  ", "title": "", "what": "only what"},
    {"key": " kept ", "title": "t5", "line": -3, "end_line": 9},
    "not an object"
  ],
  "checks": [
    {"label": " f3 ", "holds": true},
    {"id": "F4", "status": "Fixed", "reason": " r "},
    {"key": "F5", "status": "fixed "},
    {"label": "F6", "note": "no verdict"},
    {"label": 6, "fixed": true},
    {"label": "F7", "fixed": false, "holds": false, "status": "fixed"}
  ]
})");
    auto answer = parse_answer(reply);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->summary, "s");
    EXPECT_EQ(answer->verdict, "request_changes");
    // The number is dropped and the strings stay untrimmed, so " k2" keeps its space.
    EXPECT_EQ(answer->resolved, (std::vector<std::string>{"k1", " k2"}));
    // Has to stop the test on failure, because the lines below index up to element 5.
    ASSERT_EQ(answer->findings.size(), 6u);

    // Severity order, stable: the two majors as listed (High, then the
    // impact pair), the minor, then the nits.
    const ReportedFinding& paired = answer->findings[1];
    // This finding states no severity, so it comes from the pair: "Data loss" is classed as
    // security and "rarely seen" as rare, and severity_of makes those two major.
    EXPECT_EQ(paired.severity, "major");
    EXPECT_EQ(paired.impact, "security");
    EXPECT_EQ(paired.likelihood, "rare");
    // With no title given, the first line of the details serves, without its carriage return.
    EXPECT_EQ(paired.title, "First line");
    EXPECT_EQ(paired.line, 42u);
    // The end was written as "44-50", of which the first number is taken.
    EXPECT_EQ(paired.end_line, 44u);
    // The finding has no path, so nothing stands before the colon.
    EXPECT_EQ(paired.key, ":first-line");

    EXPECT_EQ(answer->findings[0].title, "t2");
    // An empty "details" does not count, nor does a description that is a number, so the text
    // comes from "body".
    EXPECT_EQ(answer->findings[0].details, "from body");
    EXPECT_EQ(answer->findings[0].severity, "major");
    EXPECT_EQ(answer->findings[0].line, std::nullopt);

    const ReportedFinding& first = answer->findings[2];
    // Spaces and both leading "./" are stripped from " ././src/a.rs ".
    EXPECT_EQ(first.path, "src/a.rs");
    EXPECT_EQ(first.severity, "minor");
    EXPECT_EQ(first.line, 42u);
    // No end_line was given; the end comes from the line text "42 – 44", whose dash is not the
    // ASCII one.
    EXPECT_EQ(first.end_line, 44u);
    EXPECT_EQ(first.details, "**What happens:** it fails\n\n**Why it matters:** orders lost");
    // A derived key is the file name without its folders, a colon and a slug of the title, which
    // here stops after the sixth word, "saved".
    EXPECT_EQ(first.key, "a.rs:a-shopper-whose-cart-was-saved");

    // Details of one space are details: they give the title.
    EXPECT_EQ(answer->findings[3].title, " ");
    // The empty title falls back on the details, which were themselves built from "what"; the
    // blank key is then derived from that title, without its asterisks.
    EXPECT_EQ(answer->findings[4].title, "**What happens:** only what");
    EXPECT_EQ(answer->findings[4].key, "x:what-happens-only-what");
    // A key that is not blank is taken as written, spaces included.
    EXPECT_EQ(answer->findings[5].key, " kept ");
    // The negative start is dropped without taking the end with it.
    EXPECT_EQ(answer->findings[5].line, std::nullopt);
    EXPECT_EQ(answer->findings[5].end_line, 9u);

    // Labels are trimmed and upper-cased. "holds": true means not fixed, "fixed " with its
    // trailing space is not recognised as fixed, and for F7 the "fixed" member outranks both
    // "holds" and "status". The entry without a verdict and the one with a numeric label leave
    // nothing.
    const std::vector<CheckAnswer> checks{{"F3", "", false}, {"F4", "r", true}, {"F5", "", false}, {"F7", "", false}};
    EXPECT_EQ(answer->checks, checks);
}

// Differs from the top level, where a repeated key makes the block unreadable, as the "repeated
// top key" row shows.
TEST(Answer, a_finding_s_repeated_key_takes_its_last_value) {
    auto answer = parse_answer(fenced("json", R"({"findings": [{"title": "first", "title": "last"}]})"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->findings.size(), 1u);
    EXPECT_EQ(answer->findings[0].title, "last");
}

TEST(Answer, line_ranges_and_verdicts_read_leniently) {
    auto range = [](const char* json) {
        // Held in a local because read_line_range takes a pointer, which must stay valid during
        // the call.
        const base::Json value = base::Json::parse(json);
        return read_line_range(&value);
    };
    using Range = std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>;
    EXPECT_EQ(range("42"), (Range{42, std::nullopt}));
    EXPECT_EQ(range(R"("42:44")"), (Range{42, 44}));
    EXPECT_EQ(range(R"(" 42 - 44 ")"), (Range{42, 44}));
    EXPECT_EQ(range(R"("L42")"), (Range{}));
    // With nothing before it the dash is read as the separator and not as a minus sign, so only
    // the end is set.
    EXPECT_EQ(range(R"("-44")"), (Range{std::nullopt, 44}));
    // The end is 2 to the power of 64, one more than the type can hold, so it is dropped while the
    // start stays.
    EXPECT_EQ(range(R"("+7-18446744073709551616")"), (Range{7, std::nullopt}));
    EXPECT_EQ(range("true"), (Range{}));
    EXPECT_EQ(read_line_range(nullptr), (Range{}));

    // The verdict is not trimmed: " approve" with its leading space falls to "comment", the same
    // result as an empty one.
    for (auto [written, verdict] : std::vector<std::pair<std::string, std::string>>{
             {"LGTM", "approve"}, {" approve", "comment"}, {"changes-requested", "request_changes"}, {"", "comment"}}) {
        auto answer = parse_answer(fenced("json", R"({"summary": "s", "verdict": ")" + written + "\"}"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->verdict, verdict) << written;
    }
}

TEST(Answer, the_claim_block_is_the_last_one_with_an_agree_key) {
    const std::string review = fenced("json quillmarch-review", R"({"summary": "s"})");
    auto read = [](const std::string& reply) { return read_claim_answer(reply); };
    // The trailing comma is tolerated and the reply text is trimmed; the review block before it is
    // passed over.
    EXPECT_EQ(read(review + fenced("json quillmarch-claim", R"({"agree": true, "reply": "  Thanks.\n",})")),
              (ClaimAnswer{true, "Thanks."}));
    // The later block decides even though its "agree" is no boolean, so there is no answer; unlike
    // parse_answer, it does not fall back to the earlier block.
    EXPECT_EQ(read(fenced("json quillmarch-claim", R"({"agree": false})") +
                   fenced("json quillmarch-claim", R"({"agree": "yes"})")),
              std::nullopt);
    // Needs no fence, and a reply of the wrong type reads as empty without losing the "agree"
    // value.
    EXPECT_EQ(read(R"({"agree": false, "reply": 3})"), (ClaimAnswer{false, ""}));
    // Key names are matched by case, so "Agree" does not count.
    EXPECT_EQ(read(fenced("json", R"({"Agree": true})")), std::nullopt);
}

TEST(Classes, words_select_the_first_class_that_contains_them) {
    EXPECT_EQ(impact_class("wrong data"), Impact::Security);
    EXPECT_EQ(impact_class("the latest"), Impact::Maintain);
    EXPECT_EQ(impact_class("  CRASH  "), Impact::Crash);
    EXPECT_EQ(impact_class("ÄRGER"), std::nullopt);
    EXPECT_EQ(likelihood_class("sometimes"), Likelihood::Specific);
    // Both words name a class, so the result shows that the common words are tried before the rare
    // ones.
    EXPECT_EQ(likelihood_class("rare but normal"), Likelihood::Common);
    EXPECT_EQ(severity_of(Impact::Security, Likelihood::Rare), "major");
    EXPECT_EQ(severity_of(Impact::Security, Likelihood::Common), "critical");
    EXPECT_EQ(severity_of_word("High"), "major");
    // An unknown severity word falls to the lowest level instead of failing.
    EXPECT_EQ(severity_of_word("blocking"), "nit");
    EXPECT_EQ(impact_likelihood_label("crash", "specific"), "Crash or hang, in specific conditions");
    EXPECT_EQ(impact_likelihood_label("crash", "?"), "");
}

TEST(Likeness, shared_words_over_all_words) {
    // "in" is too short to count, so the texts share null, check and missing out of four words in
    // all: 3 / 4 = 0.75.
    EXPECT_DOUBLE_EQ(word_likeness("Null check missing in parser", "null CHECK missing"), 0.75);
    EXPECT_DOUBLE_EQ(word_likeness("same words", "same words"), 1.0);
    // Identical texts still score 0 when no word is long enough to count.
    EXPECT_DOUBLE_EQ(word_likeness("a bc", "a bc"), 0.0);
    EXPECT_DOUBLE_EQ(word_likeness("", "text"), 0.0);
    // The apostrophe and the underscore split words, and "t" and "64" are dropped for having fewer
    // than three characters.
    EXPECT_EQ(word_set("don't x86_64"), (std::unordered_set<std::string>{"don", "x86"}));
}

TEST(Markers, walkthroughs_and_explanations_come_out_of_replies) {
    // The last opening marker wins even without its closing marker; the text then runs to the end
    // of the reply.
    EXPECT_EQ(extract_walkthrough("a <!-- quillmarch-walkthrough -->one<!-- /quillmarch-walkthrough -->\n"
                                  "<!-- quillmarch-walkthrough -->\n two \n"),
              "two");
    EXPECT_EQ(extract_walkthrough("<!-- quillmarch-walkthrough --> \n<!-- /quillmarch-walkthrough -->"), std::nullopt);
    // Indentation, letter case, spacing inside the marker and a carriage return after it are all
    // tolerated.
    EXPECT_EQ(
        extract_explanation("x\n  <!--QUILLMARCH-explanation   -->\r\n# T\nbody\n<!-- /quillmarch-explanation -->\n"),
        "# T\nbody");
    // An opening marker followed by other words on its line does not count.
    EXPECT_EQ(extract_explanation("<!-- quillmarch-explanation --> and words\nbody"), std::nullopt);
    EXPECT_EQ(extract_explanation("<!-- quillmarch-explanation -->\n\n \n<!-- /quillmarch-explanation -->"),
              std::nullopt);

    // The level-two heading is not taken as a title, so the first sentence of the text serves,
    // without its full stop.
    EXPECT_EQ(explanation_title("## Part\nFirst one. Second one."), "First one");
    EXPECT_EQ(explanation_title(std::string(100, 'x')), std::string(80, 'x'));
    // An empty heading is passed over for the next one with text.
    EXPECT_EQ(explanation_title("#\n#  Title  \n"), "Title");
    EXPECT_EQ(in_short_summary("# T\n## In short\n\nOne\n\ntwo\n## Next\nno"), "One two");
    // The heading matches in any case, and its empty section gives an empty result instead of text
    // from the next section.
    EXPECT_EQ(in_short_summary("## in SHORT\n## Next\ntext"), "");
    // Without an "In short" heading, the first paragraph is used, its lines joined by a space.
    EXPECT_EQ(in_short_summary("# T\nfirst\nsecond\n\nthird"), "first second");
    EXPECT_EQ(walkthrough_headline("In short\n\n## It caches\nmore"), "It caches");
    EXPECT_EQ(walkthrough_headline("## Only\n"), "Only");

    EXPECT_EQ(Walkthrough::to_json("a \"b\"\n"), R"({"markdown":"a \"b\"\n"})");
    EXPECT_EQ(Walkthrough::from_json(R"( {"x": 1, "markdown": "m"} )"), "m");
    EXPECT_EQ(Walkthrough::from_json(R"(["m"])"), "m");
    // As with answers, a repeated key makes the value unreadable.
    EXPECT_EQ(Walkthrough::from_json(R"({"markdown": "m", "markdown": "n"})"), std::nullopt);
    EXPECT_EQ(Walkthrough::from_json(R"({"markdown": " "})"), std::nullopt);
}

TEST(Markers, file_links_and_code_references) {
    using Link = std::pair<std::string, std::optional<std::uint64_t>>;
    EXPECT_EQ(file_link("src/a.rs", 12), "quillmarch-file:src/a.rs#12");
    EXPECT_EQ(parse_file_link("quillmarch-file:src/a.rs#+12"), (Link{"src/a.rs", 12}));
    // An unreadable line part costs only the line; the path is still returned.
    EXPECT_EQ(parse_file_link("quillmarch-file:src/a.rs#L12"), (Link{"src/a.rs", std::nullopt}));
    // The leading "./" is kept here, whereas parse_code_ref strips it.
    EXPECT_EQ(parse_file_link("quillmarch-file:./src/a.rs"), (Link{"./src/a.rs", std::nullopt}));
    // Refused outright: an absolute path, one with "..", a drive letter, a leading space and an
    // empty segment.
    for (const char* bad : {"quillmarch-file:/etc/passwd", "quillmarch-file:a/../b", "quillmarch-file:c:/x",
                            " quillmarch-file:a", "quillmarch-file:a//b"})
        EXPECT_EQ(parse_file_link(bad), std::nullopt) << bad;

    EXPECT_EQ(parse_code_ref(" ./src/a.rs:12-30 "), (CodeRef{"src/a.rs", 12, 30}));
    EXPECT_EQ(parse_code_ref("src/a.rs#L12-L30"), (CodeRef{"src/a.rs", 12, 30}));
    // A slash is enough to make a path without an extension count; "README" below has neither and
    // is refused.
    EXPECT_EQ(parse_code_ref("build/Makefile"), (CodeRef{"build/Makefile", std::nullopt, std::nullopt}));
    for (const char* bad : {"README", "src/a.rs:1:2", "https://x.y/a.rs", "-a.rs", "a b.rs", "src/a.", "a$b.rs"})
        EXPECT_EQ(parse_code_ref(bad), std::nullopt) << bad;

    // The three backticks inside the block do not close its four-backtick fence, so both
    // references within it must stay as they are.
    const std::string markdown =
        "See `src/a.rs:3` and `lib/b.rs:4-9`, [`src/a.rs`](x), `README`\n"
        "````text\n`src/a.rs`\n```\n`src/a.rs`\n````\nend `src/a.rs`";
    // A path in the given list links to the file inside the program, another one to the web
    // address at commit "abc" with its line range. A reference that is already a link is not
    // wrapped again.
    EXPECT_EQ(link_code_refs(markdown, {"src/a.rs"}, "https://github.com/o/r/", "abc"),
              "See [`src/a.rs:3`](quillmarch-file:src/a.rs#3) and "
              "[`lib/b.rs:4-9`](https://github.com/o/r/blob/abc/lib/b.rs#L4-L9), [`src/a.rs`](x), `README`\n"
              "````text\n`src/a.rs`\n```\n`src/a.rs`\n````\nend [`src/a.rs`](quillmarch-file:src/a.rs)");
    // With the path not listed and no web address there is nothing to link to, so the text comes
    // back unchanged.
    EXPECT_EQ(link_code_refs("`lib/b.rs:4`\n", {}, std::nullopt, "abc"), "`lib/b.rs:4`\n");
}

}  // namespace
}  // namespace review
