#pragma once

// Content blocks: the text, pictures, sound and resources that the agent
// streams and that the program sends as a prompt, with their annotations.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/protocol/common.h"

namespace acp {

enum class Role : std::uint8_t { Assistant, User };
std::string_view to_string(Role role);
// "assistant" or "user", or the one-member object {"user": null} (or {}).
[[nodiscard]] Result<Role> read_role(const Json& value);

struct Annotations {
    std::optional<std::vector<Role>> audience{};
    std::optional<std::string> last_modified{};
    std::optional<double> priority{};
    Meta meta{};

    [[nodiscard]] static Result<Annotations> from_json(const Json& value);
    // A priority that is not finite is written as null.
    Json to_json() const;
    friend bool operator==(const Annotations&, const Annotations&) = default;
};

// The five payloads. Each reads from the block's members other than "type"
// (or the elements after the tag in the array form) and writes its own members
// after "type"; to_json() gives the payload alone, without "type".
struct TextContent {
    std::optional<Annotations> annotations{};
    std::string text{};
    Meta meta{};

    [[nodiscard]] static Result<TextContent> from_json(const Json& value);
    [[nodiscard]] static Result<TextContent> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const TextContent&, const TextContent&) = default;
};

struct ImageContent {
    std::optional<Annotations> annotations{};
    std::string data{};  // base64 as sent, never decoded
    std::string mime_type{};
    std::optional<std::string> uri{};
    Meta meta{};

    [[nodiscard]] static Result<ImageContent> from_json(const Json& value);
    [[nodiscard]] static Result<ImageContent> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const ImageContent&, const ImageContent&) = default;
};

struct AudioContent {
    std::optional<Annotations> annotations{};
    std::string data{};
    std::string mime_type{};
    Meta meta{};

    [[nodiscard]] static Result<AudioContent> from_json(const Json& value);
    [[nodiscard]] static Result<AudioContent> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const AudioContent&, const AudioContent&) = default;
};

struct ResourceLink {
    std::optional<Annotations> annotations{};
    std::optional<std::string> description{};
    std::optional<std::string> mime_type{};
    std::string name{};
    std::optional<std::int64_t> size{};
    std::optional<std::string> title{};
    std::string uri{};
    Meta meta{};

    [[nodiscard]] static Result<ResourceLink> from_json(const Json& value);
    [[nodiscard]] static Result<ResourceLink> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const ResourceLink&, const ResourceLink&) = default;
};

struct TextResourceContents {
    std::optional<std::string> mime_type{};
    std::string text{};
    std::string uri{};
    Meta meta{};

    [[nodiscard]] static Result<TextResourceContents> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const TextResourceContents&, const TextResourceContents&) = default;
};

struct BlobResourceContents {
    std::string blob{};  // base64 as sent, never decoded
    std::optional<std::string> mime_type{};
    std::string uri{};
    Meta meta{};

    [[nodiscard]] static Result<BlobResourceContents> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const BlobResourceContents&, const BlobResourceContents&) = default;
};

// The contents of an embedded resource: the text form is tried first, then
// the blob form; neither gives "data did not match any variant of untagged
// enum EmbeddedResourceResource".
struct EmbeddedResourceResource {
    std::variant<TextResourceContents, BlobResourceContents> contents{};

    [[nodiscard]] static Result<EmbeddedResourceResource> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const EmbeddedResourceResource&, const EmbeddedResourceResource&) = default;
};

struct EmbeddedResource {
    std::optional<Annotations> annotations{};
    EmbeddedResourceResource resource{};
    Meta meta{};

    [[nodiscard]] static Result<EmbeddedResource> from_json(const Json& value);
    [[nodiscard]] static Result<EmbeddedResource> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const EmbeddedResource&, const EmbeddedResource&) = default;
};

enum class ContentKind : std::uint8_t { Text, Image, Audio, ResourceLink, Resource };

// One block, tagged by "type": "text", "image", "audio", "resource_link" or
// "resource" (or the index 0 to 4), as an object or as an array whose first
// element is the tag.
struct ContentBlock {
    std::variant<TextContent, ImageContent, AudioContent, ResourceLink, EmbeddedResource> payload{};

    ContentKind kind() const { return static_cast<ContentKind>(payload.index()); }
    std::string_view type() const;

    [[nodiscard]] static Result<ContentBlock> from_json(const Json& value);
    // "type" first, "annotations" right after it when present, then the payload.
    Json to_json() const;
    friend bool operator==(const ContentBlock&, const ContentBlock&) = default;
};

// A list of blocks where every element must read; the first failure fails the
// whole list. A value that is not an array fails with "expected a sequence".
[[nodiscard]] Result<std::vector<ContentBlock>> read_content_blocks(const Json& value);
// A list of blocks that keeps, in order, the elements that read and leaves out
// the others; a value that is not an array gives nothing.
std::optional<std::vector<ContentBlock>> read_content_blocks_leniently(const Json& value);
Json write_content_blocks(std::span<const ContentBlock> blocks);

}  // namespace acp
