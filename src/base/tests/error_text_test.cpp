/*
 * Checks how raw text and error chains are worded for a reader. One table covers single texts; the
 * other gives a chain and expects three views of it: the whole as a sentence, the causes without
 * the outermost message, and the innermost cause alone.
 */
#include <gtest/gtest.h>

#include "base/error_text.h"

namespace {

TEST(ErrorText, text_becomes_a_sentence_with_a_capital_and_a_stop) {
    // Only the first letter changes, and a capital may be longer than its letter, as with the
    // sharp s that becomes SS. Text of several lines gets its capital but no stop, and closing
    // marks such as a colon or an ellipsis are left as they are.
    const struct {
        std::string_view text;
        std::string_view sentence;
    } cases[] = {
        {"", ""},
        {"no element", "No element."},
        {"stra\u00dfe", "Stra\u00dfe."},
        {"\u00dfig", "SSig."},
        {"two\nlines", "Two\nlines"},
        {"Done!", "Done!"},
        {"why?", "Why?"},
        {"as follows:", "As follows:"},
        {"waiting\u2026", "Waiting\u2026"},
        {"\u00e9chec", "\u00c9chec."},
    };
    for (const auto& c : cases) EXPECT_EQ(base::as_sentence(c.text), c.sentence) << c.text;
}

TEST(ErrorText, a_chain_reads_as_one_sentence_and_its_causes_as_the_detail) {
    const struct {
        std::vector<std::string> outer_first;
        std::string sentence;
        // Not made into a sentence: disk full: errno 28 keeps its small letter and gets no stop,
        // and a chain of one message gives an empty text.
        std::string causes;
        std::string innermost;
    } cases[] = {
        {{"outer", "inner"}, "Outer: inner.", "inner", "Inner."},
        {{"only"}, "Only.", "", "Only."},
        {{"The list could not be read.", "The file is gone.", "no such file"},
         "The list could not be read: The file is gone: no such file.",
         "The file is gone: no such file.",
         "No such file."},
        {{"Saving failed.", "disk full", "errno 28"},
         "Saving failed: disk full: errno 28.",
         "disk full: errno 28",
         "Errno 28."},
        {{"could not connect", "Is it running?"},
         "Could not connect: Is it running?",
         "Is it running?",
         "Is it running?"},
        // Each outer step names the path again; the reason says it once.
        {{"The folder /d/unsaved of unsaved changes could not be made", "The folder /d/unsaved could not be made",
          "/d/unsaved is in the way."},
         "The folder /d/unsaved of unsaved changes could not be made: The folder /d/unsaved could not be made: "
         "/d/unsaved is in the way.",
         "The folder /d/unsaved could not be made: /d/unsaved is in the way.",
         "/d/unsaved is in the way."},
    };
    for (const auto& c : cases) {
        base::Error e(c.outer_first.back());
        // Wraps from the innermost message outwards, as the table lists the outermost first.
        for (auto it = c.outer_first.rbegin() + 1; it != c.outer_first.rend(); ++it) e = std::move(e).context(*it);
        EXPECT_EQ(base::error_sentence(e), c.sentence);
        EXPECT_EQ(base::causes_text(e), c.causes);
        EXPECT_EQ(base::innermost_cause_sentence(e), c.innermost);
    }
}

}  // namespace
