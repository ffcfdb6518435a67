#pragma once

// The encodings of the Base64, URL, hex and HTML tools: one encoder by
// kind and options, the decoders, and what decoded bytes are taken for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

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
// Base64 in either alphabet, blanks and missing padding forgiven, or a
// data URI "data:<type>;base64,<data>".
[[nodiscard]] base::Result<Base64Decoded> base64_decode(std::string_view text);
[[nodiscard]] base::Result<std::string> url_decode(std::string_view text);
// Trimmed; "0x", blanks and ",", "-", ":" between digit pairs are taken.
[[nodiscard]] base::Result<std::string> hex_decode(std::string_view text);
// Named, decimal and hexadecimal references replaced; unknown names kept.
std::string html_unescape(std::string_view text);

// Valid UTF-8 of printable characters (tab, line feed and carriage return
// allowed): what may go into a text pane.
bool printable_text(std::string_view bytes);

struct ByteResult {
    std::optional<std::string> media_type;
    std::optional<std::string> file_name;
    std::shared_ptr<const std::string> bytes;
};
// The media type read from the bytes' own signature wins over the one given.
ByteResult byte_result(std::string bytes, std::optional<std::string> media_type, std::optional<std::string> file_name);

}  // namespace utils
