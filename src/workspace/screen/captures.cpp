/*
 * Encodes a picture as PNG in memory, makes the captures folder if needed and puts the finished
 * bytes in place. Each step that fails returns its own message and ends the save.
 */
#include "workspace/screen/captures.h"

#include <QBuffer>
#include <QByteArray>

#include <system_error>

#include "platform/replace_file.h"

namespace workspace {

// The kind "browser" at 1700 gives browser-1700.png, and at -5 gives browser-0.png. Two captures
// of one kind in the same millisecond get the same name.
std::filesystem::path capture_file_name(std::string_view kind, std::int64_t now_ms) {
    return std::string(kind) + "-" + std::to_string(now_ms < 0 ? 0 : now_ms) + ".png";
}

base::Result<std::filesystem::path> save_capture(const QImage& picture, std::string_view kind,
                                                 const std::filesystem::path& data_dir, std::int64_t now_ms) {
    if (picture.isNull()) return base::fail("The screenshot is empty.");
    // Encoding comes before any disk work, so a picture that cannot be encoded leaves neither
    // folder nor file behind.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return base::fail("The screenshot could not be made into a PNG picture.");
    const std::filesystem::path folder = data_dir / "captures";
    std::error_code ec;
    // A folder that is already there is not an error. The error code form keeps a failure from
    // being thrown.
    std::filesystem::create_directories(folder, ec);
    if (ec) return base::fail("The folder for screenshots could not be made: " + ec.message() + ".");
    const std::filesystem::path path = folder / capture_file_name(kind, now_ms);
    if (auto written = platform::replace_file(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
        !written)
        return base::fail(base::Error("The screenshot could not be saved.").with_cause(written.error()));
    return path;
}

}  // namespace workspace
