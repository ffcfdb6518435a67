#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// The content blocks of a prompt as this part of the program makes and reads
// them: text, an image, a link to a resource, and the kinds it only passes on.
namespace agent {

struct TextBlock {
    std::string text;
    friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

struct ImageBlock {
    std::string data;  // Base64
    std::string mime_type;
    std::optional<std::string> uri = {};
    friend bool operator==(const ImageBlock&, const ImageBlock&) = default;
};

struct ResourceLinkBlock {
    std::string name;
    std::string uri;
    std::optional<std::string> title = {};
    std::optional<std::string> description = {};
    std::optional<std::string> mime_type = {};
    std::optional<std::int64_t> size = {};
    friend bool operator==(const ResourceLinkBlock&, const ResourceLinkBlock&) = default;
};

// Audio and embedded resources, recognised by their type only.
struct OtherBlock {
    std::string type;
    friend bool operator==(const OtherBlock&, const OtherBlock&) = default;
};

using ContentBlock = std::variant<TextBlock, ImageBlock, ResourceLinkBlock, OtherBlock>;

inline ContentBlock text_block(std::string text) { return TextBlock{std::move(text)}; }
inline ContentBlock link_block(std::string name, std::string uri) {
    return ResourceLinkBlock{.name = std::move(name), .uri = std::move(uri)};
}

}  // namespace agent
