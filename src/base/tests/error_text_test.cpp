#include <gtest/gtest.h>

#include "base/error_text.h"

namespace {

TEST(ErrorText, text_becomes_a_sentence_with_a_capital_and_a_stop) {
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
        std::string causes;
    } cases[] = {
        {{"outer", "inner"}, "Outer: inner.", "inner"},
        {{"only"}, "Only.", ""},
        {{"The list could not be read.", "The file is gone.", "no such file"},
         "The list could not be read: The file is gone: no such file.",
         "The file is gone: no such file."},
        {{"Saving failed.", "disk full", "errno 28"}, "Saving failed: disk full: errno 28.", "disk full: errno 28"},
        {{"could not connect", "Is it running?"}, "Could not connect: Is it running?", "Is it running?"},
    };
    for (const auto& c : cases) {
        base::Error e(c.outer_first.back());
        for (auto it = c.outer_first.rbegin() + 1; it != c.outer_first.rend(); ++it) e = std::move(e).context(*it);
        EXPECT_EQ(base::error_sentence(e), c.sentence);
        EXPECT_EQ(base::causes_text(e), c.causes);
    }
}

}  // namespace
