#include "preview/font.h"

#include <gtest/gtest.h>

#include "test_support/mutations.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace preview {
namespace {

using namespace std::string_literals;

void put16(std::string& out, std::uint32_t v) {
    out += char(v >> 8);
    out += char(v & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

std::string utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) put16(out, static_cast<unsigned char>(c));
    return out;
}

struct Name {
    std::uint32_t id;
    std::string bytes;  // UTF-16BE as stored
};

// A font of the tables the reader needs: head, hhea, maxp and name.
std::string font(std::uint16_t glyphs, const std::vector<Name>& names) {
    std::string name;
    put16(name, 0);
    put16(name, static_cast<std::uint32_t>(names.size()));
    put16(name, static_cast<std::uint32_t>(6 + names.size() * 12));
    std::string strings;
    for (const Name& n : names) {
        put16(name, 3), put16(name, 1), put16(name, 0x409), put16(name, n.id);
        put16(name, static_cast<std::uint32_t>(n.bytes.size())),
            put16(name, static_cast<std::uint32_t>(strings.size()));
        strings += n.bytes;
    }
    name += strings;
    std::string maxp;
    put32(maxp, 0x00005000);
    put16(maxp, glyphs);
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"head", std::string(54, '\0')}, {"hhea", std::string(36, '\0')}, {"maxp", maxp}, {"name", name}};
    std::string out;
    put32(out, 0x00010000);
    put16(out, static_cast<std::uint32_t>(tables.size()));
    put16(out, 0), put16(out, 0), put16(out, 0);
    std::size_t at = 12 + tables.size() * 16;
    std::string body;
    for (const auto& [tag, data] : tables) {
        out += tag;
        put32(out, 0);
        put32(out, static_cast<std::uint32_t>(at + body.size()));
        put32(out, static_cast<std::uint32_t>(data.size()));
        body += data;
    }
    return out + body;
}

TEST(FontFacts, names_come_from_the_typographic_records_first_and_undecodable_ones_are_passed_over) {
    const std::string unpaired = "\xd8\x00\x00\x41"s;
    auto facts = read_font_facts(font(2400, {{1, utf16("Plain")},
                                             {16, unpaired},
                                             {16, utf16("Grand Family")},
                                             {2, utf16("Regular")},
                                             {17, utf16("Bold")}}));
    ASSERT_TRUE(facts) << facts.error().with_causes();
    EXPECT_EQ(facts->family, "Grand Family");
    EXPECT_EQ(facts->style, "Bold");
    EXPECT_EQ(facts->glyphs, 2400);
    EXPECT_EQ(font_facts_line(*facts, 96 * 1024), "Bold · 2400 glyphs · 96 KB");

    auto bare = read_font_facts(font(7, {{1, utf16("Only")}}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(font_facts_line(*bare, 10), "7 glyphs · 10 bytes");

    auto nameless = read_font_facts(font(7, {{16, unpaired}, {2, utf16("Regular")}}));
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error().with_causes(), "The font has no family name.");
}

TEST(FontFacts, what_is_no_font_says_why_and_collections_count_their_faces) {
    EXPECT_EQ(read_font_facts("").error().with_causes(), "Not a font: malformed font");
    EXPECT_EQ(read_font_facts("random bytes here").error().with_causes(), "Not a font: unknown magic");
    std::string no_maxp = font(1, {{1, utf16("F")}});
    no_maxp.replace(no_maxp.find("maxp"), 4, "xxxx");
    EXPECT_EQ(read_font_facts(no_maxp).error().with_causes(), "Not a font: the maxp table is missing or malformed");

    // A collection of four faces whose first face is the font above.
    const std::string face = font(5, {{1, utf16("Coll")}});
    std::string collection = "ttcf"s;
    put32(collection, 0x00010000);
    put32(collection, 4);
    put32(collection, 0);  // rewritten below
    collection += std::string(12, '\0');
    const std::size_t face_at = collection.size();
    collection.replace(12, 4, std::string({char(0), char(0), char(0), char(face_at)}));
    // The table offsets of the face count from the file's start.
    std::string moved = face;
    for (std::size_t t = 0; t < 4; ++t) {
        const std::size_t record = 12 + t * 16 + 8;
        const auto* b = reinterpret_cast<const unsigned char*>(moved.data() + record);
        const std::uint32_t offset = std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        std::string fixed;
        put32(fixed, offset + static_cast<std::uint32_t>(face_at));
        moved.replace(record, 4, fixed);
    }
    auto facts = read_font_facts(collection + moved);
    ASSERT_TRUE(facts) << facts.error().with_causes();
    EXPECT_EQ(facts->faces, 4u);
    EXPECT_EQ(facts->family, "Coll");
    EXPECT_NE(font_facts_line(*facts, 2048).find("4 faces (the first shown)"), std::string::npos);
}

TEST(FontFacts, damaged_fonts_never_crash_the_reader) {
    static constexpr const char* tokens[] = {"ttcf", "OTTO", "name", "maxp", "head", "\xff\xff", "\xd8\x00"};
    qm_test::Mutator mutator(0xf0a7, tokens, {});
    const std::vector<std::string> samples = {font(9, {{1, utf16("Family")}, {16, utf16("Typo")}, {5, utf16("1.0")}})};
    const long done = qm_test::run_mutations(
        qm_test::fuzz_budget("FONT", 20000, 3), mutator,
        [&](qm_test::Mutator& m, long) { (void)read_font_facts(m.mutate_text(samples[0], samples[0])); },
        [] { return false; });
    EXPECT_GT(done, 0);
}

TEST(FontFacts, a_real_font_reads_as_its_family_and_face) {
    struct Case {
        const char* file;
        const char* style;
        std::uint16_t weight;
        bool italic;
    };
    for (const Case& c : {Case{"DejaVuSans.ttf", "Book", 400, false}, Case{"DejaVuSans-Bold.ttf", "Bold", 700, false},
                          Case{"DejaVuSans-BoldOblique.ttf", "Bold Oblique", 700, true}}) {
        const std::filesystem::path path = std::filesystem::path("/usr/share/fonts/truetype/dejavu") / c.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no DejaVu fonts here";
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto facts = read_font_facts(bytes.str());
        ASSERT_TRUE(facts) << facts.error().with_causes();
        EXPECT_EQ(facts->family, "DejaVu Sans") << c.file;
        EXPECT_EQ(facts->style, c.style) << c.file;
        EXPECT_EQ(facts->weight, c.weight) << c.file;
        EXPECT_EQ(facts->italic, c.italic) << c.file;
        EXPECT_GT(facts->glyphs, 1000) << c.file;
    }
    // Without an OS/2 table the head table's style bits tell the face.
    std::string old = font(3, {{1, utf16("Old")}});
    const std::size_t head = 12 + 4 * 16;
    old[head + 45] = 3;  // bold and italic
    auto facts = read_font_facts(old);
    ASSERT_TRUE(facts) << facts.error().with_causes();
    EXPECT_EQ(facts->weight, 700);
    EXPECT_TRUE(facts->italic);
    EXPECT_EQ(read_font_facts(font(3, {{1, utf16("Old")}}))->weight, 400);
}

}  // namespace
}  // namespace preview
