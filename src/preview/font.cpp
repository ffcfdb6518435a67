/*
 * Reads a font's names, weight, slant and counts straight from the bytes of a TrueType or OpenType
 * file or collection. check_font_head needs only the first four bytes and applies the magic test
 * that read_font_facts repeats on the face it picks. read_font_facts then checks the table
 * directory, looks tables up by tag and decodes the name strings. The big-endian readers check no
 * bounds, so a size test has to come before the reads it covers. font_facts_line joins the result
 * into one caption.
 */
#include "preview/font.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "preview/hex.h"

namespace preview {

namespace {

// The caller makes sure that at + 1 is inside b. The casts to unsigned char keep bytes from 0x80
// up from turning negative, and the 32-bit result leaves be32 room to shift by 16.
std::uint32_t be16(std::string_view b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

base::Error not_a_font(std::string_view reason) { return base::Error(fmt::format("Not a font: {}", reason)); }

// c must be a code point and no surrogate, which utf16be sees to. The lead byte tells the length
// and each later byte carries six bits: U+00E9 becomes c3 a9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// UTF-16 big-endian; none for an odd length or an unpaired surrogate.
std::optional<std::string> utf16be(std::string_view b) {
    if (b.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += 2) {
        char32_t unit = be16(b, i);
        if (unit >= 0xd800 && unit < 0xdc00) {
            if (i + 4 > b.size()) return std::nullopt;
            const char32_t low = be16(b, i + 2);
            if (low < 0xdc00 || low >= 0xe000) return std::nullopt;
            // Each half carries ten bits of what lies above 0x10000: d83d de00 gives 0x10000 +
            // (0x3d << 10) + 0x200 = U+1F600.
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        } else if (unit >= 0xdc00 && unit < 0xe000) {
            return std::nullopt;
        }
        append_utf8(out, unit);
    }
    return out;
}

struct NameRecord {
    std::uint32_t id = 0;
    std::string text;
};

// A collection's "ttcf" is no match here, so callers test for it first.
bool font_magic(std::uint32_t magic) {
    return magic == 0x00010000 || magic == 0x4f54544f /* OTTO */ || magic == 0x74727565 /* true */;
}

}  // namespace

base::Result<void> check_font_head(std::string_view head) {
    if (head.size() < font_head_bytes) return base::fail(not_a_font("malformed font"));
    if (head.starts_with("ttcf") || font_magic(be32(head, 0))) return {};
    return base::fail(not_a_font("unknown magic"));
}

base::Result<FontFacts> read_font_facts(std::string_view bytes) {
    FontFacts facts;
    std::size_t face = 0;
    if (bytes.starts_with("ttcf")) {
        if (bytes.size() >= 12) facts.faces = be32(bytes, 8);
        // A collection header has its face count at 8 and the first face's offset at 12, so 16
        // bytes are needed before that offset is read.
        if (bytes.size() < 16 || facts.faces == 0) return base::fail(not_a_font("face index is out of bounds"));
        face = be32(bytes, 12);
    }
    if (face + 12 > bytes.size()) return base::fail(not_a_font("malformed font"));
    const std::uint32_t magic = be32(bytes, face);
    if (!font_magic(magic)) return base::fail(not_a_font("unknown magic"));
    const std::size_t tables = be16(bytes, face + 4);
    // Twelve header bytes and 16 a table: ten tables at face 0 need 172 bytes. This is what lets
    // find read each record unchecked.
    if (face + 12 + tables * 16 > bytes.size()) return base::fail(not_a_font("malformed font"));
    struct Table {
        std::size_t at = 0;
        std::size_t length = 0;
    };
    auto find = [&](std::string_view tag) -> std::optional<Table> {
        for (std::size_t t = 0; t < tables; ++t) {
            const std::size_t record = face + 12 + t * 16;
            if (bytes.substr(record, 4) != tag) continue;
            const Table found{be32(bytes, record + 8), be32(bytes, record + 12)};
            // Offsets count from the start of the file, within a collection too. Comparing the
            // length with what is left after the offset avoids a sum that could overflow; a table
            // that runs past the end counts as missing.
            if (found.at > bytes.size() || found.length > bytes.size() - found.at) return std::nullopt;
            return found;
        }
        return std::nullopt;
    };
    const auto head = find("head");
    if (!head || head->length < 54) return base::fail(not_a_font("the head table is missing or malformed"));
    const auto hhea = find("hhea");
    // Nothing is read from hhea, but a font without it is still refused.
    if (!hhea || hhea->length < 36) return base::fail(not_a_font("the hhea table is missing or malformed"));
    const auto maxp = find("maxp");
    if (!maxp || maxp->length < 6) return base::fail(not_a_font("the maxp table is missing or malformed"));
    facts.glyphs = static_cast<std::uint16_t>(be16(bytes, maxp->at + 4));
    // The OS/2 table's weight class and selection flags (italic or oblique);
    // without it the head table's style bits.
    if (const auto os2 = find("OS/2"); os2 && os2->length >= 64) {
        const std::uint32_t weight = be16(bytes, os2->at + 4);
        // A weight outside 1 to 1000 is dropped and the default of 400 stays.
        if (weight >= 1 && weight <= 1000) facts.weight = static_cast<std::uint16_t>(weight);
        facts.italic = (be16(bytes, os2->at + 62) & 0x0201) != 0;
    } else {
        const std::uint32_t style = be16(bytes, head->at + 44);
        if (style & 1) facts.weight = 700;
        facts.italic = (style & 2) != 0;
    }

    std::vector<NameRecord> names;
    if (const auto name = find("name"); name && name->length >= 6) {
        const std::string_view table = bytes.substr(name->at, name->length);
        const std::size_t count = be16(table, 2);
        const std::size_t strings = be16(table, 4);
        // The loop stops at the last whole record in the table, whatever count claims: 30 bytes
        // hold two, 6 + 2 * 12.
        for (std::size_t r = 0; r < count && 6 + r * 12 + 12 <= table.size(); ++r) {
            const std::size_t at = 6 + r * 12;
            const std::uint32_t platform = be16(table, at), encoding = be16(table, at + 2);
            const std::size_t length = be16(table, at + 8), offset = strings + be16(table, at + 10);
            // A string out of bounds costs only its own record; the others are still read.
            if (offset > table.size() || length > table.size() - offset) continue;
            const std::string_view raw = table.substr(offset, length);
            std::optional<std::string> text;
            if (platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10))) {
                text = utf16be(raw);
            } else if (platform == 1 && encoding == 0) {
                // Mac Roman: its ASCII half only.
                if (std::ranges::all_of(raw, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                    text = std::string(raw);
            }
            if (text) names.push_back({be16(table, at + 6), std::move(*text)});
        }
    }
    // The first record in file order wins, whatever its language or platform.
    auto first = [&](std::uint32_t id) -> std::optional<std::string> {
        for (const NameRecord& n : names)
            if (n.id == id) return n.text;
        return std::nullopt;
    };
    // Name 16 is the typographic family and 1 the older one, which may carry part of the style as
    // well: "Foo" against "Foo Light". Names 17 and 2 pair up the same way for the style.
    std::optional<std::string> family = first(16);
    if (!family) family = first(1);
    if (!family) return base::fail(base::Error("The font has no family name."));
    facts.family = std::move(*family);
    facts.style = first(17).value_or(first(2).value_or(""));
    facts.version = first(5).value_or("");
    return facts;
}

std::string font_facts_line(const FontFacts& facts, std::uint64_t file_size) {
    std::vector<std::string> parts;
    if (!facts.style.empty()) parts.push_back(facts.style);
    parts.push_back(fmt::format("{} glyphs", facts.glyphs));
    parts.push_back(human_size(file_size));
    if (facts.faces >= 2) parts.push_back(fmt::format("{} faces (the first shown)", facts.faces));
    if (!facts.version.empty()) parts.push_back(facts.version);
    return fmt::format("{}", fmt::join(parts, " · "));
}

}  // namespace preview
