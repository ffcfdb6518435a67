// Keymap files are outside input: their keystroke texts, context predicates
// and action values, mutated, must never crash a reader, and whatever reads
// must print back to text that reads the same.
// QM_GUI_KEYS_FUZZ_ITERATIONS and QM_GUI_KEYS_FUZZ_SECONDS widen the run by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/keys/keymap.h"
#include "test_actions.h"
#include "test_support/mutations.h"

namespace gui {
namespace {

// Fragments of the keystroke and predicate grammars, so that mutations stay close to texts that
// parse. "\xff" cannot occur in valid UTF-8, while "\xc3\xa9" is the two-byte form of é.
const char* const kTokens[] = {
    "-", "--", " ",  "ctrl-", "secondary-", "shift",  "f1",   "enter",    "&&", "||", "!",  "(",
    ")", ">",  "==", "!=",    "=",          "Editor", "\xff", "\xc3\xa9", "\t", "`",  "\0", "mode"};
const char* const kKeys[] = {"key"};

TEST(KeysFuzz, MutatedKeymapTextsReadBackOrFail) {
    const std::vector<std::string> samples = {
        "ctrl-k ctrl-s",
        "secondary--",
        "alt-shift-secondary-c",
        "f5",
        "ctrl-`",
        "Workspace && !Terminal",
        "FileView > Input",
        "(a || b) && mode == full",
        "!(x != y) > z",
        "Editor mode=full Input",
    };
    // Gives the sample predicates something to match: Workspace at depth 1, Editor with mode=full
    // at depth 2 and Input at depth 3.
    const std::vector<KeyContext> stack = {KeyContext::parse("Workspace").value(),
                                           KeyContext::parse("Editor mode=full").value(),
                                           KeyContext::parse("Input").value()};
    qm_test::Mutator mutator(0x6b657973, kTokens, kKeys);
    // An ASSERT inside the first lambda leaves only that lambda, so the second one, which reports
    // HasFatalFailure, is how the runner can learn of a failed iteration.
    qm_test::run_mutations(
        qm_test::fuzz_budget("GUI_KEYS", 20000, 2), mutator,
        [&](qm_test::Mutator& m, long) {
            const std::string text = m.mutate_text(samples[m.below(samples.size())], samples[m.below(samples.size())]);
            // Takes any text, whether or not it parses, so the result is dropped and only
            // surviving the call counts.
            keystroke_label(text);
            if (auto keystrokes = parse_keystrokes(text)) {
                // The parsed values are compared, not the texts, because printing normalizes:
                // "secondary--" comes back as "ctrl--".
                ASSERT_EQ(parse_keystrokes(keystrokes_to_string(*keystrokes)).value(), *keystrokes)
                    << ::testing::PrintToString(text);
            }
            if (auto predicate = KeyContextPredicate::parse(text)) {
                // The reparsed predicate is judged by its behaviour on the stack: both eval and
                // depth must agree, so a printed form that lost a needed parenthesis can show up
                // as a different answer.
                auto again = KeyContextPredicate::parse(predicate->to_string());
                ASSERT_TRUE(again) << ::testing::PrintToString(text);
                ASSERT_EQ(again->eval(stack), predicate->eval(stack)) << ::testing::PrintToString(text);
                ASSERT_EQ(again->depth(stack), predicate->depth(stack)) << ::testing::PrintToString(text);
            }
            if (auto context = KeyContext::parse(text)) {
                ASSERT_EQ(KeyContext::parse(context->to_string()).value(), *context) << ::testing::PrintToString(text);
            }
        },
        [&] { return HasFatalFailure(); });
}

TEST(KeysFuzz, MutatedActionValuesBuildOrFail) {
    // The samples cover a bare name, a name with data, null, and a list that holds only a name.
    const std::vector<std::string> samples = {R"("workspace::NewTask")", R"(["terminal::SendKey", {"key": "tab"}])",
                                              R"(null)", R"(["workspace::Quit"])"};
    qm_test::Mutator mutator(0x616374, kTokens, kKeys);
    qm_test::run_json_mutations(
        qm_test::fuzz_budget("GUI_KEYS", 20000, 2), mutator, samples,
        [&](const std::string& text) {
            auto value = base::parse_json(text);
            // Text that is no longer JSON ends the iteration, since action_from_json takes a
            // parsed value.
            if (!value) return;
            auto action = action_from_json(*value);
            // There are three outcomes: an error, which must carry a message; an action, which
            // must have a name; and a success that holds no action, which passes without further
            // checks.
            if (!action) {
                EXPECT_FALSE(action.error().message().empty());
            } else if (*action) {
                EXPECT_FALSE((*action)->name().empty());
            }
        },
        [&] { return HasFatalFailure(); });
}

}  // namespace
}  // namespace gui
