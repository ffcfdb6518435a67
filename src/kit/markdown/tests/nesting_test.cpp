/*
 * Checks that an incremental nesting scan agrees with a scan of the same text from its start. No
 * verdict is written down for a case: the one-shot `nesting_excess` supplies the expected value,
 * and the two are compared after every piece rather than only at the end. Each text is run at
 * several piece sizes under the same small limits.
 */
#include "kit/markdown/nesting.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kit::markdown {
namespace {

// Tight limits, so that short texts reach each of them.
constexpr NestingLimits tight{.max_container_depth = 4, .max_open_brackets = 5, .max_delimiter_tally = 3};

// Puts kind and count in one string, so a comparison covers both and a failure prints them
// readably.
std::string describe(const std::optional<NestingExcess>& excess) {
    if (!excess) return "none";
    return std::to_string(int(excess->kind)) + ":" + std::to_string(excess->count);
}

// Every prefix reached by pieces of `size` bytes, the last piece shorter.
void expect_scan_matches(const std::string& text, std::size_t size, const char* name) {
    // One scan lives through the whole loop and carries its state from piece to piece, while
    // `nesting_excess` starts afresh on each prefix.
    NestingScan scan(tight);
    for (std::size_t at = 0; at < text.size(); at += size) {
        scan.push(std::string_view(text).substr(at, size));
        // The end is clamped for a short last piece: 10 bytes in pieces of 7 give prefixes of 7
        // and 10.
        const std::string_view prefix = std::string_view(text).substr(0, std::min(text.size(), at + size));
        // A failed assertion leaves this function only, so the remaining sizes and cases still
        // run.
        ASSERT_EQ(describe(scan.excess()), describe(nesting_excess(prefix, tight)))
            << name << ", pieces of " << size << ", after " << prefix.size() << " bytes";
    }
}

TEST(NestingScan, a_text_pushed_in_pieces_of_any_size_gets_the_verdict_of_a_scan_of_the_whole) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The texts are built around the limits above: "[[[\n[[[\nmore" opens six brackets in one
    // paragraph where five are allowed, while a blank line between the two groups leaves three in
    // each paragraph.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"plain lines", "one line\nanother line\n\nafter a blank line"},
        {"containers past the limit", "> > a\n> > > > > deep\nnext"},
        {"containers reset nothing across lines", "- a\n  - b\n    - c\n      - d\n        - e\n"},
        {"brackets carried within a paragraph", "[[[\n[[[\nmore"},
        {"brackets reset by a blank line", "[[[\n\n[[[\n"},
        {"brackets reset by a line of spaces", "[[[\n  \t\n[[[\n"},
        {"a blank line written as CR LF", "[[[\r\n\r\n[[[\r\n[x"},
        {"a lone carriage return ends a line", "[[[\r\r[[[\r[[["},
        {"a CR and its LF apart", std::string("[[[\r") + "\n[[[\r\n\r\n[["},
        {"emphasis runs past the tally", "*a **b ***c ****d *****e"},
        {"crowded emphasis over lines", "*a *b *c *d\n_e_ _f_ *g* **h**\n"},
        {"emphasis in a link is protected", "[x](http://a_b_c_d_e) *a* *b*"},
        {"code spans hide delimiters", "`*a *b *c *d` and ``` unclosed *x *y"},
        {"byte-order mark before a quote", "\xEF\xBB\xBF> > > > > a\n"},
        {"byte-order mark then a blank line", "\xEF\xBB\xBF\n[[[[[[\n"},
        {"a byte-order mark later is text", "ok\n\xEF\xBB\xBF> > > > > a"},
        {"multibyte text around runs", "\xC3\xA9*\xC3\xA9* \xE2\x80\x94_x_ *\xF0\x9F\x98\x80*"},
        {"an excess stays once reached", "> > > > > a\n\nfine afterwards\n"},
        // A line being written is read again only from its last word.
        {"a code span over many words", "a `b c *d *e *f` *g h* i `` j ` k `` *l *m *n *o"},
        {"an unclosed backtick many words back", "a ` b *c* d *e *f *g *h"},
        {"emphasis opened words back", "*a b c d *e f g h i j* k* *l *m *n *o"},
        {"links and addresses among words", "[a](http://x_y/*z*) *b* w@x.y_z www.a_b *c *d *e *f"},
        {"brackets over many words", "[ a [ b [ c ] d [ e [ f [ g"},
    };
    // Pieces of one byte cut inside multibyte characters, byte-order marks and CR LF pairs; 64 is
    // longer than any text here, so it arrives in a single push.
    for (const Case& c : cases)
        for (const std::size_t size : {1u, 2u, 3u, 7u, 64u}) expect_scan_matches(c.text, size, c.name);
}

}  // namespace
}  // namespace kit::markdown
