#include "gui/images.h"

#include <filesystem>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QResource>

#include "base/log.h"
#include "platform/read_file.h"

namespace gui {

namespace {

struct Decoded {
    QImage image;
    QSize natural;
    QString error;
};

// The largest picture file read for showing; a camera's raw shot stays well below.
constexpr std::size_t largest_picture_file = std::size_t(512) << 20;

// Runs on a background thread: QImage and QImageReader need no GUI thread.
// A file is read through the door for named files, so that a pipe or a
// device put at a picture's name never holds the thread; the program's own
// resources (":/…") are read from the program itself.
Decoded decode(const QString& path, QSize box) {
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    QBuffer buffer;
    if (path.startsWith(u':')) {
        const QResource resource(path);
        if (!resource.isValid()) return {{}, {}, QStringLiteral("The program holds no such picture.")};
        buffer.setData(resource.uncompressedData());
    } else {
        auto bytes = platform::read_named_file(file, largest_picture_file);
        if (!bytes) return {{}, {}, QString::fromStdString(bytes.error().message())};
        buffer.setData(QByteArray::fromStdString(*bytes));
    }
    buffer.open(QIODevice::ReadOnly);
    // The name's extension is tried first, as a reader given the name would.
    QImageReader reader(&buffer, QByteArray::fromStdString(file.extension().string()).mid(1).toLower());
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (!box.isEmpty() && natural.isValid() && (natural.width() > box.width() || natural.height() > box.height()))
        reader.setScaledSize(box);
    QImage image = reader.read();
    if (image.isNull()) return {{}, natural, reader.errorString()};
    return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), natural.isValid() ? natural : image.size(), {}};
}

// Every live cache, one per window; touched on the UI thread only.
std::vector<ImageCache*>& caches() {
    static std::vector<ImageCache*> all;
    return all;
}

}  // namespace

std::size_t ImageCache::KeyHash::operator()(const Key& k) const {
    return qHash(k.path) ^ (std::size_t(k.w) * 73856093u) ^ (std::size_t(k.h) * 19349663u);
}

ImageCache::ImageCache(runtime::App& app, std::function<void()> ready, std::size_t budget_bytes)
    : m_app(app), m_ready(std::move(ready)), m_budget(budget_bytes), m_alive(std::make_shared<ImageCache*>(this)) {
    caches().push_back(this);
}

ImageCache::~ImageCache() {
    std::erase(caches(), this);
    m_alive.reset();
    // The decodings still running end with their tasks.
    m_entries.clear();
}

QImage ImageCache::get(const QString& path, QSize size) {
    if (path.isEmpty()) return {};
    // A box as large as the picture or larger gets the picture itself, so
    // that the sizes it is drawn at share one decoding.
    if (auto natural = m_natural.find(path); natural != m_natural.end() && !size.isEmpty() &&
                                             size.width() >= natural->second.width() &&
                                             size.height() >= natural->second.height())
        size = {};
    if (size.isEmpty()) size = {};
    Key key{path, size.width(), size.height()};
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
        return it->second.state == State::Ready ? it->second.image : QImage();
    }
    Entry& entry = m_entries[key];
    m_lru.push_front(key);
    entry.lru = m_lru.begin();
    entry.task =
        m_app.spawn([alive = std::weak_ptr<ImageCache*>(m_alive), key](runtime::App& app) -> runtime::Task<void> {
            auto job =
                app.background().spawn([path = key.path, box = QSize(key.w, key.h)] { return decode(path, box); });
            Decoded decoded = co_await std::move(job);
            if (auto cache = alive.lock())
                (*cache)->finish(key, std::move(decoded.image), decoded.natural, decoded.error);
        });
    return {};
}

void ImageCache::finish(const Key& key, QImage image, QSize natural, const QString& error) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    Entry& entry = it->second;
    if (image.isNull()) {
        entry.state = State::Failed;
        if (m_logged.insert(key.path).second)
            QM_WARN("The picture \"{}\" could not be decoded ({}).", key.path.toStdString(), error.toStdString());
    } else {
        entry.state = State::Ready;
        entry.image = std::move(image);
        m_bytes += std::size_t(entry.image.sizeInBytes());
        m_natural[key.path] = natural;
        evict();
    }
    if (m_ready) m_ready();
}

void ImageCache::evict() {
    // The least recently asked go first; pictures still decoding and the
    // one asked last stay, whatever the budget says.
    auto it = m_lru.end();
    while (m_bytes > m_budget && it != m_lru.begin()) {
        --it;
        if (it == m_lru.begin()) break;
        auto found = m_entries.find(*it);
        if (found == m_entries.end() || found->second.state == State::Decoding) continue;
        m_bytes -= std::size_t(found->second.image.sizeInBytes());
        m_entries.erase(found);
        it = m_lru.erase(it);
    }
}

void ImageCache::forget(const QString& path) {
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        if (it->path != path) {
            ++it;
            continue;
        }
        if (auto found = m_entries.find(*it); found != m_entries.end()) {
            if (found->second.state == State::Ready) m_bytes -= std::size_t(found->second.image.sizeInBytes());
            // A decoding still running ends with its task, and its result
            // finds no entry to fill.
            m_entries.erase(found);
        }
        it = m_lru.erase(it);
    }
    m_natural.erase(path);
    m_logged.erase(path);
}

void ImageCache::forget_everywhere(const QString& path) {
    for (ImageCache* cache : caches()) cache->forget(path);
}

void ImageCache::set_budget(std::size_t bytes) {
    m_budget = bytes;
    evict();
}

std::optional<QSize> ImageCache::natural_size(const QString& path) const {
    auto it = m_natural.find(path);
    if (it == m_natural.end()) return std::nullopt;
    return it->second;
}

std::size_t ImageCache::pending() const {
    std::size_t n = 0;
    for (const auto& [key, entry] : m_entries) n += entry.state == State::Decoding ? 1 : 0;
    return n;
}

}  // namespace gui
