#pragma once

// Readers of the picture formats the Qt plugins do not read: QOI, farbfeld,
// the portable arbitrary map (P7), Radiance RGBE, OpenEXR and DDS
// (uncompressed and BC1 to BC3). Each checks the size its header gives before it decodes.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "studio_picture/picture.h"

namespace studio {

struct RawPicture {
    Picture picture;
    // The file held more than 8 bits a channel.
    bool deep = false;
};

// Refuses a size the studio does not take, with the message to show.
using SizeCheck = std::function<base::Result<void>(std::uint64_t width, std::uint64_t height)>;

base::Result<RawPicture> read_qoi(std::string_view bytes, const SizeCheck& check);
base::Result<RawPicture> read_farbfeld(std::string_view bytes, const SizeCheck& check);
base::Result<RawPicture> read_pam(std::string_view bytes, const SizeCheck& check);
base::Result<RawPicture> read_radiance(std::string_view bytes, const SizeCheck& check);
base::Result<RawPicture> read_exr(std::string_view bytes, const SizeCheck& check);
base::Result<RawPicture> read_dds(std::string_view bytes, const SizeCheck& check);

}  // namespace studio
