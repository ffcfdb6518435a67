#pragma once

#include <optional>
#include <string>

#include "agent/protocol/content.h"

// Short makers of the prompt blocks this part of the program builds.
namespace agent {

using ContentBlock = acp::ContentBlock;

inline ContentBlock text_block(std::string text) {
    return ContentBlock{acp::TextContent{.annotations = std::nullopt, .text = std::move(text), .meta = std::nullopt}};
}

// A link with every optional field absent.
inline ContentBlock link_block(std::string name, std::string uri) {
    acp::ResourceLink link;
    link.name = std::move(name);
    link.uri = std::move(uri);
    return ContentBlock{std::move(link)};
}

inline ContentBlock image_block(std::string base64_data, std::string mime_type) {
    acp::ImageContent image;
    image.data = std::move(base64_data);
    image.mime_type = std::move(mime_type);
    return ContentBlock{std::move(image)};
}

}  // namespace agent
