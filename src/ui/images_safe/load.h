#pragma once

// The two loads of pictures from outside, each giving a decoded picture or
// a refusal. Blocking: the picture cache runs them on the background
// executor.

#include <filesystem>
#include <string>
#include <variant>

#include "ui/images_safe/http_fetch.h"
#include "ui/images_safe/picture.h"

namespace ui {

// What a document names as a picture.
struct PictureUri {
    std::string text;
    friend bool operator==(const PictureUri&, const PictureUri&) = default;
};
struct PicturePath {
    std::filesystem::path path;
    friend bool operator==(const PicturePath&, const PicturePath&) = default;
};
struct PictureAsset {
    std::string name;
    friend bool operator==(const PictureAsset&, const PictureAsset&) = default;
};
using PictureResource = std::variant<PictureUri, PicturePath, PictureAsset>;

// A picture named by a document: data links decoded in place, other links
// fetched, files read; then told apart by signature, GIFs and drawings
// checked, and decoded.
PictureResult load_document_picture(const PictureResource& resource, const PictureFetch& fetch);

// A picture file attached by the user: PNG, JPEG, GIF and WebP only, never a
// drawing.
PictureResult load_file_picture(const std::filesystem::path& path);

// The data of a document picture once it is read: the checks and the decode.
PictureResult decode_document_bytes(std::string bytes);

// Decodes an encoded picture through Qt's image readers (drawings through
// the SVG renderer at their natural size).
PictureResult decode_encoded(const EncodedPicture& picture);

}  // namespace ui
