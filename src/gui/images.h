#pragma once

// Pictures from files, decoded on the background executor and kept in a
// bounded cache that the elements of a window share. A picture is asked for
// at the size it is drawn: one larger than that is decoded scaled down to
// it, so a thumbnail of a large photo costs a thumbnail's memory. Until it
// is ready the element draws nothing and keeps its laid-out size; then the
// cache calls back and the window draws again. A file that does not decode
// is logged once and stays undrawn.

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QImage>
#include <QSize>
#include <QString>

#include "runtime/app.h"
#include "runtime/task.h"

namespace gui {

class ImageCache {
public:
    static constexpr std::size_t default_budget = std::size_t(64) << 20;

    // `ready` runs on the UI thread each time a picture has been decoded.
    ImageCache(runtime::App& app, std::function<void()> ready, std::size_t budget_bytes = default_budget);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The picture at `path` for a box of `size` device pixels (empty: its
    // own size): a null image while it is being decoded, or when it does
    // not decode. The first ask starts the decoding.
    QImage get(const QString& path, QSize size);
    // The picture's own size, once any decoding of it has read it.
    std::optional<QSize> natural_size(const QString& path) const;

    // Drops every decoding of the picture at `path` (of any size, finished
    // or running) and what was learnt of it, so that the next ask reads the
    // file again: for a file written anew under the same name.
    void forget(const QString& path);
    // The same in the cache of every window; a window asks again when it
    // next draws the picture. UI thread only.
    static void forget_everywhere(const QString& path);

    void set_budget(std::size_t bytes);
    std::size_t budget() const { return m_budget; }
    std::size_t bytes() const { return m_bytes; }
    std::size_t size() const { return m_entries.size(); }
    // Decodings started and not yet finished.
    std::size_t pending() const;

    // ----- Pictures made in memory, known by their identity
    // A picture drawn into a box of `box` device pixels: the picture itself
    // when it fits the box exactly, else a copy scaled once to the box and
    // kept until the picture is released, so a still picture under moving
    // marks is not scaled again at every paint.
    QImage picture(std::uint64_t id, const QImage& image, QSize box);
    // Forgets every copy kept for the picture.
    void release_picture(std::uint64_t id);
    std::size_t picture_entries() const;

private:
    struct Key {
        QString path;
        int w = 0, h = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    enum class State : std::uint8_t { Decoding, Ready, Failed };
    struct Entry {
        State state = State::Decoding;
        QImage image;
        runtime::Task<void> task;
        std::list<Key>::iterator lru;
    };

    void finish(const Key& key, QImage image, QSize natural, const QString& error);
    void evict();

    runtime::App& m_app;
    std::function<void()> m_ready;
    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::unordered_map<Key, Entry, KeyHash> m_entries;
    // Most recently asked first.
    std::list<Key> m_lru;
    std::unordered_map<QString, QSize> m_natural;
    std::unordered_set<QString> m_logged;
    std::shared_ptr<ImageCache*> m_alive;

public:
    // The copies of in-memory pictures; it counts itself among the live
    // caches so that a release reaches every window.
    class Pictures {
    public:
        Pictures();
        ~Pictures();
        Pictures(const Pictures&) = delete;
        Pictures& operator=(const Pictures&) = delete;
        struct Entry {
            std::uint64_t id = 0;
            QSize box;
            QImage image;
        };
        std::vector<Entry> entries;
    };

private:
    Pictures m_pictures;
};

// A new identity for a picture made in memory, from one counter for the
// whole process: the caches know a picture by it, since a QImage's own key
// changes whenever its data is detached.
std::uint64_t new_picture_id();
// Forgets the picture in the cache of every window. UI thread only.
void release_picture_everywhere(std::uint64_t id);

}  // namespace gui
