#pragma once

// The encodings of the Base64, URL, hex and HTML tools: one encoder by
// kind and options, the decoders, and what decoded bytes are taken for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "utils/catalogue.h"

namespace utils {

enum class CodecKind : std::uint8_t { Base64 = 0, Url = 1, Hex = 2, Html = 3 };
// "html", "url" and "hex" by name; any other id is Base64.
CodecKind codec_kind(std::string_view id);

struct CodecOptions {
    bool url_safe = false;
    bool upper_case = false;
    bool encode_non_ascii = false;
    // Hex byte separator: 0 none, 1 " ", 2 ":".
    std::uint8_t separator = 0;
};

std::string codec_encode(CodecKind kind, const CodecOptions& options, std::string_view bytes);

struct Base64Decoded {
    std::string bytes;
    // A data URI's media type.
    std::optional<std::string> media_type;
};
// Base64 in either alphabet (a "-" or "_" anywhere picks the URL-safe one),
// white space anywhere and trailing "=" forgiven, or a data URI
// "data:<type>;base64,<data>"; faults start "Not valid Base64: ".
[[nodiscard]] base::Result<Base64Decoded> base64_decode(std::string_view text);
// Percent escapes decoded ("+" stays, a "%" without two hex digits stays);
// bytes that are not UTF-8 fail, the fault their cause.
[[nodiscard]] base::Result<std::string> url_decode(std::string_view text);
// Trimmed; leading "0x" and white space, ",", "-", ":" anywhere are taken.
[[nodiscard]] base::Result<std::string> hex_decode(std::string_view text);
// Named, decimal and hexadecimal references replaced in one pass; unknown
// names and numbers that are no character are kept as written.
std::string html_unescape(std::string_view text);

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};
// A PNG's, GIF's, JPEG's or WebP's width and height read from its header.
std::optional<PictureSize> picture_size(std::string_view bytes);

// Valid UTF-8 of printable characters (tab, line feed and carriage return
// allowed): what may go into a text pane.
bool printable_text(std::string_view bytes);

// The media type a file's first bytes show, or none.
std::optional<std::string> file_kind(std::string_view bytes);
// The run functions of the four encoding rows.
[[nodiscard]] base::Result<std::string> run_base64(const UtilityRequest& request);
[[nodiscard]] base::Result<std::string> run_url(const UtilityRequest& request);
[[nodiscard]] base::Result<std::string> run_hex(const UtilityRequest& request);
[[nodiscard]] base::Result<std::string> run_html(const UtilityRequest& request);

struct ByteResult {
    std::optional<std::string> media_type;
    std::optional<std::string> file_name;
    std::shared_ptr<const std::string> bytes;
    // A picture's width and height, read from its header.
    std::optional<PictureSize> size;
};
// The media type read from the bytes' own signature wins over the one given.
ByteResult byte_result(std::string bytes, std::optional<std::string> media_type, std::optional<std::string> file_name);

}  // namespace utils
