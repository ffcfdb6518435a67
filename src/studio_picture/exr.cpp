// OpenEXR pictures, read by the program's OpenEXR module, opened with the
// first one (exr_module.h).

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "platform/program_module.h"
#include "studio_picture/exr_module.h"
#include "studio_picture/raw_formats.h"

namespace studio {

namespace {

// Hands out the module's entry point as a typed function pointer. The lookup runs once, on the
// first call, and the static keeps its outcome: a failure is returned again on each later call,
// never retried.
base::Result<exr_module::ReadEntry> reader() {
    static const base::Result<void*> entry =
        platform::program_module_entry(exr_module::file_name, QM_EXR_MODULE, exr_module::entry_name);
    if (!entry) return std::unexpected(entry.error());
    return reinterpret_cast<exr_module::ReadEntry>(*entry);
}

// Carries the caller's state through the C callback as an opaque pointer. The size check is held
// by reference, so it must outlive the read.
struct Asker {
    const SizeCheck& check;
    std::optional<base::Error> refused;
    Picture picture;
};

// Called back from within read(). Null stops the module, with the reason left in refused.
// Otherwise the module writes straight into asker.picture, which must not be replaced or resized
// before read() returns.
std::uint8_t* take_size(void* user, std::uint64_t width, std::uint64_t height) {
    auto& asker = *static_cast<Asker*>(user);
    if (auto ok = asker.check(width, height); !ok) {
        asker.refused = std::move(ok).error();
        return nullptr;
    }
    // Without this test the casts below would wrap: a width of 4294967297 would become 1.
    if (width > std::numeric_limits<std::uint32_t>::max() || height > std::numeric_limits<std::uint32_t>::max()) {
        asker.refused = base::Error(fmt::format("a picture of {} × {} pixels is too large", width, height));
        return nullptr;
    }
    asker.picture = Picture(std::uint32_t(width), std::uint32_t(height));
    return asker.picture.at(0, 0);
}

}  // namespace

base::Result<RawPicture> read_exr(std::string_view bytes, const SizeCheck& check) {
    const exr_module::ReadEntry read = QM_TRY(reader());
    Asker asker{check, std::nullopt, {}};
    char failure[512] = {};
    switch (read(bytes.data(), bytes.size(), &take_size, &asker, failure, sizeof failure)) {
        case exr_module::Read:
            return RawPicture{std::move(asker.picture), true};
        case exr_module::Refused:
            // The fallback covers a refusal for which take_size recorded no reason.
            return base::fail(asker.refused ? std::move(*asker.refused)
                                            : base::Error("this picture's format cannot be edited"));
        case exr_module::NoPixels:
            return base::fail(base::Error("this picture's format cannot be edited")
                                  .with_cause(base::Error("the OpenEXR picture has no pixels")));
        case exr_module::Failed:
            break;
    }
    return base::fail(base::Error("could not read the picture").with_cause(base::Error(failure)));
}

}  // namespace studio
