/*
 * Converts the protocol's content blocks between JSON and typed structs. Reading is table driven:
 * each struct has a key table and a Shape, and a shared walk hands every member to a lambda as a
 * key index plus a value. ContentBlock::from_json splits off the tag, turns it into an index and
 * passes the remaining members to the matching payload's from_members. Writing runs the other way,
 * with the block putting its tag into an object and the payload adding members to that same
 * object. Required members fail the read through QM_TRY, while the lenient helpers let a bad
 * optional member drop out.
 */
#include "agent/protocol/content.h"

#include <cmath>

#include "agent/protocol/reading.h"

namespace acp {

using namespace detail;

namespace {

// Indexed by the numeric value of Role, so the order must follow the enum: Assistant is 0 and User
// is 1. read_role casts an index found here straight back to Role.
constexpr std::string_view kRoleNames[] = {"assistant", "user"};

// A key's position is the index its lambda switches on, so inserting or moving a key means
// renumbering the cases. "_meta" stays last in each table here because the default case handles
// it.
constexpr std::string_view kAnnotationsKeys[] = {"audience", "lastModified", "priority", "_meta"};
// The third value is a bit mask over the key table, with bit 0 for the first key; a set bit marks
// a member that must be present. It is 0 here, so an empty object reads as annotations with
// nothing set.
constexpr Shape kAnnotationsShape{"struct Annotations", kAnnotationsKeys, 0, "4 elements in sequence"};

constexpr std::string_view kTextKeys[] = {"annotations", "text", "_meta"};
// Bit 1 is "text", the one member a text block must have.
constexpr Shape kTextShape{"struct TextContent", kTextKeys, 0b010, "3 elements in sequence"};

constexpr std::string_view kImageKeys[] = {"annotations", "data", "mimeType", "uri", "_meta"};
// 0b00110 sets bits 1 and 2, "data" and "mimeType". These are the plain strings of ImageContent;
// its optional members have their bits clear.
constexpr Shape kImageShape{"struct ImageContent", kImageKeys, 0b00110, "5 elements in sequence"};

constexpr std::string_view kAudioKeys[] = {"annotations", "data", "mimeType", "_meta"};
constexpr Shape kAudioShape{"struct AudioContent", kAudioKeys, 0b0110, "4 elements in sequence"};

constexpr std::string_view kLinkKeys[] = {"annotations", "description", "mimeType", "name",
                                          "size",        "title",       "uri",      "_meta"};
// 0b01001000 sets bits 3 and 6, which are "name" and "uri" when counting from "annotations" as 0.
// A key added before either of them shifts the mask as well as the cases.
constexpr Shape kLinkShape{"struct ResourceLink", kLinkKeys, 0b01001000, "8 elements in sequence"};

constexpr std::string_view kEmbeddedKeys[] = {"annotations", "resource", "_meta"};
// Bit 1 makes "resource" required. EmbeddedResource::from_members depends on it, since it
// dereferences its optional resource once the walk has succeeded.
constexpr Shape kEmbeddedShape{"struct EmbeddedResource", kEmbeddedKeys, 0b010, "3 elements in sequence"};

constexpr std::string_view kTextContentsKeys[] = {"mimeType", "text", "uri", "_meta"};
constexpr Shape kTextContentsShape{"struct TextResourceContents", kTextContentsKeys, 0b0110, "4 elements in sequence"};

constexpr std::string_view kBlobContentsKeys[] = {"blob", "mimeType", "uri", "_meta"};
// Bits 0 and 2 are "blob" and "uri". The text form requires "text" and "uri" instead, so the
// required members are what tells the two forms of an object apart.
constexpr Shape kBlobContentsShape{"struct BlobResourceContents", kBlobContentsKeys, 0b0101, "4 elements in sequence"};

// The order is shared with the alternatives of ContentBlock::payload, with ContentKind and with
// the switch in ContentBlock::from_json. A new kind has to take the same position in all of them.
constexpr std::string_view kContentTags[] = {"text", "image", "audio", "resource_link", "resource"};

// A payload's "annotations" never fails the payload: null, a value of another
// shape and annotations that do not read all leave it without annotations.
std::optional<Annotations> lenient_annotations(const Json& value) {
    if (value.is_null()) return std::nullopt;
    auto annotations = Annotations::from_json(value);
    // The error is dropped here, and with it whatever had been read. One bad role in "audience"
    // therefore also loses a valid "priority" beside it, but the payload itself still reads.
    if (!annotations) return std::nullopt;
    return std::move(*annotations);
}

// Absent annotations leave no key behind, rather than a null. Payloads call this before writing
// their own members so that the annotations come directly after the tag.
void write_annotations(Json& object, const std::optional<Annotations>& annotations) {
    if (annotations) object["annotations"] = annotations->to_json();
}

// Gives a position in kContentTags from either a name or a number: "audio" and 2 both give 2. An
// unknown name, a number past the end and a value of another type each produce their own kind of
// error.
Result<std::size_t> read_content_tag(const Json& tag) {
    if (tag.is_string()) {
        const auto& text = tag.get_ref<const std::string&>();
        if (auto index = index_of(kContentTags, text)) return *index;
        return unknown_variant(text, kContentTags);
    }
    // A non-negative integer may be stored as signed when the Json was built in code rather than
    // parsed, so both storage kinds are accepted. A negative number such as -1 fails this test and
    // is reported as a wrong type, not as an index out of range.
    if (tag.is_number_unsigned() || (tag.is_number_integer() && tag.get<std::int64_t>() >= 0)) {
        const auto n = tag.get<std::uint64_t>();
        if (n < std::size(kContentTags)) return static_cast<std::size_t>(n);
        // The 5 in this text is written by hand and has to follow the size of kContentTags. With
        // five tags, 4 is the last index accepted and 5 ends up here.
        return invalid_value(fmt::format("integer `{}`", n), "variant index 0 <= i < 5");
    }
    return invalid_type(tag, "variant identifier");
}

}  // namespace

std::string_view to_string(Role role) { return kRoleNames[static_cast<std::size_t>(role)]; }

Result<Role> read_role(const Json& value) {
    auto index = read_unit_enum(value, kRoleNames, UnitForm::NullOrEmptyObject);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<Role>(*index);
}

Result<Annotations> Annotations::from_json(const Json& value) {
    return read_struct<Annotations>(kAnnotationsShape, value,
                                    [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                        // Null counts as absent for all four members, so it is
                                        // skipped before any strict reader could refuse it.
                                        if (field.is_null()) return {};
                                        switch (index) {
                                            case 0: {
                                                if (!field.is_array()) return invalid_type(field, "a sequence");
                                                // Roles are collected in a local and moved over once
                                                // all have read. An empty array still sets audience,
                                                // to an empty list, which to_json writes as [] and
                                                // so keeps distinct from an absent one.
                                                std::vector<Role> audience;
                                                audience.reserve(field.size());
                                                for (const auto& element : field)
                                                    audience.push_back(QM_TRY(read_role(element)));
                                                out.audience = std::move(audience);
                                                return {};
                                            }
                                            case 1:
                                                out.last_modified = QM_TRY(read_string(field));
                                                return {};
                                            case 2:
                                                out.priority = QM_TRY(read_f64(field));
                                                return {};
                                            default:
                                                // The strict reader is used for "_meta" here, unlike
                                                // in the payloads, so a bad value fails the
                                                // annotations as a whole. Inside a payload
                                                // lenient_annotations then turns that failure into
                                                // absence.
                                                out.meta = QM_TRY(read_meta(field));
                                                return {};
                                        }
                                    });
}

Json Annotations::to_json() const {
    Json object = Json::object();
    if (audience) {
        Json roles = Json::array();
        for (Role role : *audience) roles.push_back(to_string(role));
        object["audience"] = std::move(roles);
    }
    if (last_modified) object["lastModified"] = *last_modified;
    // JSON has no form for NaN or infinity, hence the null. Since from_json skips null, such a
    // priority comes back as unset after a round trip.
    if (priority) object["priority"] = std::isfinite(*priority) ? Json(*priority) : Json(nullptr);
    write_meta(object, meta);
    return object;
}

// Works on members already separated from the tag, so ContentBlock::from_json and the standalone
// from_json share one reader. Only "text" can stop the walk from inside the lambda; the
// annotations and "_meta" are read by helpers that return no error.
Result<TextContent> TextContent::from_members(const Members& members) {
    TextContent out;
    auto walked = walk(kTextShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.annotations = lenient_annotations(field);
                return {};
            case 1:
                out.text = QM_TRY(read_string(field));
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    // The walk yields a Result<void>, so its error has to be rewrapped for this return type. The
    // partly filled struct is discarded with it.
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<TextContent> TextContent::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void TextContent::write_members(Json& object) const {
    write_annotations(object, annotations);
    // Written even when empty, because the reader requires the key.
    object["text"] = text;
    write_meta(object, meta);
}

Json TextContent::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

// "data" and "mimeType" are strict and "uri" is lenient, matching the mask of kImageShape: a bad
// "uri" costs only the link, while a bad "mimeType" costs the whole image.
Result<ImageContent> ImageContent::from_members(const Members& members) {
    ImageContent out;
    auto walked = walk(kImageShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.annotations = lenient_annotations(field);
                return {};
            case 1:
                out.data = QM_TRY(read_string(field));
                return {};
            case 2:
                out.mime_type = QM_TRY(read_string(field));
                return {};
            case 3:
                out.uri = lenient_string(field);
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<ImageContent> ImageContent::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void ImageContent::write_members(Json& object) const {
    write_annotations(object, annotations);
    object["data"] = data;
    object["mimeType"] = mime_type;
    // Optional members are omitted when unset, so reading the output gives an unset uri again.
    if (uri) object["uri"] = *uri;
    write_meta(object, meta);
}

Json ImageContent::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

// Follows the image reader without a "uri", which is why "_meta" is reached at index 3 here and at
// index 4 there.
Result<AudioContent> AudioContent::from_members(const Members& members) {
    AudioContent out;
    auto walked = walk(kAudioShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.annotations = lenient_annotations(field);
                return {};
            case 1:
                out.data = QM_TRY(read_string(field));
                return {};
            case 2:
                out.mime_type = QM_TRY(read_string(field));
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<AudioContent> AudioContent::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void AudioContent::write_members(Json& object) const {
    write_annotations(object, annotations);
    object["data"] = data;
    object["mimeType"] = mime_type;
    write_meta(object, meta);
}

Json AudioContent::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

// "name" and "uri" are the strict members. Unlike in images and audio, "mimeType" is optional
// here, so it goes through lenient_string and cannot fail the link.
Result<ResourceLink> ResourceLink::from_members(const Members& members) {
    ResourceLink out;
    auto walked = walk(kLinkShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.annotations = lenient_annotations(field);
                return {};
            case 1:
                out.description = lenient_string(field);
                return {};
            case 2:
                out.mime_type = lenient_string(field);
                return {};
            case 3:
                out.name = QM_TRY(read_string(field));
                return {};
            case 4:
                // A size that does not read as a signed 64-bit integer does not fail the link.
                out.size = lenient_i64(field);
                return {};
            case 5:
                out.title = lenient_string(field);
                return {};
            case 6:
                out.uri = QM_TRY(read_string(field));
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<ResourceLink> ResourceLink::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void ResourceLink::write_members(Json& object) const {
    write_annotations(object, annotations);
    if (description) object["description"] = *description;
    if (mime_type) object["mimeType"] = *mime_type;
    object["name"] = name;
    if (size) object["size"] = *size;
    if (title) object["title"] = *title;
    object["uri"] = uri;
    write_meta(object, meta);
}

Json ResourceLink::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

// Called only through EmbeddedResourceResource, where a failure means that the blob form is tried
// next. Requiring "text" is thus what lets a blob object pass on to its own reader.
Result<TextResourceContents> TextResourceContents::from_json(const Json& value) {
    return read_struct<TextResourceContents>(kTextContentsShape, value,
                                             [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                                 switch (index) {
                                                     case 0:
                                                         out.mime_type = lenient_string(field);
                                                         return {};
                                                     case 1:
                                                         out.text = QM_TRY(read_string(field));
                                                         return {};
                                                     case 2:
                                                         out.uri = QM_TRY(read_string(field));
                                                         return {};
                                                     default:
                                                         out.meta = lenient_meta(field);
                                                         return {};
                                                 }
                                             });
}

Json TextResourceContents::to_json() const {
    Json object = Json::object();
    if (mime_type) object["mimeType"] = *mime_type;
    object["text"] = text;
    object["uri"] = uri;
    write_meta(object, meta);
    return object;
}

Result<BlobResourceContents> BlobResourceContents::from_json(const Json& value) {
    return read_struct<BlobResourceContents>(kBlobContentsShape, value,
                                             [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                                 switch (index) {
                                                     case 0:
                                                         out.blob = QM_TRY(read_string(field));
                                                         return {};
                                                     case 1:
                                                         out.mime_type = lenient_string(field);
                                                         return {};
                                                     case 2:
                                                         out.uri = QM_TRY(read_string(field));
                                                         return {};
                                                     default:
                                                         out.meta = lenient_meta(field);
                                                         return {};
                                                 }
                                             });
}

Json BlobResourceContents::to_json() const {
    Json object = Json::object();
    object["blob"] = blob;
    if (mime_type) object["mimeType"] = *mime_type;
    object["uri"] = uri;
    write_meta(object, meta);
    return object;
}

// Tries the forms in turn, as there is no tag to choose by. The order decides for a value that
// both would accept, and the errors of both attempts give way to one general message.
Result<EmbeddedResourceResource> EmbeddedResourceResource::from_json(const Json& value) {
    if (auto text = TextResourceContents::from_json(value)) return EmbeddedResourceResource{std::move(*text)};
    if (auto blob = BlobResourceContents::from_json(value)) return EmbeddedResourceResource{std::move(*blob)};
    return no_variant_matched("EmbeddedResourceResource");
}

Json EmbeddedResourceResource::to_json() const {
    return std::visit([](const auto& contents) { return contents.to_json(); }, contents);
}

Result<EmbeddedResource> EmbeddedResource::from_members(const Members& members) {
    // Members are gathered in locals and the struct is built in one step at the end. The optional
    // around resource records that no value has been read yet.
    std::optional<Annotations> annotations;
    std::optional<EmbeddedResourceResource> resource;
    Meta meta;
    auto walked = walk(kEmbeddedShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                annotations = lenient_annotations(field);
                return {};
            case 1:
                resource = QM_TRY(EmbeddedResourceResource::from_json(field));
                return {};
            default:
                meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    // Dereferencing resource is valid because a successful walk has been through case 1:
    // kEmbeddedShape marks the key as required and a failed read returns earlier.
    return EmbeddedResource{std::move(annotations), std::move(*resource), std::move(meta)};
}

Result<EmbeddedResource> EmbeddedResource::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void EmbeddedResource::write_members(Json& object) const {
    write_annotations(object, annotations);
    object["resource"] = resource.to_json();
    write_meta(object, meta);
}

Json EmbeddedResource::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

// No tag is stored in the block. It follows from the active alternative, so it cannot disagree
// with the payload: a ResourceLink has index 3 and gives "resource_link".
std::string_view ContentBlock::type() const { return kContentTags[payload.index()]; }

Result<ContentBlock> ContentBlock::from_json(const Json& value) {
    return guarded([&]() -> Result<ContentBlock> {
        // The tag is taken out first because it decides which key table applies to the rest.
        // QM_TRY leaves the inner lambda with the error, and guarded is the outer layer around the
        // whole read, so the payloads' from_members are called directly.
        const auto [tag, members] = QM_TRY(split_tagged(value, "type", "ContentBlock"));
        switch (QM_TRY(read_content_tag(*tag))) {
            case 0:
                return ContentBlock{QM_TRY(TextContent::from_members(members))};
            case 1:
                return ContentBlock{QM_TRY(ImageContent::from_members(members))};
            case 2:
                return ContentBlock{QM_TRY(AudioContent::from_members(members))};
            case 3:
                return ContentBlock{QM_TRY(ResourceLink::from_members(members))};
            // Stands for index 4, "resource". read_content_tag returns no index above that, but a
            // sixth tag would land here until it had a case of its own.
            default:
                return ContentBlock{QM_TRY(EmbeddedResource::from_members(members))};
        }
    });
}

Json ContentBlock::to_json() const {
    Json object = Json::object();
    object["type"] = type();
    // The payload writes into this object instead of returning a nested one, which keeps its
    // members at the same level as "type".
    std::visit([&](const auto& content) { content.write_members(object); }, payload);
    return object;
}

// An empty array succeeds with an empty list. QM_TRY returns at the first bad element, so the
// blocks read before it are lost too.
Result<std::vector<ContentBlock>> read_content_blocks(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<ContentBlock> blocks;
    blocks.reserve(value.size());
    for (const auto& element : value) blocks.push_back(QM_TRY(ContentBlock::from_json(element)));
    return blocks;
}

// Callers can tell "not a list" from "nothing usable": a string gives nullopt, while an array
// whose elements all fail gives an empty list.
std::optional<std::vector<ContentBlock>> read_content_blocks_leniently(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<ContentBlock> blocks;
    blocks.reserve(value.size());
    for (const auto& element : value) {
        // The element's error is dropped without a trace, so positions in the result need not
        // match those in the input.
        if (auto block = ContentBlock::from_json(element)) blocks.push_back(std::move(*block));
    }
    return blocks;
}

Json write_content_blocks(std::span<const ContentBlock> blocks) {
    // Starting from an explicit array makes an empty span come out as [] and not as null.
    Json array = Json::array();
    for (const auto& block : blocks) array.push_back(block.to_json());
    return array;
}

}  // namespace acp
