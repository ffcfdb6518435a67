/*
 * Finds SVG icons and keeps them at two levels: a loaded renderer per path, and a tinted pixmap
 * per path, size, colour and pixel ratio. A request tries the pixmaps first, then the renderers,
 * and only then resolves the path and loads the file. Both caches go by the path as asked, which
 * may lead elsewhere under other roots, so changing the roots empties them.
 */
#include "gui/icons.h"

#include <sys/stat.h>

#include <filesystem>

#include <QPainter>
#include <QResource>
#include <QSvgRenderer>

#include "base/log.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"

namespace gui {

IconSet::IconSet() = default;
IconSet::~IconSet() = default;

IconSet& IconSet::shared() {
    static IconSet set;
    return set;
}

void IconSet::set_roots(std::vector<QString> roots) {
    m_roots = std::move(roots);
    clear();
}

void IconSet::clear() {
    m_renderers.clear();
    m_pixmaps.clear();
}

std::size_t IconSet::KeyHash::operator()(const Key& k) const {
    return qHash(k.path) ^ (std::size_t(k.w) << 1) ^ (std::size_t(k.h) << 17) ^ (std::size_t(k.color) << 7) ^
           std::size_t(k.dpr);
}

namespace {

// Whether an icon is there: one of the program's own resources, or a
// picture file on this computer. Icons are drawn on the UI thread, which
// never looks at a network drive: an icon file there counts as missing.
bool icon_is_there(const QString& path) {
    if (path.startsWith(u':')) return QResource(path).isValid();
    const std::filesystem::path file = path.toStdString();
    // Asked before path_facts, so that a file it matches is never looked up.
    if (platform::drive_at(file)) return false;
    auto facts = platform::path_facts(file);
    return facts && S_ISREG(facts->st_mode);
}

}  // namespace

base::Result<QString> IconSet::resolve(const QString& path) const {
    if (path.startsWith(u':') || path.startsWith(u'/')) {
        if (icon_is_there(path)) return path;
        return base::fail(fmt::format("The icon file \"{}\" does not exist.", path.toStdString()));
    }
    for (const auto& root : m_roots) {
        QString candidate = root.endsWith(u'/') ? root + path : root + u'/' + path;
        // The first root that has the icon wins, so earlier roots override later ones.
        if (icon_is_there(candidate)) return candidate;
    }
    return base::fail(fmt::format("The icon \"{}\" is in none of the icon folders.", path.toStdString()));
}

QPixmap IconSet::tinted(const QString& path, QSize size, QColor color, qreal dpr) {
    if (size.isEmpty()) return {};
    // The ratio is kept in whole hundredths, so 1.25 becomes 125 and is compared and hashed as an
    // integer.
    Key key{path, size.width(), size.height(), color.rgba(), int(dpr * 100)};
    if (auto it = m_pixmaps.find(key); it != m_pixmaps.end()) return it->second;
    auto found = m_renderers.find(path);
    if (found == m_renderers.end()) {
        std::shared_ptr<QSvgRenderer> renderer;
        auto file = resolve(path);
        if (!file) {
            QM_WARN("{}", file.error().message());
        } else {
            renderer = std::make_shared<QSvgRenderer>(*file);
            if (!renderer->isValid()) {
                QM_WARN("The icon file \"{}\" is not a readable SVG picture.", file->toStdString());
                renderer.reset();
            }
        }
        // A failure is stored too, as a null renderer, so a broken icon is neither looked up nor
        // logged again until clear().
        found = m_renderers.emplace(path, renderer).first;
    }
    if (!found->second) return {};
    // A 16 by 16 icon at ratio 1.5 is drawn into 24 by 24 pixels; setDevicePixelRatio below makes
    // it show at 16 again.
    QImage image(QSize(int(size.width() * dpr), int(size.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the pixmap.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        found->second->render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
        // The icon's own colours become the tint, its alpha kept.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(dpr);
    m_pixmaps.emplace(key, pixmap);
    return pixmap;
}

}  // namespace gui
