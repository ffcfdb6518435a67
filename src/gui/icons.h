#pragma once

// The icon set: SVG files found under a list of roots (a Qt resource prefix
// or folders), rendered once per size and colour and kept.

#include <memory>
#include <unordered_map>
#include <vector>

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "base/error.h"

class QSvgRenderer;

namespace gui {

class IconSet {
public:
    IconSet();
    ~IconSet();
    // Relative icon paths ("icons/plus.svg") are looked up under these, in
    // order; absolute paths and ":/" resources are used as they are.
    void set_roots(std::vector<QString> roots);
    const std::vector<QString>& roots() const { return m_roots; }
    base::Result<QString> resolve(const QString& path) const;
    // The icon drawn in `color` at `size` logical pixels; a null pixmap when
    // the icon cannot be read (logged once per path).
    QPixmap tinted(const QString& path, QSize size, QColor color, qreal device_pixel_ratio);
    void clear();

    static IconSet& shared();

private:
    struct Key {
        QString path;
        int w, h;
        QRgb color;
        int dpr;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    std::vector<QString> m_roots;
    std::unordered_map<QString, std::shared_ptr<QSvgRenderer>> m_renderers;
    std::unordered_map<Key, QPixmap, KeyHash> m_pixmaps;
};

}  // namespace gui
