/*
 * Pins down the exact results of the small text engines: line ordering, text counts, hidden
 * characters, IP networks, Markdown, hash matching, URLs, hex dumps, HTML entities and random
 * secrets. Several tests walk a table of inputs and expected results, while the others call an
 * engine directly with one edge case after another. Labels and error messages are compared word
 * for word, so rewording one in an engine means changing it here too. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "utils/ip_network.h"
#include "utils/markdown_hash.h"
#include "utils/natural_order.h"
#include "utils/text_facts.h"
#include "utils/url_parts.h"

namespace utils {
namespace {

using Lines = std::vector<std::string>;

TEST(NaturalOrder, sorts_as_a_person_reads) {
    struct Case {
        Lines in;
        Lines out;
    };
    // A run of digits compares by its value, so 9 comes before 010. Texts that tie, such as 007
    // and 7, or B and b, fall in plain byte order, which also puts 0 before 00. A minus sign or a
    // dot is ordinary text: 1.5 precedes 1.25 because 5 is less than 25. The 30-digit row needs a
    // comparison that does not squeeze the run into a 64-bit integer.
    const Case cases[] = {
        {{"file10", "file2", "file1"}, {"file1", "file2", "file10"}},
        {{"v1.2.10", "v1.2.9"}, {"v1.2.9", "v1.2.10"}},
        {{"a10", "a9", "a010"}, {"a9", "a010", "a10"}},
        {{"7", "007"}, {"007", "7"}},
        {{"00", "0"}, {"0", "00"}},
        {{"b", "B", "a"}, {"a", "B", "b"}},
        {{"img12.png", "IMG3.png", "img3.png"}, {"IMG3.png", "img3.png", "img12.png"}},
        {{"x1", "x"}, {"x", "x1"}},
        {{"ab", "a1"}, {"a1", "ab"}},
        {{"10", "9", "abc"}, {"9", "10", "abc"}},
        {{"-5", "-3"}, {"-3", "-5"}},
        {{"1.25", "1.5"}, {"1.5", "1.25"}},
        {{"1" + std::string(30, '0'), std::string(30, '9')}, {std::string(30, '9'), "1" + std::string(30, '0')}},
        {{"ärger", "Ärger", "zeta"}, {"zeta", "Ärger", "ärger"}},
        {{"b", ""}, {"", "b"}},
    };
    for (const Case& c : cases) {
        Lines lines = c.in;
        order_lines(lines, LineOrder::AToZ);
        EXPECT_EQ(lines, c.out) << c.in.front();
    }
    // Length counts characters, not bytes: héllo has 5 characters in 6 bytes, so it precedes
    // hello! instead of tying with it. Lines of equal length keep their input order, which is why
    // zz stays ahead of yy.
    Lines by_length{"hello!", "héllo", "zz", "a", "yy", ""};
    order_lines(by_length, LineOrder::ByLength);
    EXPECT_EQ(by_length, (Lines{"", "a", "zz", "yy", "héllo", "hello!"}));
    Lines kept{"b", "a"};
    order_lines(kept, LineOrder::Keep);
    EXPECT_EQ(kept, (Lines{"b", "a"}));
}

TEST(TextInspection, counts_characters_units_bytes_words_and_lines) {
    struct Case {
        std::string text;
        TextCounts counts;
    };
    // The six numbers are characters, words, lines, UTF-8 bytes, UTF-16 units and blank lines. A
    // letter with a combining accent is one character but 3 bytes and 2 units, while CR and LF
    // count as two characters. A final newline ends its line without opening another, so "a\n" has
    // one line.
    const Case cases[] = {
        {"", {}},
        {"a\nb", {3, 2, 2, 3, 3, 0}},
        {"a\n", {2, 1, 1, 2, 2, 0}},
        {"\n", {1, 0, 1, 1, 1, 1}},
        {"a\n\nb", {4, 2, 3, 4, 4, 1}},
        {"e\u0301", {1, 1, 1, 3, 2, 0}},
        {"\U0001F600", {1, 1, 1, 4, 2, 0}},
        {"one  two\r\nthree", {15, 3, 2, 15, 15, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(text_counts(c.text), c.counts) << c.text;
}

TEST(TextInspection, finds_what_a_reader_cannot_see) {
    EXPECT_EQ(hidden_characters("\u200Bab"), (std::vector<HiddenChar>{{"U+200B", "zero-width space", 0, 1}}));
    EXPECT_EQ(hidden_characters("ab\nc\u00A0"), (std::vector<HiddenChar>{{"U+00A0", "no-break space", 4, 2}}));
    EXPECT_EQ(hidden_characters("\uFEFFx"), (std::vector<HiddenChar>{{"U+FEFF", "byte order mark", 0, 1}}));
    // Each carriage return is reported separately, even as half of a normal CRLF. The second one
    // sits at position 4, after a, CR, LF and b.
    const auto crlf = hidden_characters("a\r\nb\r\n");
    ASSERT_EQ(crlf.size(), 2u);
    EXPECT_EQ(crlf[1], (HiddenChar{"U+000D", "carriage return", 4, 2}));
    // The leading tab is not reported, otherwise it would be the first finding here.
    EXPECT_EQ(hidden_characters("\tплохо \u3000 \x01")[0].name, "Cyrillic letter that looks Latin");
    EXPECT_EQ(hidden_characters("\x01").front().name, "control character");
    // Wide spaces and typographic dashes are left out on purpose of the findings, since a reader
    // can see them as gaps or strokes.
    EXPECT_TRUE(hidden_characters("\u2000\u3000\u2010\u2015\u205F").empty());
}

TEST(TextInspection, sorts_lines_with_its_options) {
    // CRLF is read as one line break and written back as a bare newline, and the final line break
    // is not kept.
    EXPECT_EQ(sort_lines("b\r\na\r\n", {}), "a\nb");
    // Without trimming, " x" and "x" are different lines, so neither is a repeat, and the leading
    // spaces sort ahead of the letters.
    EXPECT_EQ(sort_lines(" x\nx\n\n y", {.remove_repeats = true}), "\n x\n y\nx");
    // Trimming has to come before the repeat check: only then do " x" and "x" become the same line
    // and collapse into one.
    EXPECT_EQ(sort_lines(" x\nx\n\n y", {.remove_repeats = true, .trim = true, .drop_blank = true}), "x\ny");
    EXPECT_EQ(sort_lines("a\nb\nc", {.reverse = true, .order = 2}), "c\nb\na");
    EXPECT_EQ(sort_lines("file10\nfile2\nApple\napple\nfile02", {}), "Apple\napple\nfile02\nfile2\nfile10");
    EXPECT_EQ(sort_lines("", {}), "");
}

TEST(IpNetworks, read_every_usual_form) {
    struct Case {
        std::string text;
        std::string network;
        int prefix;
    };
    const Case cases[] = {
        {"10.0.0.0/24", "10.0.0.0", 24},
        {"10.0.0.0 / 24", "10.0.0.0", 24},
        {"10.0.0.0 255.255.255.0", "10.0.0.0", 24},
        {"10.0.0.7/24", "10.0.0.7", 24},
        {"192.168.1.10", "192.168.1.10", 32},
        {"2001:db8::1", "2001:db8::1", 128},
        {"10.0.0.0/+8", "10.0.0.0", 8},
        {"fd00:: 255.0.0.0", "fd00::", 8},
        {"::ffff:10.0.0.1/96", "::ffff:10.0.0.1", 96},
    };
    for (const Case& c : cases) {
        auto network = parse_network(c.text);
        // The assertion ends the test on failure, so the lines below may dereference the result.
        ASSERT_TRUE(network) << c.text << ": " << network.error().with_causes();
        EXPECT_EQ(address_text(network->address), c.network) << c.text;
        EXPECT_EQ(network->prefix, c.prefix) << c.text;
    }
    // The address has two zero runs of equal length, and only the first is shortened to a double
    // colon.
    EXPECT_EQ(address_text(parse_address("2001:db8:0:0:1:0:0:1").value()), "2001:db8::1:0:0:1");
}

TEST(IpNetworks, refuse_with_a_sentence) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The limit message depends on the family of the address, so 33 is refused for IPv4 but would
    // fit IPv6. Text that is neither a prefix number nor a mask, including 256 and nothing at all,
    // gets another message that quotes it. A leading zero in an octet and a zone suffix such as
    // %eth0 make the address itself invalid.
    const Case cases[] = {
        {"10.0.0.0/33", "An IPv4 prefix is at most /32"},
        {"fd00::/129", "An IPv6 prefix is at most /128"},
        {"10.0.0.0/", "`` is not a prefix length or a mask"},
        {"10.0.0.0/x", "`x` is not a prefix length or a mask"},
        {"10.0.0.0/256", "`256` is not a prefix length or a mask"},
        {"10.0.0.0/255.0.255.0", "255.0.255.0 is not a mask: its ones are not all at the start"},
        {"01.2.3.4", "`01.2.3.4` is not an IP address"},
        {"256.1.1.1", "`256.1.1.1` is not an IP address"},
        {"fe80::1%eth0", "`fe80::1%eth0` is not an IP address"},
    };
    for (const Case& c : cases) {
        auto network = parse_network(c.text);
        ASSERT_FALSE(network) << c.text;
        EXPECT_EQ(network.error().message(), c.message);
    }
}

TEST(IpNetworks, describe_kinds_counts_and_membership) {
    struct Kind {
        std::string address;
        std::string_view kind;
    };
    const Kind kinds[] = {{"100.64.0.1", "shared (carrier-grade NAT)"},
                          {"100.128.0.1", "public"},
                          {"172.32.0.1", "public"},
                          {"169.254.10.1", "link-local (no DHCP server answered)"},
                          {"::ffff:10.0.0.1", "an IPv4 address written as IPv6"},
                          {"fd00::1", "unique local (private)"},
                          {"::", "unspecified (any address)"}};
    for (const Kind& k : kinds) EXPECT_EQ(address_kind(parse_network(k.address).value()), k.kind) << k.address;
    struct Count {
        std::string network;
        std::string count;
    };
    // The count is 2 to the power of the free bits. A /65 leaves 63 bits and is written out in
    // digits; from 64 free bits on, as with /64, the power itself is shown.
    const Count counts[] = {{"10.0.0.1/32", "1"},           {"::1/128", "1"},
                            {"0.0.0.0/0", "4,294,967,296"}, {"fd00::/65", "9,223,372,036,854,775,808"},
                            {"fd00::/64", "2^64"},          {"::/0", "2^128"}};
    for (const Count& c : counts) EXPECT_EQ(address_count(parse_network(c.network).value()), c.count) << c.network;
    EXPECT_EQ(group_digits("4294967294"), "4,294,967,294");
    EXPECT_EQ(group_digits("100"), "100");

    // Usable hosts leave out the first and last address, so 4,294,967,296 becomes 4,294,967,294.
    EXPECT_EQ(run_ip({.text = "0.0.0.0/0", .second = "", .mode = 0}).value(),
              "Network: 0.0.0.0/0\nMask: 0.0.0.0\nFirst: 0.0.0.0\nLast: 255.255.255.255\nAddresses: "
              "4,294,967,296\nWildcard: 255.255.255.255\nHosts: 0.0.0.1 to 255.255.255.254 (4,294,967,294 "
              "usable)\nKind: unspecified (any address)");
    const auto v6 = describe_network(parse_network("::/0").value());
    // IPv6 has no mask row, so First comes at index 1, where an IPv4 network has its mask.
    EXPECT_EQ(v6[1], (NetworkRow{"First", "::"}));
    EXPECT_EQ(v6[2], (NetworkRow{"Last", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}));
    // An address of the other family is a plain "not in it" rather than an error. The first pair
    // is spelled out because the element type of the list is deduced from it.
    for (auto [second, line] : {std::pair{"10.1.2.3", "10.1.2.3 is in it."},
                                {"11.0.0.1", "11.0.0.1 is not in it."},
                                {"::1", "::1 is not in it."}})
        EXPECT_TRUE(run_ip({.text = "10.0.0.0/8", .second = second, .mode = 0})->ends_with(line)) << second;
    EXPECT_EQ(run_ip({.text = "10.0.0.0/8", .second = "nope", .mode = 0}).error().message(),
              "`nope` is not an IP address");
}

TEST(Markdown, escapes_raw_html_and_keeps_the_extensions) {
    const std::string html = markdown_to_html(
                                 "<script>alert(1)</script>\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                                 "[x](javascript:alert(1)) ~gone~ <b>bold</b>")
                                 .value();
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos) << html;
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("<table>"), std::string::npos);
    // The javascript link keeps its text but loses its target, so the anchor is still there with
    // an empty href.
    EXPECT_NE(html.find("<a href=\"\">x</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<del>gone</del>"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(no_picture_loader("a.png").message(), "pictures are not loaded here");
}

TEST(HashMatching, finds_the_algorithm_of_a_pasted_digest) {
    // 48 bytes are the length of a SHA-384 digest, and being a multiple of 3 they encode to 64
    // characters without padding. The hex field of that entry is a different value, so only its
    // Base64 field can match the pasted text.
    const std::string sha384 = base::base64_encode(std::string(48, '\x17'));
    const std::vector<HashDigest> digests = {
        {"9e107d9d372bb6826bd81d3542a419d6", "nhB9nTcrtoJr2B01QqQZ1g==", "MD5"},
        {"ab12", "qxI=", "SHA-256"},
        {std::string(96, 'c'), sha384, "SHA-384"},
    };
    struct Case {
        std::string pasted;
        std::string_view name;
    };
    std::string changed = sha384;
    // Only the case of the first character changes: the encoded text starts with F, which becomes
    // f. Hex matches in either case, as AB12 shows, but Base64 must not, because there F and f
    // stand for different bits.
    changed[0] = changed[0] == 'F' ? 'f' : 'F';
    // An algorithm label before the digest and spaces around it are ignored. The word "checksums"
    // is not such a label, so that row finds nothing.
    const Case cases[] = {
        {"AB12", "SHA-256"},
        {"sha384-" + sha384, "SHA-384"},
        {"  md5: 9e107d9d372bb6826bd81d3542a419d6  ", "MD5"},
        {"checksums:9e107d9d372bb6826bd81d3542a419d6", ""},
        {"sha384-" + changed, ""},
    };
    for (const Case& c : cases) {
        const HashDigest* found = match_hash(c.pasted, digests);
        // A null result means no match and is compared as an empty name.
        EXPECT_EQ(found ? found->name : std::string_view(), c.name) << c.pasted;
    }
}

TEST(UrlParts, take_a_url_apart) {
    // One URL covers several rules: outer spaces are trimmed, the host is lowercased, port 443 is
    // dropped as the default for https, a plus in the query becomes a space, the empty piece
    // between && is skipped, and z without an equals sign gets an empty value.
    const auto parts = parse_url_parts("  https://Example.COM:443/a/b?x=1&y=a+b&&z#top ").value();
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.host, "example.com");
    EXPECT_EQ(parts.port, std::nullopt);
    EXPECT_EQ(parts.path, "/a/b");
    EXPECT_EQ(parts.query, (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "a b"}, {"z", ""}}));
    EXPECT_EQ(parts.fragment, "top");
    const auto user = parse_url_parts("https://user@example.com:8080/").value();
    EXPECT_EQ(user.username, "user");
    EXPECT_EQ(user.port, 8080);
    EXPECT_EQ(user.path, "/");
    const auto bare = parse_url_parts("https://example.com").value();
    EXPECT_EQ(bare.path, "/");
    EXPECT_TRUE(bare.query.empty());
    const auto relative = parse_url_parts("example.com");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().with_causes(), "Not a full URL (with https://…): relative URL without a base");
}

TEST(HexDump, writes_offsets_hex_and_ascii) {
    // The explicit length keeps the zero byte, where a plain literal would end. A full row has 47
    // columns of hex (16 pairs and 15 gaps); three bytes fill 8, leaving 39 spaces of padding
    // before the two that separate the text.
    EXPECT_EQ(hex_dump(std::string("A\0z", 3), 256), "00000000  41 00 7a" + std::string(39, ' ') + "  A.z");
    const std::string dump = hex_dump(std::string(300, 'a'), 256);
    // The 256 bytes shown make 16 rows. They have 15 newlines between them, and one more comes
    // before the closing note about the remaining 300 - 256 = 44 bytes.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 16);
    EXPECT_TRUE(dump.ends_with("\n… 44 more bytes"));
    EXPECT_EQ(hex_dump("", 256), "");
}

TEST(HtmlEntities, the_pattern_finds_references) {
    for (std::string_view text : {"&amp;", "&#39;", "&#x2F;", "&#X2F;"})
        EXPECT_TRUE(std::regex_match(std::string(text), html_entity_pattern())) << text;
    // A reference needs both a body and the closing semicolon. Searching instead of matching shows
    // that no part of these texts counts either.
    for (std::string_view text : {"&;", "&amp"})
        EXPECT_FALSE(std::regex_search(std::string(text), html_entity_pattern())) << text;
}

}  // namespace
}  // namespace utils

#include "utils/secrets.h"

namespace utils {
namespace {

TEST(Secrets, passwords_hold_every_kind_chosen_and_keys_their_bytes) {
    // A length of 1 is raised to 4 so that each of the four character kinds can appear once, which
    // the loop below checks.
    const std::string short_one = random_password(1, {}).value();
    EXPECT_EQ(short_one.size(), 4u);
    for (std::string_view set :
         {std::string_view("abcdefghijklmnopqrstuvwxyz"), std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
          std::string_view("0123456789"), password_symbols})
        EXPECT_NE(short_one.find_first_of(set), std::string::npos) << set;
    // Lengths above the limit are cut down to it without an error.
    EXPECT_EQ(random_password(1000, {}).value().size(), 256u);
    const std::string plain = random_password(200, {.no_look_alikes = true}).value();
    EXPECT_EQ(plain.find_first_of("lI1O0o"), std::string::npos);
    EXPECT_EQ(random_password(24, {false, false, false, false, false}).error().message(),
              "Choose at least one kind of character.");
    // Hex takes two characters a byte: 32 bytes give 64, and the 2048 characters for a request of
    // 5000 mean a limit of 1024 bytes. A request for 0 bytes still yields a key, as one Base64
    // group of 4 characters.
    EXPECT_EQ(random_key(32, false).value().size(), 64u);
    EXPECT_EQ(random_key(0, true).value().size(), 4u);
    EXPECT_EQ(random_key(5000, false).value().size(), 2048u);
}

}  // namespace
}  // namespace utils
