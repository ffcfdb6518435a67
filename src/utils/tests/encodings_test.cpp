/*
 * Runs tables of inputs through the Base64, URL, hex and HTML conversions and through the
 * detection of file kinds and picture sizes. Conversions go through run_utility by name and mode,
 * and each result is flattened to one string, so that outputs and error texts share a table. The
 * file samples are short headers built by hand, with sizes that can be worked out from their
 * bytes.
 */
#include <gtest/gtest.h>

#include "utils/codec.h"

namespace utils {
namespace {

struct RunCase {
    std::string_view id;
    std::string text;
    std::size_t mode;
    std::string expected;  // the output, or the error with its causes
};

// An error is written with its whole chain of causes behind "error: ", so a case pins the
// underlying reason as well as the outer message.
std::string outcome(const base::Result<std::string>& result) {
    return result ? *result : "error: " + result.error().with_causes();
}

TEST(EncodingRuns, give_the_texts_and_faults_of_each_mode) {
    // Mode 0 encodes and mode 1 decodes; mode 2 is URL-safe Base64 or the parts of a URL. "QR"
    // fails because R is 010001 and its last four bits belong to no byte; in "QQ" they are zero. A
    // - or _ selects the URL-safe alphabet, so the + in "+_8" is refused. A plus stays a plus in
    // mode 1 but is a space in a query. Hex positions count the cleaned text: "0x41 0x42" becomes
    // "410x42", with x at 3. HTML is decoded once, and references to surrogates or past the last
    // code point stay as written.
    const RunCase cases[] = {
        {"base64", "hi", 0, "aGk="},
        {"base64", "\xfb\xff", 2, "-_8="},
        {"base64", "\xfb\xff", 0, "+/8="},
        {"base64", "", 0, ""},
        {"base64", "aGk", 1, "hi"},
        {"base64", "aGk=", 1, "hi"},
        {"base64", "aGk==", 1, "hi"},
        {"base64", " aG\nk= ", 1, "hi"},
        {"base64", "aG\u00a0k", 1, "hi"},
        {"base64", "", 1, ""},
        {"base64", "-_8", 1, "(not text; 2 bytes) fbff"},
        {"base64", "+_8", 1, "error: Not valid Base64: Invalid symbol 43, offset 0."},
        {"base64", "QR", 1,
         "error: Not valid Base64: Invalid last symbol 0x52 ('R') at offset 1, decoded as 0b00010001."},
        {"base64", "QQ", 1, "A"},
        {"base64", "QUJDR", 1, "error: Not valid Base64: Invalid input length: 5"},
        {"base64", "aG=k", 1, "error: Not valid Base64: Invalid symbol 61, offset 2."},
        {"base64", "data:image/png;base64,iVBORw0KGgo=", 1, "(not text; 8 bytes, image/png) 89504e470d0a1a0a"},
        {"base64", "data:text/plain,hello", 1, "error: This data URI is not Base64 (it has no ;base64)"},
        {"base64", "data:abc", 1, "error: A data URI has a comma before its data"},
        {"base64", "DATA:;base64,aGk=", 1, "error: Not valid Base64: Invalid symbol 58, offset 4."},
        {"base64", "data:;base64,aGk=", 1, "hi"},
        {"base64", "CQoN", 1, "\t\n\r"},
        {"base64", "DA==", 1, "(not text; 1 bytes) 0c"},
        {"url", "a b+c~\xc3\xa9*", 0, "a%20b%2Bc~%C3%A9*"},
        {"url", "%\n", 0, "%25%0A"},
        {"url", "a+b%20c", 1, "a+b c"},
        {"url", "100%", 1, "100%"},
        {"url", "%zz", 1, "%zz"},
        {"url", "  %41  ", 1, "A"},
        {"url", "%FF", 1, "error: The decoded bytes are not text: invalid utf-8 sequence of 1 bytes from index 0"},
        {"url", "a%E2%82", 1, "error: The decoded bytes are not text: incomplete utf-8 byte sequence from index 1"},
        {"url", "https://me@example.com:8443/a/b?q=1&x=a+b#top", 2,
         "scheme: https\nhost: example.com\nuser: me\nport: 8443\npath: /a/b\nquery q: 1\nquery x: a b\nfragment: top"},
        {"url", "mailto:someone", 2, "scheme: mailto\nhost: \npath: someone"},
        {"url", "https://example.com:443?a&b=", 2, "scheme: https\nhost: example.com\npath: /\nquery a: \nquery b: "},
        {"url", "example.com", 2, "error: Not a full URL (with https://…): relative URL without a base"},
        {"hex", "hi", 0, "6869"},
        {"hex", "68 69", 1, "hi"},
        {"hex", "00ff", 1, "(not text; 2 bytes)"},
        {"hex", "DE:AD be-ef", 1, "(not text; 4 bytes)"},
        {"hex", "0x0x41", 1, "A"},
        {"hex", "0x41 0x42", 1, "error: Not valid hex: Invalid character 'x' at position 3"},
        {"hex", "abc", 1, "error: Not valid hex: Odd number of digits"},
        {"hex", "4g", 1, "error: Not valid hex: Invalid character 'g' at position 1"},
        {"html", "<b>Tom's & Jerry</b>\"", 0, "&lt;b&gt;Tom&#39;s &amp; Jerry&lt;/b&gt;&quot;"},
        {"html", "&amp;", 0, "&amp;amp;"},
        {"html", "&#65;&#x42;&#X43;&hellip;", 1, "ABC\u2026"},
        {"html", "&#xD800;&#1114112;&#99999999999;", 1, "&#xD800;&#1114112;&#99999999999;"},
        {"html", "&lt;&amp;lt;&AMP;&unknown;& ;&;&hearts;", 1, "<&lt;&AMP;&unknown;& ;&;&hearts;"},
    };
    for (const RunCase& c : cases)
        EXPECT_EQ(outcome(run_utility(c.id, {c.text, "", c.mode})), c.expected)
            << c.id << " " << c.mode << " " << c.text;
    // The four UTF-8 bytes of the second character must become one reference to its code point,
    // not one for each byte.
    EXPECT_EQ(codec_encode(CodecKind::Html, {.encode_non_ascii = true}, "\xc3\xa9\xf0\x9f\x98\x80"), "&#xE9;&#x1F600;");
    EXPECT_EQ(codec_encode(CodecKind::Hex, {.upper_case = true, .separator = 2}, "\x0a\xff"), "0A:FF");
}

TEST(FileKinds, name_the_kind_and_read_the_size_from_the_header) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes, at which a plain literal would end. Width and height are
    // big-endian at offsets 16 and 20: 0x012c is 300 and 0x10 is 16. The header is 24 bytes long,
    // so the case cut to 23 keeps its kind but loses its size.
    std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\x2c\0\0\0\x10"s;
    // The four bytes after 0x2f are the little-endian number 0x00064009. Its low 14 bits are the
    // width less one, 9, and the next 14 the height less one, 25, which gives 10 by 26.
    std::string webp_lossless = "RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f"s + "\x09\x40\x06\x00"s;
    // Here each side is stored less one in three little-endian bytes: 0x63 is 99 for a width of
    // 100, and 0x31 is 49 for a height of 50.
    std::string webp_extended = "RIFF\0\0\0\0WEBPVP8X\0\0\0\0\0\0\0\0\x63\0\0\x31\0\0"s;
    // SOI, an APP0 segment of 4 bytes, then SOF0 of 8x16 pixels.
    std::string jpeg = "\xff\xd8\xff\xe0\0\x04\0\0\xff\xc0\0\x11\x08\0\x10\0\x08\x03\0\0"s;
    struct Case {
        std::string bytes;
        std::optional<std::string> kind;
        std::optional<PictureSize> size;
    };
    // The kind needs just the leading signature, while the size needs a complete header of a known
    // layout, so the WebP with an unknown chunk has a kind and no size. Width comes first in
    // PictureSize, although the JPEG header stores the height first.
    const Case cases[] = {
        {png, "image/png", PictureSize{300, 16}},
        {png.substr(0, 23), "image/png", std::nullopt},
        {"GIF89a\x0a\0\x05\0"s, "image/gif", PictureSize{10, 5}},
        {jpeg, "image/jpeg", PictureSize{8, 16}},
        {webp_lossless, "image/webp", PictureSize{10, 26}},
        {webp_extended, "image/webp", PictureSize{100, 50}},
        {"RIFF\0\0\0\0WEBPVP8Z\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s, "image/webp", std::nullopt},
        {"BM\0\0"s, "image/bmp", std::nullopt},
        {"%PDF-1.7", "application/pdf", std::nullopt},
        {"PK\x03\x04"s, "application/zip", std::nullopt},
        {"\x1f\x8b"s, "application/gzip", std::nullopt},
        {"plain", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_kind(c.bytes), c.kind) << c.bytes;
        EXPECT_EQ(picture_size(c.bytes), c.size) << c.bytes;
    }
    // A repeated ;base64 does not end up in the media type, but other parameters, such as the
    // charset below, stay part of it.
    EXPECT_EQ(base64_decode("data:x;base64;base64,aGk=").value().media_type, "x");
    EXPECT_EQ(base64_decode("data:image/svg+xml;charset=utf-8;base64,aGk=").value().media_type,
              "image/svg+xml;charset=utf-8");
}

}  // namespace
}  // namespace utils
