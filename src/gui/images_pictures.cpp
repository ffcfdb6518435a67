#include <algorithm>
#include <atomic>

#include "gui/images.h"

namespace gui {

namespace {

// Live caches, one per window; touched on the UI thread only.
std::vector<ImageCache::Pictures*>& live_pictures() {
    static std::vector<ImageCache::Pictures*> all;
    return all;
}

// A surface that is released as it should holds two pictures at most; this
// bounds a user that forgets to release.
constexpr std::size_t most_entries = 8;

bool opaque(const QImage& image) {
    // A whole row is folded before its alpha is looked at, so the loop has
    // no early exit and runs over many pixels at a time.
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        quint32 all = 0xffffffffu;
        for (int x = 0; x < width; ++x) all &= row[x];
        if ((all >> 24) != 0xffu) return false;
    }
    return true;
}

// An opaque picture is the same bytes with or without alpha; read without
// it over its own buffer, it is copied rather than blended, and the window
// knows that it hides what lies under it.
QImage drawable(const QImage& image) {
    if (image.format() != QImage::Format_ARGB32 || !opaque(image)) return image;
    auto* keep = new QImage(image);
    return QImage(
        keep->constBits(), keep->width(), keep->height(), int(keep->bytesPerLine()), QImage::Format_RGB32,
        [](void* held) { delete static_cast<QImage*>(held); }, keep);
}

}  // namespace

std::uint64_t new_picture_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

ImageCache::Pictures::Pictures() { live_pictures().push_back(this); }

ImageCache::Pictures::~Pictures() { std::erase(live_pictures(), this); }

QImage ImageCache::picture(std::uint64_t id, const QImage& image, QSize box) {
    if (image.isNull()) return {};
    if (box.isEmpty()) box = image.size();
    auto& entries = m_pictures.entries;
    for (const Pictures::Entry& e : entries)
        if (e.id == id && e.box == box) return e.image;
    QImage made = box == image.size() ? drawable(image)
                                      : drawable(image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (entries.size() >= most_entries) entries.erase(entries.begin());
    entries.push_back({id, box, made});
    return made;
}

void ImageCache::release_picture(std::uint64_t id) {
    std::erase_if(m_pictures.entries, [id](const Pictures::Entry& e) { return e.id == id; });
}

std::size_t ImageCache::picture_entries() const { return m_pictures.entries.size(); }

void release_picture_everywhere(std::uint64_t id) {
    for (ImageCache::Pictures* pictures : live_pictures())
        std::erase_if(pictures->entries, [id](const ImageCache::Pictures::Entry& e) { return e.id == id; });
}

}  // namespace gui
