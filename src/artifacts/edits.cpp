/*
 * Changes one artifact on disk by altering a copy of its record and writing the manifest back. The
 * functions that take a folder read the record afresh first, so they keep what was written there
 * in the meantime; those that take an artifact write the caller's copy as it stands. Renaming also
 * moves the folder, before the manifest is written. Thumbnails go another way: decode, cut, scale,
 * drop unused alpha, then store as PNG beside the record.
 */
#include "artifacts/edits.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "artifacts/library.h"
#include "base/errno_text.h"
#include "base/text.h"

namespace artifacts {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view needs_name = "an artifact needs a name";
constexpr std::string_view not_there = "the artifact is not there any more";
// Decoded, a picture may take this much and no more.
constexpr int picture_limit_mb = 512;

// Whatever keeps the record from being read, the caller gets the one message; the cause is not
// passed on.
base::Result<Artifact> read_again(const fs::path& folder) {
    auto artifact = read_artifact(folder);
    if (!artifact) return base::fail(std::string(not_there));
    return std::move(*artifact);
}

}  // namespace

base::Result<Artifact> rename_artifact(const Artifact& artifact, std::string_view name) {
    const std::string title(base::trim_unicode_space(name));
    if (title.empty()) return base::fail(std::string(needs_name));
    Artifact copy = artifact;
    copy.manifest.title = title;
    const fs::path parent = artifact.folder.parent_path();
    // A folder given as a bare name has no parent path; then the title alone changes and nothing
    // is moved.
    if (!parent.empty()) {
        const fs::path target = free_folder_path(parent, folder_name_for(title), artifact.folder);
        // The path found may be the folder the artifact already has, as when the new title gives
        // the same folder name; then no move is needed.
        if (target != artifact.folder) {
            std::error_code ec;
            fs::rename(artifact.folder, target, ec);
            if (ec)
                return base::fail(
                    base::Error("could not rename the folder").with_cause(base::Error(base::errno_text(ec.value()))));
            // The copy has to name the new folder from here on: the manifest is written from it,
            // and the way back below compares it with the old path.
            copy.folder = target;
        }
    }
    if (auto written = write_manifest(copy); !written) {
        // The folder goes back to its name, so that the library, which
        // keeps the old title, still finds the artifact where it says.
        if (copy.folder != artifact.folder) {
            std::error_code ec;
            fs::rename(copy.folder, artifact.folder, ec);
            if (ec)
                return base::fail(std::move(written).error().with_cause(base::Error(
                    "the folder stays renamed to " + copy.folder.string() + ": " + base::errno_text(ec.value()))));
        }
        return base::fail(std::move(written).error());
    }
    return copy;
}

base::Result<void> retitle_artifact(const fs::path& folder, std::string_view name) {
    const std::string title(base::trim_unicode_space(name));
    if (title.empty()) return base::fail(std::string(needs_name));
    Artifact artifact = QM_TRY(read_again(folder));
    // The name was checked before the disk was read, so an empty or blank one leaves the record
    // and its `updated` time alone.
    artifact.manifest.title = title;
    artifact.manifest.updated = unix_now();
    return write_manifest(artifact);
}

base::Result<void> touch_artifact(const fs::path& folder) {
    Artifact artifact = QM_TRY(read_again(folder));
    artifact.manifest.updated = unix_now();
    return write_manifest(artifact);
}

base::Result<void> set_artifact_source(const fs::path& folder, const std::optional<Source>& source) {
    Artifact artifact = QM_TRY(read_again(folder));
    // An empty optional takes the source out of the record. The `updated` time stays as it was.
    artifact.manifest.source = source;
    return write_manifest(artifact);
}

base::Result<void> record_share(const Artifact& artifact, const std::string& key, std::uint16_t port,
                                bool edits_allowed) {
    Artifact copy = artifact;
    copy.manifest.share_key = key;
    copy.manifest.share_port = port;
    copy.manifest.shared = true;
    // The record keeps the right to edit turned round: edits allowed is stored as look only being
    // false.
    copy.manifest.share_look_only = !edits_allowed;
    return write_manifest(copy);
}

base::Result<void> write_thumbnail(const fs::path& folder, std::string_view picture, ThumbnailCut cut) {
    QByteArray bytes(picture.data(), qsizetype(picture.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(picture_limit_mb);
    QImage image = reader.read();
    if (image.isNull())
        return base::fail(base::Error("the picture of the page could not be read")
                              .with_cause(base::Error(reader.errorString().toStdString())));
    // Top keeps at most the width times 400/640: a 1280 by 3000 page is cut to 1280 by 800, while
    // one 300 high stays whole. The product is taken in 64 bits so that a huge width cannot
    // overflow, and a width of 1, which would give a height of 0, still keeps one row.
    const int width = image.width();
    const int height =
        cut == ThumbnailCut::Whole
            ? image.height()
            : std::max(1, std::min(image.height(), int(std::int64_t(width) * thumbnail_height / thumbnail_width)));
    if (height != image.height()) image = image.copy(0, 0, width, height);
    if (width != thumbnail_width || height != thumbnail_height) {
        // The tighter side decides, so the result fits both limits: a whole picture of 1000 by
        // 2000 gets min(0.64, 0.2) = 0.2 and becomes 200 by 400. Smaller pictures are enlarged,
        // 320 by 200 to 640 by 400.
        const double scale =
            std::min(double(thumbnail_width) / double(width), double(thumbnail_height) / double(height));
        const int w = std::max(1, int(std::lround(width * scale)));
        const int h = std::max(1, int(std::lround(height * scale)));
        // The aspect ratio is ignored because w and h already carry it; the floor of 1 above keeps
        // a very thin picture from vanishing.
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A page's picture comes with an alpha channel it seldom uses: without
    // it the file holds three bytes a pixel before compression, not four.
    if (image.hasAlphaChannel()) {
        // Converted first because the scan below reads every pixel as a 32-bit QRgb, which other
        // alpha formats need not match.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        bool opaque = true;
        // One pixel that is not fully opaque settles it: the inner loop breaks, the outer
        // condition ends the scan, and the image keeps its alpha.
        for (int y = 0; opaque && y < argb.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(line[x]) != 255) {
                    opaque = false;
                    break;
                }
        }
        if (opaque) image = argb.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    // For PNG the quality is the compression turned round: 0 packs the most.
    if (!image.save(&out, "PNG", 0)) return base::fail("the picture of the page could not be made a PNG");
    return write_library_file(folder / thumbnail_file, std::string_view(png.constData(), std::size_t(png.size())));
}

}  // namespace artifacts
